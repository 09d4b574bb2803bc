#pragma once

#include "PluginProcessor.h"
#include "ui/LabeledKnob.h"
#include "ui/MeterComponent.h"
#include "ui/OrvLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// The plug-in window: a painted header with the preset box and the two switches, a row of five
// knobs and the input and output meters. Fixed at 760 by 400.
class DelayEditor : public juce::AudioProcessorEditor
{
public:
    explicit DelayEditor (DelayProcessor& p);
    ~DelayEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentSizeChanged() override;

private:
    DelayProcessor& delayProcessor;

    // Declared before every child so that it outlives them all.
    orv::ui::OrvLookAndFeel editorLookAndFeel;

    // The row of knobs, left to right.
    std::array<std::unique_ptr<orv::ui::LabeledKnob>, 5> knobs;

    juce::ComboBox presetBox;
    juce::TextButton pingPongButton { "PING-PONG" };
    juce::TextButton bypassButton { "BYPASS" };

    // After the buttons, so that each attachment is destroyed before the button it drives.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> pingPongAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    orv::ui::MeterComponent inMeter { &delayProcessor.meterLevels, 0, "IN" };
    orv::ui::MeterComponent outMeter { &delayProcessor.meterLevels, 1, "OUT" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayEditor)
};
