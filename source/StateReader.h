#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace StateReader
{
// Reads one value tree from bytes in the framework's binary value-tree format, as
// juce::ValueTree::readFromData does for well-formed data, but bounded by the data itself:
// counts that promise more properties, children or array elements than the bytes can hold stop
// at the end of the data, negative counts read as none, nesting deeper than maxDepth ends the
// list of children there, and a binary value never claims more memory than the bytes left.
//
// A tree also holds at most maxEntries nodes and properties in all; reading stops at the first
// one over. Setting a property searches the node's properties, and every new name is entered in
// the process-wide pool of identifiers, so without that limit loading time would grow with the
// square of the number of names. With it, damaged host data costs time and memory in proportion
// to its size, never more.
juce::ValueTree readTree (const void* data, size_t numBytes);

inline constexpr int maxDepth = 32;

// Far above the 22 entries (8 nodes, 14 properties) of the plug-in's own state.
inline constexpr int maxEntries = 4096;
} // namespace StateReader
