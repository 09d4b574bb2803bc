#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::ui
{
// The editor's look and feel: points the standard controls' colour identifiers at the theme and
// draws the rotary knobs. Everything else is LookAndFeel_V4's own drawing.
class OrvLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvLookAndFeel();
    ~OrvLookAndFeel() override;

    // Ignores the slider's own colours and its enabled, hover and drag states on purpose: every
    // knob in the window looks the same whatever it is doing.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvLookAndFeel)
};
} // namespace orv::ui
