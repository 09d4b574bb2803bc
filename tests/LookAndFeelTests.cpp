// The look and feel: the colours it gives the standard controls and how it draws a knob.

#include "support/UiTestSupport.h"
#include "ui/OrvLookAndFeel.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orv::ui;
using orv::test::pixelIs;
using orv::test::theme;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// The framework's default rotary range, which the knobs keep.
constexpr float rotaryStart = 1.2f * pi;
// Angles run clockwise from 12 o'clock, so 1.2π is just left of 6 o'clock and 2.8π (0.8π) just
// right of it. That leaves a 0.4π gap at the bottom and a 1.6π sweep.
constexpr float rotaryEnd = 2.8f * pi;

TEST (LookAndFeel, PointsTheStandardControlsAtThePalette)
{
    OrvLookAndFeel lnf;

    struct Case
    {
        int colourId;
        juce::uint32 argb;
    };

    const Case cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff0c0c0e },
        { juce::Slider::textBoxTextColourId, 0xffeceae6 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Label::textColourId, 0xffeceae6 },
        { juce::ComboBox::backgroundColourId, 0xff0c0c0e },
        { juce::ComboBox::textColourId, 0xffeceae6 },
        { juce::ComboBox::outlineColourId, 0xff34343b },
        { juce::ComboBox::arrowColourId, 0xffe8b24c },
        { juce::PopupMenu::backgroundColourId, 0xff141417 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x40e8b24c },
        { juce::TextButton::buttonColourId, 0xff141417 },
        { juce::TextButton::buttonOnColourId, 0xffe8b24c },
        { juce::TextButton::textColourOffId, 0xffa6988a },
        { juce::TextButton::textColourOnId, 0xff0c0c0e },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.colourId));
        EXPECT_EQ (lnf.findColour (c.colourId).getARGB(), c.argb);
    }

    // Identifiers it does not set keep LookAndFeel_V4's scheme.
    juce::LookAndFeel_V4 base;
    // Each of these ids is compared with a fresh LookAndFeel_V4, so any override of them would
    // show up as a mismatch.
    for (const auto id : { (int) juce::Slider::thumbColourId, (int) juce::PopupMenu::textColourId, (int) juce::TextEditor::backgroundColourId })
        EXPECT_EQ (lnf.findColour (id), base.findColour (id));
}

// drawRotarySlider into a 112 x 112 image (unless a test says otherwise): the knob's square is
// inset by 6, so radius 50 about (56, 56), stroke 8, arcs on radius 46, body radius 36.4.
class RotaryDrawing : public ::testing::Test
{
protected:
    juce::Image draw (float proportion, int width = 112, int height = 112)
    {
        // The third argument clears the image. The fill then gives every pixel that the knob
        // leaves alone the background colour that the probes expect.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (theme().background);
        lnf.drawRotarySlider (g, 0, 0, width, height, proportion, rotaryStart, rotaryEnd, slider);
        return image;
    }

    // Pixel at a clockwise angle from 12 o'clock and a distance from the centre.
    static juce::Point<int> at (float cx, float cy, float angle, float distance)
    {
        // Screen y grows downward, so the cosine is subtracted. floor picks the pixel that
        // contains the point: angle 0 at distance 26 gives (56, 30).
        return { (int) std::floor (cx + distance * std::sin (angle)), (int) std::floor (cy - distance * std::cos (angle)) };
    }

    // The pixel at that angle and distance from the centre of the default 112 x 112 knob.
    static ::testing::AssertionResult pixelAround (const juce::Image& image, float angle, float distance, juce::Colour expected)
    {
        const auto point = at (56.0f, 56.0f, angle, distance);
        return pixelIs (image, point.x, point.y, expected);
    }

    static juce::Colour bodyColour() { return juce::Colour (0xff2e2e32); }
    // The glow as it looks once composited: accent at alpha 0x40 laid over the background.
    static juce::Colour glowOverBackground() { return theme().background.overlaidWith (theme().accent.withAlpha ((juce::uint8) 0x40)); }

    OrvLookAndFeel lnf;
    // A default slider, passed only because drawRotarySlider takes one. The tests below show its
    // state does not affect the drawing.
    juce::Slider slider;
};

TEST_F (RotaryDrawing, HalfwayValueArcCoversTheLeftHalfOfTheTrack)
{
    // Proportion 0.5 puts the pointer at 1.2π + 0.5 × 1.6π = 2π, straight up, so the value arc
    // fills from the start up to 12 o'clock.
    const auto image = draw (0.5f);

    struct Probe
    {
        const char* what;
        float angle;
        float distance;
        juce::Colour expected;
        int tolerance;
    };

    // The glow probe allows 2 levels because blending rounds. Every other probe sits on a flat
    // fill and must match exactly. π lies inside the 0.8π to 1.2π gap.
    const Probe probes[] = {
        { "value arc at 9 o'clock", 1.5f * pi, 46.0f, theme().accent, 0 },
        { "value arc near the start", 1.3f * pi, 46.0f, theme().accent, 0 },
        { "track at 3 o'clock", 0.5f * pi, 46.0f, theme().track, 0 },
        { "track near the end", 0.7f * pi, 46.0f, theme().track, 0 },
        { "glow inside the value arc", 1.5f * pi, 40.0f, glowOverBackground(), 2 },
        { "no glow inside the track", 0.5f * pi, 40.0f, theme().background, 0 },
        { "gap at the bottom", pi, 46.0f, theme().background, 0 },
        { "body below the centre", pi, 20.0f, bodyColour(), 0 },
        { "body at 3 o'clock", 0.5f * pi, 30.0f, bodyColour(), 0 },
        { "pointer straight up", 0.0f, 26.0f, theme().accentBright, 0 },
        { "pointer's far end", 0.0f, 31.0f, theme().accentBright, 0 },
        { "body beyond the pointer's inner end", 0.0f, 8.0f, bodyColour(), 0 },
        { "outside the knob", 0.25f * pi, 55.0f, theme().background, 0 },
    };

    for (const auto& p : probes)
    {
        SCOPED_TRACE (p.what);
        const auto point = at (56.0f, 56.0f, p.angle, p.distance);
        EXPECT_TRUE (pixelIs (image, point.x, point.y, p.expected, p.tolerance));
    }
}

