#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Everything that turns state bytes handed back by a host into parameter values.
namespace StateLoader
{
// Replaces the parameter state with the tree in `data` (the framework's binary value-tree format,
// read through the bounded StateReader). Data that holds no tree changes nothing. Otherwise:
//  - a parameter that the data does not name keeps its current value;
//  - a value that is not a number counts as absent, so it never reaches the audio thread;
//  - values are brought into range by the parameters themselves;
//  - afterwards every parameter's normalised value is exactly the one its restored value gives,
//    and the host is told of each change.
void load (juce::AudioProcessorValueTreeState& state, const void* data, size_t numBytes);
} // namespace StateLoader
