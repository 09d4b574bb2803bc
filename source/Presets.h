#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace Presets
{
struct Preset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values; // parameter ID and value in its own units
};

// The five factory presets, in program order. Built once on first use and never changed.
const std::vector<Preset>& getFactoryPresets();
} // namespace Presets
