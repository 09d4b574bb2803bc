#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "Presets.h"
#include "StateReader.h"

#include <algorithm>
#include <cmath>

namespace Params
{
juce::String millisecondsText (float value, int)
{
    return juce::String (static_cast<int> (value)) + " ms";
}

juce::String percentText (float value, int)
{
    return juce::String (static_cast<int> (value)) + "%";
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using Float = juce::AudioParameterFloat;
    using Range = juce::NormalisableRange<float>;

    const auto attributes = [] (auto toText)
    { return juce::AudioParameterFloatAttributes().withStringFromValueFunction (toText); };

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.push_back (std::make_unique<Float> (juce::ParameterID { "time", 1 }, "Time",
                                               Range (10.0f, 2000.0f, 1.0f, 0.4f), 350.0f,
                                               attributes (millisecondsText)));
    params.push_back (std::make_unique<Float> (juce::ParameterID { "feedback", 1 }, "Feedback",
                                               Range (0.0f, 98.0f, 0.1f, 1.0f), 35.0f,
                                               attributes (percentText)));
    params.push_back (std::make_unique<Float> (juce::ParameterID { "damp", 1 }, "Damp",
                                               Range (0.0f, 100.0f, 0.1f, 1.0f), 40.0f,
                                               attributes (percentText)));
    params.push_back (std::make_unique<Float> (juce::ParameterID { "width", 1 }, "Width",
                                               Range (0.0f, 200.0f, 1.0f, 1.0f), 100.0f,
                                               attributes (percentText)));
    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "pingpong", 1 },
                                                                  "Ping-Pong", false));
    params.push_back (std::make_unique<Float> (juce::ParameterID { "mix", 1 }, "Mix",
                                               Range (0.0f, 100.0f, 0.1f, 1.0f), 30.0f,
                                               attributes (percentText)));
    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 },
                                                                  "Bypass", false));
    return { params.begin(), params.end() };
}
} // namespace Params

DelayProcessor::DelayProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", Params::createLayout())
{
    timeParam = apvts.getRawParameterValue ("time");
    feedbackParam = apvts.getRawParameterValue ("feedback");
    dampParam = apvts.getRawParameterValue ("damp");
    widthParam = apvts.getRawParameterValue ("width");
    pingPongParam = apvts.getRawParameterValue ("pingpong");
    mixParam = apvts.getRawParameterValue ("mix");
    bypassParam = apvts.getRawParameterValue ("bypass");

    // The parameter state deliberately starts its raw values from the unsnapped normalised defaults
    // (putting e.g. "mix" at 30.000002 rather than 30) and never rewrites values that are merely
    // close. Starting both the raw values and the stored values from each parameter's own snapped
    // default makes what the engine reads, and what a fresh state saves, exactly the defaults.
    for (auto* param : getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (param);
        const auto exactDefault = ranged->convertFrom0to1 (ranged->getDefaultValue());
        apvts.getRawParameterValue (ranged->paramID)->store (exactDefault);
        apvts.state.getChildWithProperty ("id", ranged->paramID).setProperty ("value", (double) exactDefault, nullptr);
    }
}

const juce::String DelayProcessor::getName() const { return "ORV DELAY"; }

//==============================================================================
// With denormals flushed, a decaying echo can stall instead of dying: once the filter's correction
// coeff * (d - state) falls below the smallest normal float it flushes to zero, and at low damp and
// high feedback the lines then recirculate values near 1e-35 for ever. At the end of every block,
// what the block fed back and the filter states are therefore cut to exact zeros where they lie far
// below anything audible (-600 dBFS), so every tail ends in true silence. Doing it once per block
// keeps the serial per-sample loop free of it, and the pass vectorises.
static float snapToSilence (float x) noexcept
{
    return std::abs (x) < 1.0e-30f ? 0.0f : x;
}

static void snapToSilence (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        samples[i] = snapToSilence (samples[i]);
}

//==============================================================================
// The per-sample delay loop. The lines are walked in runs during which neither the read nor the
// write position wraps, so the inner loop carries no modulo; the arithmetic, and its order, is
// exactly that of the one-sample-at-a-time form. Within a run a sample written at w is read again
// at w + delaySamples, so runs must be processed in order, one sample after another.
template <bool crossFeedback>
void DelayProcessor::runDelayLoop (float* left, float* right, int numSamples) noexcept
{
    const auto size = static_cast<int> (delayLineL.size());
    auto* lineL = delayLineL.data();
    auto* lineR = delayLineR.data();
    const auto gain = feedbackGain, coeff = dampCoeff, width = widthAmount;
    const auto wet = mixAmount, dry = 1.0f - mixAmount;
    auto stateL = dampStateL, stateR = dampStateR;
    const auto firstWritten = writeIndex;
    auto write = writeIndex;
    auto read = write - delaySamples < 0 ? write - delaySamples + size : write - delaySamples;

    for (int i = 0; i < numSamples;)
    {
        const auto run = std::min ({ numSamples - i, size - write, size - read });

        for (int k = 0; k < run; ++k, ++i)
        {
            const auto inL = left[i];
            const auto inR = right[i];
            const auto dL = lineL[read + k];
            const auto dR = lineR[read + k];

            stateL += coeff * (dL - stateL);
            stateR += coeff * (dR - stateR);

            lineL[write + k] = inL + gain * (crossFeedback ? stateR : stateL);
            lineR[write + k] = inR + gain * (crossFeedback ? stateL : stateR);

            const auto mid = (dL + dR) * 0.5f;
            const auto side = (dL - dR) * 0.5f * width;
            left[i] = dry * inL + wet * (mid + side);
            right[i] = dry * inR + wet * (mid - side);
        }

        write = write + run == size ? 0 : write + run;
        read = read + run == size ? 0 : read + run;
    }

    dampStateL = snapToSilence (stateL);
    dampStateR = snapToSilence (stateR);
    writeIndex = write;

    // The samples written this block, in at most two pieces around the end of the lines.
    const auto written = std::min (numSamples, size);
    const auto firstPiece = std::min (written, size - firstWritten);
    for (auto* line : { lineL, lineR })
    {
        snapToSilence (line + firstWritten, firstPiece);
        snapToSilence (line, written - firstPiece);
    }
}

