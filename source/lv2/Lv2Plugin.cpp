#include "Lv2Plugin.h"
#include "Lv2Features.h"

#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace
{
// Runs longer than the block size prepared for are processed in chunks of it; a host that states
// no bound gets this.
constexpr int defaultBlockSize = 4096;
constexpr int largestBlockSize = 16384;

thread_local const Lv2Plugin* instanceNotifyingHostValues = nullptr;

// The host's maxBlockLength option, when it gives one that is a positive int.
int findMaxBlockLength (const LV2_Feature* const* features, LV2_URID_Map* map)
{
    const auto* options = static_cast<const LV2_Options_Option*> (Lv2Features::findData (features, LV2_OPTIONS__options));
    if (options == nullptr || map == nullptr)
        return 0;

    const auto value = Lv2Features::option<int32_t> (options, map->map (map->handle, LV2_BUF_SIZE__maxBlockLength),
                                                     map->map (map->handle, LV2_ATOM__Int));
    return value.has_value() && *value > 0 ? *value : 0;
}
} // namespace

Lv2Plugin::Lv2Plugin (double sampleRate, const LV2_Feature* const* features)
{
    processor.reset (static_cast<DelayProcessor*> (juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_LV2).release()));

    for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
    {
        parameters[i] = processor->apvts.getParameter (Lv2Ports::parameterIds[i]);
        rawValues[i] = processor->apvts.getRawParameterValue (Lv2Ports::parameterIds[i]);
        lastPortValues[i] = parameters[i]->convertFrom0to1 (parameters[i]->getDefaultValue());
    }

    map = static_cast<LV2_URID_Map*> (Lv2Features::findData (features, LV2_URID__map));
    if (map != nullptr)
    {
        const auto urid = [this] (const char* uri) { return map->map (map->handle, uri); };
        stateKey = urid (ORV_LV2_URI ":StateString");
        programKey = urid (ORV_LV2_URI ":Program");
        portsKey = urid (ORV_LV2_URI ":ParametersOnPorts");
        atomString = urid (LV2_ATOM__String);
        atomInt = urid (LV2_ATOM__Int);
        atomBool = urid (LV2_ATOM__Bool);
        atomSequence = urid (LV2_ATOM__Sequence);
    }

    // With a bound the host never runs longer blocks; without one the bound is ours, and longer
    // runs are split.
    const auto hostBound = Lv2Features::find (features, LV2_BUF_SIZE__boundedBlockLength) != nullptr ? findMaxBlockLength (features, map) : 0;
    blockSize = juce::jlimit (1, largestBlockSize, hostBound > 0 ? hostBound : defaultBlockSize);

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    audio.setSize (2, blockSize);
    audio.clear();
}

Lv2Plugin::~Lv2Plugin()
{
    processor->releaseResources();
}

void Lv2Plugin::connect (uint32_t port, void* data) noexcept
{
    using namespace Lv2Ports;

    switch (port)
    {
        case audioIn1: audioIn[0] = static_cast<const float*> (data); break;
        case audioIn2: audioIn[1] = static_cast<const float*> (data); break;
        case audioOut1: audioOut[0] = static_cast<float*> (data); break;
        case audioOut2: audioOut[1] = static_cast<float*> (data); break;
        case atomIn: break; // nothing is read from it
        case atomOut: atomOutPort = static_cast<LV2_Atom_Sequence*> (data); break;
        case latency: latencyPort = static_cast<float*> (data); break;
        case freeWheeling: freeWheelingPort = static_cast<const float*> (data); break;
        case enabled: enabledPort = static_cast<const float*> (data); break;
        default:
            if (port >= firstParameter && port < numPorts)
                parameterPorts[port - firstParameter] = static_cast<const float*> (data);
            break;
    }
}

