#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace orv::test
{
// Sets a parameter the way a host or the editor does: through its normalised, notifying setter.
inline void setParam (DelayProcessor& p, const juce::String& id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    jassert (param != nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

inline float getParam (DelayProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

inline void setParams (DelayProcessor& p, std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, value] : values)
        setParam (p, id, value);
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// A silent buffer with single samples set: {channel, index, value}.
struct Impulse
{
    int channel;
    int index;
    float value;
};

inline juce::AudioBuffer<float> makeBuffer (int channels, int length, std::initializer_list<Impulse> impulses = {})
{
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();
    for (const auto& i : impulses)
        buffer.setSample (i.channel, i.index, i.value);
    return buffer;
}

// Runs the whole buffer through the processor in blocks of blockSize, in place.
inline void processInBlocks (DelayProcessor& p, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        p.processBlock (block, midi);
    }
}

// Every sample of every channel equal, reporting the first that is not.
inline ::testing::AssertionResult buffersIdentical (const juce::AudioBuffer<float>& actual,
                                                    const juce::AudioBuffer<float>& expected)
{
    if (actual.getNumChannels() != expected.getNumChannels() || actual.getNumSamples() != expected.getNumSamples())
        return ::testing::AssertionFailure() << "buffers differ in shape";

    for (int c = 0; c < actual.getNumChannels(); ++c)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            if (actual.getSample (c, i) != expected.getSample (c, i))
                return ::testing::AssertionFailure() << "channel " << c << ", sample " << i << ": "
                                                     << actual.getSample (c, i) << " instead of " << expected.getSample (c, i);
    return ::testing::AssertionSuccess();
}

// One main bus in each direction with the given sets.
inline juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// Deterministic white noise in [-amplitude, amplitude].
inline juce::AudioBuffer<float> makeNoise (int channels, int length, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}
} // namespace orv::test
