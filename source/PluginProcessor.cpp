#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "Presets.h"
#include "StateLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DelayProcessor::DelayProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", Params::createLayout())
{
    timeParam = apvts.getRawParameterValue (Params::ids::time);
    feedbackParam = apvts.getRawParameterValue (Params::ids::feedback);
    dampParam = apvts.getRawParameterValue (Params::ids::damp);
    widthParam = apvts.getRawParameterValue (Params::ids::width);
    pingPongParam = apvts.getRawParameterValue (Params::ids::pingPong);
    mixParam = apvts.getRawParameterValue (Params::ids::mix);
    bypassParam = apvts.getRawParameterValue (Params::ids::bypass);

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

    updateSettingsFromParameters();
}

const juce::String DelayProcessor::getName() const { return "ORV DELAY"; }

//==============================================================================
// Host audio is not trusted to be finite: one NaN or infinity let into the lines would be fed back
// for ever and, through the damp filters, spread to both channels. The test runs on the bit
// pattern with integer operations, so that it vectorises without relaxing the float rules: adding
// one exponent step carries an all-ones exponent (infinity or NaN) into the sign bit.
static bool allFinite (const float* samples, int count) noexcept
{
    juce::uint32 carries = 0;

    for (int i = 0; i < count; ++i)
    {
        juce::uint32 bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        carries |= (bits & 0x7f800000u) + 0x00800000u;
    }

    return (carries & 0x80000000u) == 0;
}