void Lv2Plugin::applyPortValues() noexcept
{
    audioThreadApplying.store (true);
    if (! messageThreadNotifying.load())
    {
        for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
        {
            if (parameterPorts[i] == nullptr)
                continue;

            // Hosts do write NaN: such a value is not one the host meant, so it changes nothing.
            const auto value = *parameterPorts[i];
            if (! std::isfinite (value) || juce::exactlyEqual (value, lastPortValues[i]))
                continue;

            lastPortValues[i] = value;
            auto& parameter = *parameters[i];
            const auto& range = parameter.getNormalisableRange();
            // The raw value is the one the framework derives from the parameter's normalised value,
            // as when a VST3 host sets it, so that both formats run with the very same numbers.
            parameter.setValue (parameter.convertTo0to1 (juce::jlimit (range.start, range.end, value)));
            rawValues[i]->store (parameter.convertFrom0to1 (parameter.getValue()));
            setByPort[i].store (true);
        }
    }
    audioThreadApplying.store (false);
}

void Lv2Plugin::notifyListenersOfHostValues()
{
    // Most calls find nothing to tell, and then leave the audio thread undisturbed.
    if (std::none_of (setByPort.begin(), setByPort.end(), [] (const auto& flag) { return flag.load(); }))
        return;

    const juce::ScopedLock lock (notifyLock);

    messageThreadNotifying.store (true);
    while (audioThreadApplying.load())
        std::this_thread::yield();

    instanceNotifyingHostValues = this;
    for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
        if (setByPort[i].exchange (false))
            parameters[i]->sendValueChangedMessageToListeners (parameters[i]->getValue());
    instanceNotifyingHostValues = nullptr;

    messageThreadNotifying.store (false);
}

bool Lv2Plugin::isNotifyingHostValuesOnThisThread() const noexcept { return instanceNotifyingHostValues == this; }

void Lv2Plugin::run (uint32_t numFrames) noexcept
{
    applyPortValues();
    processor->setNonRealtime (freeWheelingPort != nullptr && *freeWheelingPort > 0.5f);
    // A non-finite value leaves the plug-in enabled, as an unconnected port does.
    const auto isEnabled = enabledPort == nullptr || ! (*enabledPort <= 0.5f);

    // The block is processed in the host's output buffers, the input copied there first, unless an
    // output is missing or is the other channel's input; then in a buffer of the plug-in's own.
    const auto inOutputs = audioOut[0] != nullptr && audioOut[1] != nullptr && audioOut[0] != audioIn[1] && audioOut[1] != audioIn[0];

    for (uint32_t done = 0; done < numFrames;)
    {
        const auto n = std::min<uint32_t> (numFrames - done, (uint32_t) blockSize);
        float* channels[2];

        for (size_t c = 0; c < 2; ++c)
        {
            channels[c] = inOutputs ? audioOut[c] + done : audio.getWritePointer ((int) c);
            if (audioIn[c] == nullptr)
                std::fill (channels[c], channels[c] + n, 0.0f);
            else if (audioIn[c] + done != channels[c])
                std::memcpy (channels[c], audioIn[c] + done, n * sizeof (float));
        }

        juce::AudioBuffer<float> block (channels, 2, (int) n);
        if (isEnabled)
            processor->processBlock (block, midi);
        else
            processor->processBlockBypassed (block, midi);

        if (! inOutputs)
            for (size_t c = 0; c < 2; ++c)
                if (audioOut[c] != nullptr)
                    std::memcpy (audioOut[c] + done, channels[c], n * sizeof (float));

        done += n;
    }

    if (latencyPort != nullptr)
        *latencyPort = (float) processor->getLatencySamples();

    writeEmptyAtomSequence();
}

void Lv2Plugin::writeEmptyAtomSequence() noexcept
{
    // The host gives the buffer's capacity in atom.size and reads back what was written.
    if (atomOutPort == nullptr || atomSequence == 0 || atomOutPort->atom.size < sizeof (LV2_Atom_Sequence_Body))
        return;

    atomOutPort->atom.type = atomSequence;
    atomOutPort->atom.size = sizeof (LV2_Atom_Sequence_Body);
    atomOutPort->body.unit = 0;
    atomOutPort->body.pad = 0;
}

