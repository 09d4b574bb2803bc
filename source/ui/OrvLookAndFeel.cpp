/*
 * Gives the editor its look and feel. The constructor copies theme colours into the framework's
 * colour table once. drawRotarySlider reads the theme each time it paints a knob. It draws each
 * knob in layers: the full track arc, a translucent wide glow and a solid arc up to the value,
 * then the body disc with its outline, then a pointer turned to the value's angle. Because the
 * table is filled only at construction, later edits to the theme record reach the knobs but not
 * the table-driven controls.
 */
#include "OrvLookAndFeel.h"

#include "Theme.h"

#include <algorithm>

namespace orv::ui
{
OrvLookAndFeel::OrvLookAndFeel()
{
    // Copied once: the framework's controls read these from the colour table, not from the theme.
    const auto& theme = mutableTheme();

    setColour (juce::ResizableWindow::backgroundColourId, theme.background);
    setColour (juce::Slider::textBoxTextColourId, theme.text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, theme.text);
    setColour (juce::ComboBox::backgroundColourId, theme.background);
    setColour (juce::ComboBox::textColourId, theme.text);
    setColour (juce::ComboBox::outlineColourId, theme.outline);
    setColour (juce::ComboBox::arrowColourId, theme.accent);
    setColour (juce::PopupMenu::backgroundColourId, theme.panel);
    // The same quarter-opacity accent that the knob's glow uses.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, theme.accent.withAlpha ((juce::uint8) 0x40));
    setColour (juce::TextButton::buttonColourId, theme.panel);
    setColour (juce::TextButton::buttonOnColourId, theme.accent);
    setColour (juce::TextButton::textColourOffId, theme.textDim);
    // On-state button text takes the background colour so that it reads against the accent fill
    // set just above.
    setColour (juce::TextButton::textColourOnId, theme.background);
}

OrvLookAndFeel::~OrvLookAndFeel() = default;

void OrvLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPosProportional, float rotaryStartAngle,
                                       float rotaryEndAngle, juce::Slider&)
{
    const auto& theme = mutableTheme();

    // A 6-pixel margin on each side. The std::max keeps w and h at zero for bounds under 12
    // pixels, which would otherwise give a negative radius.
    const auto left = (float) x + 6.0f;
    const auto top = (float) y + 6.0f;
    const auto w = (float) std::max (0, width - 12);
    const auto h = (float) std::max (0, height - 12);

    // Taking the shorter side keeps the knob round and centred in a box that isn't square. For
    // example, 60 by 60 bounds give w = h = 48 and radius 24.
    const auto radius = std::min (w, h) * 0.5f;
    const auto cx = left + w * 0.5f;
    const auto cy = top + h * 0.5f;

    // The arcs run half a stroke inside the radius so that their outer edge touches it.
    const auto lineW = radius * theme.arcThickness;
    // With arcThickness 0.16 and radius 24: lineW = 3.84 and arcR = 22.08.
    const auto arcR = radius - 0.5f * lineW;

    // Linear between the two angles: a proportion of 0 gives the start angle, 1 the end angle, and
    // 0.5 the midpoint.
    const auto toAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    const juce::PathStrokeType stroke (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // Twice as wide as the arc, so it spreads half a line past each of the value arc's edges. Its
    // inner edge falls at radius - 1.5 lineW.
    const juce::PathStrokeType glowStroke (2.0f * lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path trackArc;
    trackArc.addCentredArc (cx, cy, arcR, arcR, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (theme.track);
    g.strokePath (trackArc, stroke);

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, arcR, arcR, 0.0f, rotaryStartAngle, toAngle, true);
    g.setColour (theme.accent.withAlpha ((juce::uint8) 0x40));
    // The glow goes first so that the solid arc drawn over it leaves only the glow's rim showing.
    g.strokePath (valueArc, glowStroke);
    g.setColour (theme.accent);
    g.strokePath (valueArc, stroke);

    // The body stays clear of the glow's inner edge (radius - 1.5 lineW) by a thin ring.
    const auto knobR = radius - 1.7f * lineW;
    // With the numbers above, knobR = 24 - 1.7 × 3.84 ≈ 17.47.
    const juce::Rectangle<float> body (cx - knobR, cy - knobR, 2.0f * knobR, 2.0f * knobR);

    g.setColour (theme.knobFace.brighter (0.1f));
    g.fillEllipse (body);
    g.setColour (theme.outline);
    g.drawEllipse (body, 1.0f);

    // Built pointing at 12 o'clock from the origin, then turned with the value and moved to the centre.
    const auto pointerReach = 0.88f * knobR;
    const auto pointerHalfWidth = 0.32f * lineW;

    juce::Path pointer;
    // Covers from -reach to -0.45 reach, so the pointer fills the outer 55% of its reach. A corner
    // radius of half the width rounds both ends fully.
    pointer.addRoundedRectangle (-pointerHalfWidth, -pointerReach, 2.0f * pointerHalfWidth, 0.55f * pointerReach,
                                 pointerHalfWidth, pointerHalfWidth, true, true, true, true);
    // The rotation is applied about the origin before the move to the centre. Otherwise the
    // pointer would swing around the component's corner instead of the knob's centre.
    pointer.applyTransform (juce::AffineTransform::rotation (toAngle).translated (cx, cy));

    g.setColour (theme.accentBright);
    g.fillPath (pointer);
}
} // namespace orv::ui