TEST_F (RotaryDrawing, HighestValueFillsTheTrackAndTurnsThePointerToTheEnd)
{
    // At proportion 1 the pointer reaches 2.8π, so 12 o'clock at radius 26 shows body colour
    // instead of the pointer.
    const auto image = draw (1.0f);
    const auto check = [&] (float angle, float distance, juce::Colour expected)
    { return pixelAround (image, angle, distance, expected); };

    EXPECT_TRUE (check (0.5f * pi, 46.0f, theme().accent));
    EXPECT_TRUE (check (0.0f, 46.0f, theme().accent));
    // 0.75π is just short of the end at 0.8π, so it shows the value arc reaches the end of the
    // track.
    EXPECT_TRUE (check (0.75f * pi, 46.0f, theme().accent));
    EXPECT_TRUE (check (rotaryEnd, 26.0f, theme().accentBright));
    EXPECT_TRUE (check (0.0f, 26.0f, bodyColour()));
}

TEST_F (RotaryDrawing, LowestValueLeavesTheTrackUncovered)
{
    // At proportion 0 the value arc has no length and the pointer rests at the start angle 1.2π.
    const auto image = draw (0.0f);
    const auto check = [&] (float angle, float distance, juce::Colour expected)
    { return pixelAround (image, angle, distance, expected); };

    EXPECT_TRUE (check (1.5f * pi, 46.0f, theme().track));
    EXPECT_TRUE (check (0.0f, 46.0f, theme().track));
    EXPECT_TRUE (check (rotaryStart, 26.0f, theme().accentBright));
}

TEST_F (RotaryDrawing, WideAreaDrawsACircleOfTheSmallerSideCentred)
{
    // 200 x 112: radius 50 about (100, 56).
    const auto image = draw (0.5f, 200, 112);

    // Only the smaller side, 112, sets the radius. x 20 and x 180 lie beyond 100 ± 50 and keep the
    // background.
    EXPECT_TRUE (pixelIs (image, 100 - 46, 56, theme().accent));
    EXPECT_TRUE (pixelIs (image, 100 + 45, 56, theme().track));
    EXPECT_TRUE (pixelIs (image, 100, 80, bodyColour()));
    EXPECT_TRUE (pixelIs (image, 20, 56, theme().background));
    EXPECT_TRUE (pixelIs (image, 180, 56, theme().background));
}

TEST_F (RotaryDrawing, AreaOfTwelvePixelsOrLessHasNoArcsBodyOrPointer)
{
    for (const auto size : { 12, 8 })
    {
        SCOPED_TRACE (size);
        const auto image = draw (0.7f, size, size);
        // A tolerance of 8 per channel also catches faint anti-aliased traces of any palette
        // colour.
        const auto paletteColours = { theme().accent, theme().track, theme().accentBright, bodyColour() };

        const auto coloured = orv::test::countPixels (image, image.getBounds(), [&] (juce::Colour c)
        {
            for (auto p : paletteColours)
                if (orv::test::channelsNear (c, p, 8))
                    return true;
            return false;
        });

        EXPECT_EQ (coloured, 0);
    }
}

TEST_F (RotaryDrawing, SliderStateDoesNotChangeTheDrawing)
{
    // With no text box, the rotary area is the whole 112 square, matching the geometry the other
    // tests use.
    juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    rotary.setLookAndFeel (&lnf);
    // Proportion 0.3 puts the end of the value arc at 1.2π + 0.3 × 1.6π = 1.68π.
    rotary.setRange (0.0, 1.0);
    rotary.setValue (0.3);
    rotary.setBounds (0, 0, 112, 112);

    const auto render = [&]
    {
        juce::Image image (juce::Image::ARGB, 112, 112, true);
        juce::Graphics g (image);
        g.fillAll (theme().background);
        rotary.paintEntireComponent (g, true);
        return image;
    };

    // Colours the look and feel must ignore.
    rotary.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    rotary.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::blue);

    const auto enabled = render();
    rotary.setEnabled (false);
    const auto disabled = render();
    rotary.setLookAndFeel (nullptr);

    // Pixels are counted one by one, so a single changed pixel fails the test.
    int mismatches = 0;
    for (int y = 0; y < 112; ++y)
        for (int x = 0; x < 112; ++x)
            if (enabled.getPixelAt (x, y) != disabled.getPixelAt (x, y))
                ++mismatches;

    EXPECT_EQ (mismatches, 0);
    // The point (10, 70) lies 46 left of and 14 below the centre. That is about 1.41π at distance
    // 48.1, inside the stroke from 42 to 50 and before the arc's end at 1.68π.
    EXPECT_TRUE (pixelIs (enabled, 56 - 46, 70, theme().accent)); // value 0.3 passes 9 o'clock
}
} // namespace
