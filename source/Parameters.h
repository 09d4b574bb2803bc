#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's parameters: their ids, and the layout that gives each its range, default and text.
namespace Params
{
// The parameters' ids, which hosts and saved states know them by: they never change once released.
namespace ids
{
inline constexpr const char* time = "time";
inline constexpr const char* feedback = "feedback";
inline constexpr const char* damp = "damp";
inline constexpr const char* width = "width";
inline constexpr const char* pingPong = "pingpong";
inline constexpr const char* mix = "mix";
inline constexpr const char* bypass = "bypass";
} // namespace ids

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// Value-to-text functions: the value truncated toward zero, then the unit.
juce::String millisecondsText (float value, int maximumLength);
juce::String percentText (float value, int maximumLength);
} // namespace Params