//==================================================================================================
// The state is the processor's own bytes, as base64 text under one key: the form the first
// release saved, so that its projects load. A second key says that the parameters are on ports.
LV2_State_Status Lv2Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    // Values that ports set are in the raw values at once, but reach the parameter state's tree
    // only once listeners were told of them; the saved tree takes them from the raw values.
    auto tree = processor->apvts.copyState();
    for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
        tree.getChildWithProperty ("id", Lv2Ports::parameterIds[i]).setProperty ("value", (double) rawValues[i]->load(), nullptr);

    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream (bytes, false);
        tree.writeToStream (stream);
    }

    const auto text = bytes.toBase64Encoding();
    const int32_t onPorts = 1;
    const auto status = store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, atomString,
                               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    return status != LV2_STATE_SUCCESS ? status
                                       : store (handle, portsKey, &onPorts, sizeof (onPorts), atomBool, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0, flags = 0;

    // The first release's presets named a program.
    if (const auto* program = retrieve (handle, programKey, &size, &type, &flags))
    {
        if (type != atomInt || size != sizeof (int32_t))
            return LV2_STATE_ERR_BAD_TYPE;

        int32_t index;
        std::memcpy (&index, program, sizeof (index));
        processor->setCurrentProgram (index);
        return LV2_STATE_SUCCESS;
    }

    // Hosts save the control ports' values with the plug-in's state and set them again with it, and
    // the presets hold port values too: a state or preset that says the parameters are on ports
    // restores through the ports, so the next run takes every port's value, even one equal to the
    // value the port held before (a preset's default, or a state that lagged a port it had not run
    // with). The first release's state is the only record of its values; they stand until a port moves.
    const auto* onPorts = retrieve (handle, portsKey, &size, &type, &flags);
    const auto parametersOnPorts = onPorts != nullptr && type == atomBool && size == sizeof (int32_t);

    const auto* data = retrieve (handle, stateKey, &size, &type, &flags);
    if (data != nullptr && type != atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    if (data != nullptr)
    {
        // The text need not end in a zero: only its size is trusted.
        const auto* chars = static_cast<const char*> (data);
        const juce::String text (chars, strnlen (chars, size));
        juce::MemoryBlock bytes;
        bytes.fromBase64Encoding (text);
        processor->setStateInformation (bytes.getData(), (int) bytes.getSize());
    }

    if (parametersOnPorts)
        lastPortValues.fill (std::numeric_limits<float>::quiet_NaN());

    return data != nullptr || parametersOnPorts ? LV2_STATE_SUCCESS : LV2_STATE_ERR_NO_PROPERTY;
}

//==================================================================================================
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_State_Interface stateInterface {
        [] (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
        { return static_cast<Lv2Plugin*> (instance)->save (store, handle); },
        [] (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
        { return static_cast<Lv2Plugin*> (instance)->restore (retrieve, handle); },
    };

    static const LV2_Descriptor descriptor {
        ORV_LV2_URI,
        [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        {
            if (! (std::isfinite (sampleRate) && sampleRate > 0))
                return nullptr;

            // Nothing may be thrown into the host.
            try
            {
                return new Lv2Plugin (sampleRate, features);
            }
            catch (...)
            {
                return nullptr;
            }
        },
        [] (LV2_Handle instance, uint32_t port, void* data) { static_cast<Lv2Plugin*> (instance)->connect (port, data); },
        [] (LV2_Handle) {},
        [] (LV2_Handle instance, uint32_t numFrames) { static_cast<Lv2Plugin*> (instance)->run (numFrames); },
        [] (LV2_Handle) {},
        [] (LV2_Handle instance) { delete static_cast<Lv2Plugin*> (instance); },
        [] (const char* uri) -> const void*
        { return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr; },
    };

    return index == 0 ? &descriptor : nullptr;
}
