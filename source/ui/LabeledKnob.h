#pragma once

#include "Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>

namespace orv::ui
{
// A rotary slider bound to one parameter, with its caption above it and the parameter's value
// box below it. It paints nothing itself: the slider draws through the inherited look and feel.
class LabeledKnob : public juce::Component
{
public:
    LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& caption)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 16);
        addAndMakeVisible (slider);

        label.setText (caption, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        applyCaptionStyle();
        addAndMakeVisible (label);

        // Last, so that the slider already has its style when the attachment gives it the
        // parameter's range, text conversions and current value.
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, slider);
    }

    // Members go in reverse order: the attachment lets go of the slider before the slider dies.
    ~LabeledKnob() override = default;

    // A new look and feel would otherwise reset the caption to the label's defaults.
    void lookAndFeelChanged() override { applyCaptionStyle(); }

    void resized() override
    {
        auto bounds = getLocalBounds();
        label.setBounds (bounds.removeFromTop (16));
        slider.setBounds (bounds);
    }

private:
    juce::Slider slider;
    juce::Label label { {}, {} };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    void applyCaptionStyle()
    {
        const auto& theme = mutableTheme();
        label.setFont (monoFont (theme.fontLabel, true));
        label.setColour (juce::Label::textColourId, theme.textDim);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};
} // namespace orv::ui
