#pragma once

// Helpers for writing states and checking what loading them left, shared by the tests and the
// state fuzzer (which links no test framework, so nothing here needs one).

#include "PluginProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

namespace orv::test
{
// A tree in the binary form that the processor's state is written in.
inline juce::MemoryBlock toBytes (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        tree.writeToStream (stream);
    }
    return block;
}

// A parameter's entry as the processor's state holds it: a "PARAM" node with the parameter's id
// and, unless it is left void, its value.
inline juce::ValueTree paramChild (const juce::var& id, const juce::var& value = {})
{
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", id, nullptr);
    if (! value.isVoid())
        child.setProperty ("value", value, nullptr);
    return child;
}

// The first parameter whose value is outside its range or not a number, as "id = value"; empty
// when there is none.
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
} // namespace orv::test
