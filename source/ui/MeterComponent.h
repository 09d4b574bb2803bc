#pragma once

#include "MeterLevels.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::ui
{
// A vertical peak meter on a 60 dB scale. It polls one field of the processor's published levels
// on the message thread, so the audio thread never waits for it.
class MeterComponent : public juce::Component,
                       public juce::Timer
{
public:
    // source 0 shows levels->input, any other value levels->output. The levels must outlive the meter.
    MeterComponent (const MeterLevels* levels, int source, juce::String caption);
    ~MeterComponent() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // The level as drawn: 0 for -60 dBFS or below, 1 for 0 dBFS or above.
    float getDisplayLevel() const noexcept { return displayLevel; }

private:
    const MeterLevels* levels;
    int source;
    juce::String caption;
    float displayLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};
} // namespace orv::ui
