#pragma once

// What loading host state must never break, checked in one place for the state fuzzer and for the
// tests that replay the inputs it found.

#include "PluginProcessor.h"
#include "StateReader.h"
#include "StateSupport.h"

#include <cmath>
#include <map>
#include <utility>

namespace orv::fuzz
{
// A value for each parameter, none of them its default.
inline const std::pair<const char*, float> movedValues[] = {
    { Params::ids::time, 1234.0f }, { Params::ids::feedback, 61.5f }, { Params::ids::damp, 12.3f },
    { Params::ids::width, 175.0f }, { Params::ids::pingPong, 1.0f },  { Params::ids::mix, 44.4f },
    { Params::ids::bypass, 1.0f }
};

// The parameter ids that the root's children of `data` name, by the text of their "id", the way
// the parameter state reads them. An id that is a NaN double names nothing (and has no text form
// that is defined).
inline juce::StringArray idsNamedIn (const void* data, size_t size)
{
    juce::StringArray ids;
    for (const auto& child : StateReader::readTree (data, size))
        if (const auto& id = child["id"]; ! (id.isDouble() && std::isnan ((double) id)))
            ids.add (id.toString());
    return ids;
}

// A parameter whose normalised value is not exactly what its raw value gives: a host reading it
// back would see another value than the one in force.
inline juce::String parameterOutOfStep (DelayProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (param);
        const auto raw = p.apvts.getRawParameterValue (ranged->paramID)->load();

        if (ranged->getValue() != ranged->convertTo0to1 (raw))
            return ranged->paramID + " reads " + juce::String (ranged->getValue()) + " for " + juce::String (raw);
    }
    return {};
}

// Loads the bytes into `p`, which must be prepared, and runs `input` through it; then saves its
// state and loads that into `reloaded`, which must start from the same parameter values as `p`.
// Start both away from the defaults, so that a parameter reset by mistake shows. Returns what went
// wrong, or an empty string.
inline juce::String checkStateLoad (DelayProcessor& p, DelayProcessor& reloaded, const void* data, size_t size,
                                    const juce::AudioBuffer<float>& input)
{
    std::map<juce::String, float> before;
    for (auto* param : p.getParameters())
    {
        const auto& id = static_cast<juce::RangedAudioParameter*> (param)->paramID;
        before[id] = p.apvts.getRawParameterValue (id)->load();
    }

    p.setStateInformation (data, (int) size);

    if (const auto bad = orv::test::parameterOutOfRange (p); bad.isNotEmpty())
        return "after loading, " + bad;

    if (const auto bad = parameterOutOfStep (p); bad.isNotEmpty())
        return "after loading, " + bad;

    // What the data does not name keeps its value.
    const auto named = idsNamedIn (data, size);
    for (const auto& [id, value] : before)
        if (! named.contains (id) && p.apvts.getRawParameterValue (id)->load() != value)
            return "loading changed " + id + ", which the data does not name, from " + juce::String (value) + " to "
                   + juce::String (p.apvts.getRawParameterValue (id)->load());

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

    if (const auto bad = orv::test::parameterOutOfRange (reloaded); bad.isNotEmpty())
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
