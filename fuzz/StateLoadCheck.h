#pragma once

// What loading host state must never break, checked in one place for the state fuzzer and for the
// tests that replay the inputs it found.

#include "PluginProcessor.h"
#include "StateReader.h"

#include <cmath>

namespace orv::fuzz
{
inline juce::String parameterOutOfRange (DelayProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (param);
        const auto value = p.apvts.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();

        if (! (value >= range.start && value <= range.end))
            return ranged->paramID + " = " + juce::String (value);
    }
    return {};
}

// Loads the bytes into `p`, which must be prepared, and runs `input` through it; then saves its
// state and loads that into `reloaded`, which must start from the same parameter values as `p`.
// Returns what went wrong, or an empty string.
inline juce::String checkStateLoad (DelayProcessor& p, DelayProcessor& reloaded, const void* data, size_t size,
                                    const juce::AudioBuffer<float>& input)
{
    p.setStateInformation (data, (int) size);

    if (const auto bad = parameterOutOfRange (p); bad.isNotEmpty())
        return "after loading, " + bad;

    juce::AudioBuffer<float> buffer;
    buffer.makeCopyOf (input);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return "output sample " + juce::String (i) + " of channel " + juce::String (c) + " is "
                       + juce::String (buffer.getSample (c, i));

    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    if (! StateReader::readTree (saved.getData(), saved.getSize()).isValid())
        return "the saved state is no valid tree";

    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());

    if (const auto bad = parameterOutOfRange (reloaded); bad.isNotEmpty())
        return "after reloading the saved state, " + bad;

    // A saved state is well-formed, so it must bring back what was saved. The parameter state
    // skips changes within a float's rounding of the current value, hence the small tolerance.
    for (auto* param : p.getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (param);
        const auto before = p.apvts.getRawParameterValue (ranged->paramID)->load();
        const auto after = reloaded.apvts.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();

        if (std::abs (before - after) > 1.0e-6f * (range.end - range.start))
            return "the saved state reloads " + ranged->paramID + " as " + juce::String (after) + ", not "
                   + juce::String (before);
    }

    return {};
}
} // namespace orv::fuzz
