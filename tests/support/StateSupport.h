#pragma once

// Helpers for writing states and checking what loading them left, shared by the tests and the
// state fuzzer (which links no test framework, so nothing here needs one).

#include "PluginProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
//==================================================================================================
// What a VST3 host stores: the plug-in's bytes followed by the framework wrapper's trailer, a 64-bit
// zero, the wrapper's private section (a tree holding its bypass switch), the section's size as a
// little-endian 64-bit number and an identifier.
using Bytes = std::vector<uint8_t>;

inline const std::string wrapperTrailerId = "JUCEPrivateData";
inline constexpr size_t wrapperTrailerOverhead = 8 + 8 + 15; // the zero, the size field, the identifier

inline void appendInt64 (Bytes& bytes, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes.push_back ((uint8_t) (value >> (8 * i)));
}

inline Bytes toVector (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// The trailer after the plug-in's bytes, its size field the section's length unless another is
// claimed.
inline Bytes withWrapperTrailer (Bytes pluginBytes, const Bytes& privateSection, std::optional<uint64_t> claimedSize = {})
{
    auto bytes = std::move (pluginBytes);
    appendInt64 (bytes, 0);
    bytes.insert (bytes.end(), privateSection.begin(), privateSection.end());
    appendInt64 (bytes, claimedSize.value_or (privateSection.size()));
    bytes.insert (bytes.end(), wrapperTrailerId.begin(), wrapperTrailerId.end());
    return bytes;
}

// The plug-in's bytes of a state that ends with the trailer the wrapper writes.
inline Bytes withoutWrapperTrailer (const Bytes& state, size_t privateSectionSize)
{
    return Bytes (state.begin(), state.end() - (std::ptrdiff_t) (wrapperTrailerOverhead + privateSectionSize));
}

// The private tree's type name followed by raw bytes, for counts that lie.
inline Bytes wrapperPrivateTreeWith (const Bytes& afterTypeName)
{
    Bytes bytes (wrapperTrailerId.begin(), wrapperTrailerId.end());
    bytes.push_back (0);
    bytes.insert (bytes.end(), afterTypeName.begin(), afterTypeName.end());
    return bytes;
}

// The private section as the wrapper writes it, with the bypass value given (none when void).
inline Bytes wrapperPrivateTree (const juce::var& bypass)
{
    juce::ValueTree tree (juce::Identifier (wrapperTrailerId.c_str()));
    if (! bypass.isVoid())
        tree.setProperty ("Bypass", bypass, nullptr);
    return toVector (toBytes (tree));
}
} // namespace orv::test