//==============================================================================
int DelayProcessor::delayLengthFor (float timeMs) const noexcept
{
    // The product is taken in single precision on purpose: it fixes which whole sample a
    // given time lands on, and saved projects must keep sounding the same.
    const auto n = static_cast<int> (static_cast<double> (timeMs * 0.001f) * sampleRate);
    const auto size = static_cast<int> (delayLineL.size());
    const auto m = size - 1 < n ? size - 1 : n;
    return m >= 2 ? m : 1;
}

void DelayProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    const auto size = static_cast<size_t> (static_cast<int> (newSampleRate * 2.0) + 4);
    delayLineL.assign (size, 0.0f);
    delayLineR.assign (size, 0.0f);
    writeIndex = 0;
    dampStateL = 0.0f;
    dampStateR = 0.0f;
    delaySamples = delayLengthFor (350.0f);
    pingPongOn = false;
    feedbackGain = 0.35f;
    dampCoeff = 0.41f;
    mixAmount = 0.3f;
    widthAmount = 1.0f;
}

void DelayProcessor::releaseResources() {}

void DelayProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numOut = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    meterLevels.input.store (buffer.getMagnitude (0, numSamples), std::memory_order_relaxed);

    const auto bypassed = bypassParam->load (std::memory_order_relaxed) >= 0.5f;

    // Lines are empty before the first prepareToPlay: such a block passes through untouched.
    const auto canProcess = numOut >= 2 && buffer.getNumChannels() >= 2 && ! delayLineL.empty();

    if (! bypassed && canProcess)
    {
        const auto time = timeParam->load (std::memory_order_relaxed);
        const auto feedback = feedbackParam->load (std::memory_order_relaxed);
        const auto damp = dampParam->load (std::memory_order_relaxed);
        const auto mix = mixParam->load (std::memory_order_relaxed);
        const auto pingPong = pingPongParam->load (std::memory_order_relaxed);
        const auto width = widthParam->load (std::memory_order_relaxed);

        delaySamples = delayLengthFor (time);
        feedbackGain = std::min (feedback / 100.0f, 0.98f);
        dampCoeff = damp / 100.0f * 0.9f + 0.05f;
        pingPongOn = pingPong > 0.5f;
        mixAmount = mix / 100.0f;
        widthAmount = width / 100.0f;

        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        if (pingPongOn)
            runDelayLoop<true> (left, right, numSamples);
        else
            runDelayLoop<false> (left, right, numSamples);
    }

    meterLevels.output.store (buffer.getMagnitude (0, numSamples), std::memory_order_relaxed);
}

//==============================================================================
double DelayProcessor::getTailLengthSeconds() const { return 4.0; }
bool DelayProcessor::acceptsMidi() const { return false; }
bool DelayProcessor::producesMidi() const { return false; }
bool DelayProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* DelayProcessor::createEditor()
{
    return new DelayEditor (*this);
}
bool DelayProcessor::hasEditor() const { return true; }

bool DelayProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
int DelayProcessor::getNumPrograms() { return static_cast<int> (Presets::getFactoryPresets().size()); }

int DelayProcessor::getCurrentProgram() { return currentProgram; }

void DelayProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    currentProgram = index;

    for (const auto& [id, value] : Presets::getFactoryPresets()[(size_t) index].values)
        if (auto* param = apvts.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
}

const juce::String DelayProcessor::getProgramName (int index)
{
    const auto& presets = Presets::getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

void DelayProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void DelayProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, false);
    apvts.copyState().writeToStream (stream);
}

void DelayProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto tree = StateReader::readTree (data, (size_t) sizeInBytes);

    if (! tree.isValid())
        return;

    // The parameter state binds each parameter to the child carrying its ID and takes that child's
    // value, or the default when there is none. Three repairs keep a load from doing harm:
    //  - a parameter missing from the loaded tree keeps its current value (a child holding it is
    //    appended, in ascending ID order, exactly where the parameter state would put an empty one);
    //  - a value that is not a number counts as absent, so it can't reach the audio thread;
    //  - an id that is a NaN double is dropped: the parameter state turns every child's id into
    //    text, and the framework's text conversion of NaN casts it to int, which is undefined
    //    behaviour. No parameter could be named by it anyway.
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), paramType ("PARAM");

    for (auto child : tree)
    {
        if (child.hasProperty (valueProperty) && std::isnan ((double) child[valueProperty]))
            child.removeProperty (valueProperty, nullptr);

        if (const auto& id = child[idProperty]; id.isDouble() && std::isnan ((double) id))
            child.removeProperty (idProperty, nullptr);
    }

    std::vector<juce::RangedAudioParameter*> byId;
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            byId.push_back (ranged);
    std::sort (byId.begin(), byId.end(), [] (auto* a, auto* b) { return a->paramID < b->paramID; });

    for (auto* param : byId)
    {
        if (tree.getChildWithProperty (idProperty, param->paramID).isValid())
            continue;

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, param->paramID, nullptr);
        child.setProperty (valueProperty, (double) apvts.getRawParameterValue (param->paramID)->load(), nullptr);
        tree.appendChild (child, nullptr);
    }

    apvts.replaceState (tree);
}

//==============================================================================
// The framework's plug-in entry: one processor per plug-in instance, owned by the caller.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DelayProcessor();
}