// Non-finite samples become silence; finite ones are left exactly as they are.
static void silenceNonFinite (float* samples, int count) noexcept
{
    if (allFinite (samples, count))
        return;

    for (int i = 0; i < count; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}

//==============================================================================
// With denormals flushed, a decaying echo can stall instead of dying: once the filter's correction
// coeff * (d - state) falls below the smallest normal float it flushes to zero, and at low damp and
// high feedback the lines then recirculate values near 1e-35 for ever. Every silenceGrid samples the
// filter states, and what the lines took in since the last cut, are therefore cut to exact zeros
// where they lie far below anything audible (-600 dBFS), so every tail ends in true silence. The
// cut runs outside the serial per-sample loop, and its pass over the lines vectorises.
static float snapToSilence (float x) noexcept
{
    return std::abs (x) < 1.0e-30f ? 0.0f : x;
}

static void snapToSilence (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        samples[i] = snapToSilence (samples[i]);
}

// Calls fn (first, count) for the `count` line positions that end just before `end`, in at most
// two pieces around the end of a line of `size`.
template <typename Fn>
static void forEachPieceBefore (int end, int count, int size, Fn&& fn) noexcept
{
    const auto inFront = std::min (count, end);
    fn (end - inFront, inFront);
    if (count > inFront)
        fn (size - (count - inFront), count - inFront);
}

//==============================================================================
// The per-sample delay loop. The lines are walked in runs during which neither the read nor the
// write position wraps and no cut to silence falls due, so the inner loop carries no modulo; the
// arithmetic, and its order, is exactly that of the one-sample-at-a-time form. Within a run a
// sample written at w is read again at w + delaySamples, so runs must be processed in order, one
// sample after another.
template <bool crossFeedback>
void DelayProcessor::runDelayLoop (float* left, float* right, int numSamples) noexcept
{
    const auto size = static_cast<int> (delayLineL.size());
    auto* lineL = delayLineL.data();
    auto* lineR = delayLineR.data();
    const auto gain = feedbackGain, coeff = dampCoeff, width = widthAmount;
    const auto wet = mixAmount, dry = 1.0f - mixAmount;
    auto stateL = dampStateL, stateR = dampStateR;
    auto write = writeIndex;
    auto read = write - delaySamples < 0 ? write - delaySamples + size : write - delaySamples;

    for (int i = 0; i < numSamples;)
    {
        const auto run = std::min ({ numSamples - i, size - write, size - read, samplesToSilenceCut });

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
        samplesToSilenceCut -= run;

        if (samplesToSilenceCut == 0)
        {
            stateL = snapToSilence (stateL);
            stateR = snapToSilence (stateR);
            forEachPieceBefore (write, silenceGrid, size, [lineL, lineR] (int first, int count)
            {
                snapToSilence (lineL + first, count);
                snapToSilence (lineR + first, count);
            });
            samplesToSilenceCut = silenceGrid;
        }
    }

    dampStateL = stateL;
    dampStateR = stateR;
    writeIndex = write;
}

void DelayProcessor::recoverFromOverflow (int numWritten) noexcept
{
    auto finite = std::isfinite (dampStateL) && std::isfinite (dampStateR);

    forEachPieceBefore (writeIndex, numWritten, static_cast<int> (delayLineL.size()), [&] (int first, int count)
    {
        finite = finite && allFinite (delayLineL.data() + first, count) && allFinite (delayLineR.data() + first, count);
    });

    if (finite)
        return;

    std::fill (delayLineL.begin(), delayLineL.end(), 0.0f);
    std::fill (delayLineR.begin(), delayLineR.end(), 0.0f);
    dampStateL = 0.0f;
    dampStateR = 0.0f;
    loudestInputSinceClear = 0.0f;
}

//==============================================================================
int DelayProcessor::delayLengthFor (float timeMs) const noexcept
{
    // The product is taken in single precision on purpose: it fixes which whole sample a
    // given time lands on, and saved projects must keep sounding the same. It is clamped before
    // the conversion to int, which is undefined for values that int cannot hold.
    const auto size = static_cast<int> (delayLineL.size());
    const auto samples = static_cast<double> (timeMs * 0.001f) * sampleRate;
    const auto n = static_cast<int> (std::clamp (samples, 0.0, static_cast<double> (size)));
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
    samplesToSilenceCut = silenceGrid;
    loudestInputSinceClear = 0.0f;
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

void DelayProcessor::updateSettingsFromParameters() noexcept
{
    const auto take = [] (float& inForce, const std::atomic<float>* raw)
    {
        if (const auto value = raw->load (std::memory_order_relaxed); std::isfinite (value))
            inForce = value;
    };

    take (settings.time, timeParam);
    take (settings.feedback, feedbackParam);
    take (settings.damp, dampParam);
    take (settings.width, widthParam);
    take (settings.pingPong, pingPongParam);
    take (settings.mix, mixParam);

    // Every gain stays in its range (as the parameters keep their values) also for values set
    // around the parameters: the bound on what the engine can sum to relies on it.
    delaySamples = delayLengthFor (settings.time);
    feedbackGain = std::clamp (settings.feedback / 100.0f, 0.0f, 0.98f);
    dampCoeff = std::clamp (settings.damp, 0.0f, 100.0f) / 100.0f * 0.9f + 0.05f;
    pingPongOn = settings.pingPong > 0.5f;
    mixAmount = std::clamp (settings.mix / 100.0f, 0.0f, 1.0f);
    widthAmount = std::clamp (settings.width / 100.0f, 0.0f, 2.0f);
}

void DelayProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numOut = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        silenceNonFinite (buffer.getWritePointer (c), numSamples);

    const auto inputPeak = buffer.getMagnitude (0, numSamples);
    meterLevels.input.store (inputPeak, std::memory_order_relaxed);

    // Processing runs only while bypass is below 0.5, so a value that is not a number bypasses.
    const auto bypassed = ! (bypassParam->load (std::memory_order_relaxed) < 0.5f);

    // Lines are empty before the first prepareToPlay: such a block passes through untouched.
    const auto canProcess = numOut >= 2 && buffer.getNumChannels() >= 2 && ! delayLineL.empty();

    if (! bypassed && canProcess)
    {
        updateSettingsFromParameters();

        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        if (pingPongOn)
            runDelayLoop<true> (left, right, numSamples);
        else
            runDelayLoop<false> (left, right, numSamples);

        // Nothing can overflow unless the input since the lines were last clear was absurdly loud:
        // only then do the lines, and the output, need looking at.
        loudestInputSinceClear = std::max (loudestInputSinceClear, inputPeak);

        if (loudestInputSinceClear > inputLevelThatCannotOverflow)
        {
            recoverFromOverflow (std::min (numSamples, static_cast<int> (delayLineL.size())));

            // Finite lines can still sum past the float range in the output.
            silenceNonFinite (left, numSamples);
            silenceNonFinite (right, numSamples);
        }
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

// Stereo in and out only. A host given mono/mono as well would run the plug-in on a mono track with
// one channel, where a stereo delay has nothing to do; some hosts (Ardour 7 among them) then
// still hand over two channels per bus, which the wrapper answers with silence. Refusing mono makes
// every host run the plug-in as a stereo insert, feeding a mono source to both inputs.
bool DelayProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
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

    StateLoader::load (apvts, data, (size_t) sizeInBytes);
}

//==============================================================================
// The framework's plug-in entry: one processor per plug-in instance, owned by the caller.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DelayProcessor();
}
