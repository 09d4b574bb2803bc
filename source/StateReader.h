#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace StateReader
{
// Reads one value tree from bytes in the framework's binary value-tree format, as
// juce::ValueTree::readFromData does for well-formed data, but bounded by the data itself:
// counts that promise more properties, children or array elements than the bytes can hold stop
// at the end of the data, nesting deeper than maxDepth ends the list of children there, and a
// binary value never claims more memory than the bytes left. Damaged host data therefore costs
// time and memory in proportion to its size, never more.
juce::ValueTree readTree (const void* data, size_t numBytes);

inline constexpr int maxDepth = 32;
} // namespace StateReader
