#include "PluginEditor.h"

#include "Presets.h"
#include "ui/Theme.h"

DelayEditor::DelayEditor (DelayProcessor& p)
    : juce::AudioProcessorEditor (p), delayProcessor (p)
{
    setLookAndFeel (&editorLookAndFeel);

    auto& state = delayProcessor.apvts;
    // The parameter each knob drives and its caption, left to right.
    const std::pair<const char*, const char*> knobRow[] { { Params::ids::time, "TIME" },
                                                          { Params::ids::feedback, "FEEDBACK" },
                                                          { Params::ids::damp, "DAMP" },
                                                          { Params::ids::width, "WIDTH" },
                                                          { Params::ids::mix, "MIX" } };
    static_assert (std::size (knobRow) == std::tuple_size_v<decltype (knobs)>);

    for (size_t index = 0; index < knobs.size(); ++index)
    {
        const auto& [parameterId, caption] = knobRow[index];
        knobs[index] = std::make_unique<orv::ui::LabeledKnob> (state, parameterId, caption);
        addAndMakeVisible (*knobs[index]);
    }

    addAndMakeVisible (presetBox);

    // Item IDs are program index + 1, because a combo box reserves ID 0 for "nothing selected".
    presetBox.clear (juce::dontSendNotification);
    const auto& presets = Presets::getFactoryPresets();
    for (size_t index = 0; index < presets.size(); ++index)
        presetBox.addItem (presets[index].name, (int) index + 1);

    // Showing the current program must not re-apply it, or opening the window would overwrite
    // whatever the user has changed since.
    presetBox.setSelectedId (delayProcessor.getCurrentProgram() + 1, juce::dontSendNotification);

    presetBox.onChange = [this]
    {
        const auto id = presetBox.getSelectedId();
        if (id > 0)
            delayProcessor.setCurrentProgram (id - 1);
    };

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    pingPongButton.setClickingTogglesState (true);
    addAndMakeVisible (pingPongButton);
    pingPongAttachment = std::make_unique<ButtonAttachment> (state, Params::ids::pingPong, pingPongButton);

    bypassButton.setClickingTogglesState (true);
    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<ButtonAttachment> (state, Params::ids::bypass, bypassButton);

    // The window shows its plain background behind the meters (the header's glow ends far to their
    // left), so they can paint it themselves and be opaque: a meter's repaint then redraws the
    // meter alone, not the panel and glow behind it.
    inMeter.setFillsBackground (true);
    outMeter.setFillsBackground (true);
    addAndMakeVisible (inMeter);
    addAndMakeVisible (outMeter);

    // Adding a child does not tell it about the window's look and feel, and the knobs' value boxes
    // and the preset box's text copy their colours only when told. Telling every child once, now,
    // gives them the window's palette: value boxes without an outline, text in the theme's colours.
    sendLookAndFeelChange();

    setSize (760, 400);
}

DelayEditor::~DelayEditor()
{
    // The look and feel is a member: no child may still point at it when the members go.
    setLookAndFeel (nullptr);
}

void DelayEditor::paint (juce::Graphics& g)
{
    const auto& theme = orv::ui::mutableTheme();
    const auto centreX = (float) getWidth() * 0.5f;

    g.fillAll (theme.background);

    // Fading to the background's own hue, not to transparent black, keeps the rim of the glow
    // from darkening.
    g.setGradientFill (juce::ColourGradient (theme.accent.withAlpha ((juce::uint8) 0x1f), centreX, 150.0f,
                                             theme.background.withAlpha ((juce::uint8) 0), centreX, 320.0f,
                                             true));
    g.fillRect (getLocalBounds());

    g.setColour (theme.accent);
    g.setFont (orv::ui::monoFont (theme.fontSmall + 1.0f, true));
    g.drawText ("ORV", juce::Rectangle<float> (20.0f, 16.0f, 60.0f, 14.0f), juce::Justification::left, true);

    g.setColour (theme.text);
    g.setFont (orv::ui::sansFont (theme.fontTitle, true));
    g.drawText ("DELAY", juce::Rectangle<float> (20.0f, 28.0f, 360.0f, 30.0f), juce::Justification::left, true);

    g.setColour (theme.textMuted);
    g.setFont (orv::ui::sansFont (theme.fontSmall + 1.0f, false));
    g.drawText ("Stereo echo - damped feedback", juce::Rectangle<float> (20.0f, 58.0f, 360.0f, 16.0f),
                juce::Justification::left, true);
}

void DelayEditor::resized()
{
    auto area = getLocalBounds().reduced (18);

    auto header = area.removeFromTop (56);
    header.removeFromLeft (200); // the painted title lives here

    bypassButton.setBounds (header.removeFromRight (92).reduced (4, 12));
    pingPongButton.setBounds (header.removeFromRight (104).reduced (4, 12));
    presetBox.setBounds (header.removeFromRight (140).reduced (4, 14));

    area.removeFromTop (6);

    auto meters = area.removeFromRight (76).reduced (6);
    inMeter.setBounds (meters.removeFromLeft (meters.getWidth() / 2).reduced (4));
    outMeter.setBounds (meters.reduced (4));

    area.removeFromRight (8);

    const auto knobWidth = area.getWidth() / (int) knobs.size();
    for (auto& knob : knobs)
        knob->setBounds (area.removeFromLeft (knobWidth).reduced (6));
}

void DelayEditor::parentSizeChanged()
{
    // When a host scales the view (150 %, 200 %) before attaching it, the framework's VST3 wrapper
    // opens its window at the unscaled size and then grows it. The framework works out the repaint
    // of the grown window before the window knows its new size, so only the unscaled area would be
    // painted. By the time the wrapper tells its child about the new size the window knows it:
    // repainting the editor now paints all of it.
    repaint();
}
