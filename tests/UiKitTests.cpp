// The interface kit on its own: theme record and fonts, look and feel (colour table and knob
// drawing), the captioned knob and the level meter.

#include "PluginProcessor.h"
#include "UiTestSupport.h"
#include "ui/LabeledKnob.h"
#include "ui/MeterComponent.h"
#include "ui/OrvLookAndFeel.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace ids = Params::ids;

using namespace orv::ui;
using orv::test::colourNear;
using orv::test::pixelIs;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// The framework's default rotary range, which the knobs keep.
constexpr float rotaryStart = 1.2f * pi;
// The rotary arc runs clockwise from 1.2 pi to 2.8 pi, a sweep of 1.6 pi, leaving a 0.4 pi gap
// centred on 6 o'clock.
constexpr float rotaryEnd = 2.8f * pi;

// Read-only access to the shared record that the components draw from.
const Theme& theme() { return mutableTheme(); }

//==============================================================================
struct ColourField
{
    const char* name;
    juce::Colour Theme::*field;
    juce::uint32 argb;
};

// Same values as the theme test, checked here again next to the kit that uses them.
const ColourField colourFields[] = {
    { "background", &Theme::background, 0xff0c0c0e },
    { "panel", &Theme::panel, 0xff141417 },
    { "knobFace", &Theme::knobFace, 0xff1a1a1e },
    { "track", &Theme::track, 0xff26262b },
    { "outline", &Theme::outline, 0xff34343b },
    { "accent", &Theme::accent, 0xffe8b24c },
    { "accentBright", &Theme::accentBright, 0xfff3d38a },
    { "accentDeep", &Theme::accentDeep, 0xffc9922f },
    { "brick", &Theme::brick, 0xff8a2f1c },
    { "teal", &Theme::teal, 0xff37b9a8 },
    { "tealBright", &Theme::tealBright, 0xff7fe6d6 },
    { "text", &Theme::text, 0xffeceae6 },
    { "textDim", &Theme::textDim, 0xffa6988a },
    { "textMuted", &Theme::textMuted, 0xff6f6357 },
    { "hot", &Theme::hot, 0xffff5c4d },
    { "green", &Theme::green, 0xff8fcb6e },
};

struct NumberField
{
    const char* name;
    float Theme::*field;
    float value;
};

// All eight floats of the record, spare metrics included.
const NumberField numberFields[] = {
    { "spareMetric1", &Theme::spareMetric1, 12.0f },
    { "arcThickness", &Theme::arcThickness, 0.16f },
    { "spareMetric2", &Theme::spareMetric2, 6.0f },
    { "fontTitle", &Theme::fontTitle, 22.0f },
    { "spareMetric3", &Theme::spareMetric3, 15.0f },
    { "fontLabel", &Theme::fontLabel, 12.0f },
    { "spareMetric4", &Theme::spareMetric4, 11.0f },
    { "fontSmall", &Theme::fontSmall, 10.0f },
};

TEST (Theme, ObsidianAndTheSharedRecordHoldThePalette)
{
    // A copy of the theme, compared with the shared record value by value below.
    const auto obsidian = obsidianTheme();

    for (const auto& c : colourFields)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ ((obsidian.*c.field).getARGB(), c.argb);
        EXPECT_EQ ((theme().*c.field).getARGB(), c.argb);
    }

    for (const auto& n : numberFields)
    {
        SCOPED_TRACE (n.name);
        EXPECT_FLOAT_EQ (obsidian.*n.field, n.value);
        EXPECT_FLOAT_EQ (theme().*n.field, n.value);
    }

    const auto accent = obsidian.accent;
    EXPECT_EQ (accent.getRed(), 0xe8);
    EXPECT_EQ (accent.getGreen(), 0xb2);
    EXPECT_EQ (accent.getBlue(), 0x4c);
    EXPECT_EQ (accent.getAlpha(), 0xff);
}

TEST (Theme, RecordLayoutIsSixteenColoursThenEightNumbers)
{
    // No members besides the sixteen colours and eight floats, and no padding between them.
    EXPECT_EQ (sizeof (Theme), 16 * sizeof (juce::Colour) + 8 * sizeof (float));
    EXPECT_EQ (offsetof (Theme, green), 15 * sizeof (juce::Colour));
    EXPECT_EQ (offsetof (Theme, spareMetric1), 16 * sizeof (juce::Colour));
    EXPECT_EQ (offsetof (Theme, fontSmall), 16 * sizeof (juce::Colour) + 7 * sizeof (float));
}

TEST (Theme, EveryCallerSharesOneRecord)
{
    // Both calls must return the address of the same record.
    EXPECT_EQ (&mutableTheme(), &mutableTheme());
}

TEST (Fonts, MonoFontAsksForTheDefaultMonospacedFaceByStyleName)
{
    const auto font = monoFont (11.0f, true);

    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    // The style name, not only the bold flag, must be "Bold".
    EXPECT_EQ (font.getTypefaceStyle(), "Bold");
    EXPECT_TRUE (font.isBold());
    EXPECT_FLOAT_EQ (font.getHeight(), 11.0f);
    EXPECT_GT (juce::GlyphArrangement::getStringWidth (font, "ORV"), 0.0f);
}

TEST (Fonts, SansFontIsTheDefaultFaceAtTheGivenHeight)
{
    struct Case
    {
        float height;
        bool bold;
    };

    // Both weights must come back non-italic at exactly the requested height.
    for (const auto c : { Case { 11.0f, false }, Case { 22.0f, true } })
    {
        SCOPED_TRACE (juce::String (c.height) + (c.bold ? " bold" : " plain"));
        const auto font = sansFont (c.height, c.bold);

        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_EQ (font.isBold(), c.bold);
        EXPECT_FALSE (font.isItalic());
        EXPECT_FLOAT_EQ (font.getHeight(), c.height);
        EXPECT_GT (juce::GlyphArrangement::getStringWidth (font, "DELAY"), 0.0f);
    }
}

//==============================================================================
TEST (LookAndFeel, PointsTheStandardControlsAtThePalette)
{
    OrvLookAndFeel lnf;

    struct Case
    {
        int colourId;
        juce::uint32 argb;
    };

    // Expected values are the palette's ARGB numbers. The popup highlight is the accent with alpha
    // 0x40, and the text-box outline is fully transparent.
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
    // Three identifiers it is not expected to touch must match a plain LookAndFeel_V4, so setting
    // the palette must not replace the whole colour scheme.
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
        // The image is cleared, then filled with the theme background, so every pixel the look and
        // feel leaves alone reads as background.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (theme().background);
        // The slider area is the whole image from (0, 0); proportion alone sets the value, and the
        // fixture's slider is passed only because the call needs one.
        lnf.drawRotarySlider (g, 0, 0, width, height, proportion, rotaryStart, rotaryEnd, slider);
        return image;
    }

    // Pixel at a clockwise angle from 12 o'clock and a distance from the centre.
    static juce::Point<int> at (float cx, float cy, float angle, float distance)
    {
        // x uses sin and y uses minus cos because screen y grows downwards. Angle 0 at distance 26
        // from (56, 56) gives (56, 30); floor picks the pixel that contains the point.
        return { (int) std::floor (cx + distance * std::sin (angle)), (int) std::floor (cy - distance * std::cos (angle)) };
    }

    // The pixel at that angle and distance from the centre of the default 112 x 112 knob.
    static ::testing::AssertionResult pixelAround (const juce::Image& image, float angle, float distance, juce::Colour expected)
    {
        const auto point = at (56.0f, 56.0f, angle, distance);
        return pixelIs (image, point.x, point.y, expected);
    }

    // A literal colour that is not in the palette, also checked by the knob test further down.
    static juce::Colour bodyColour() { return juce::Colour (0xff2e2e32); }
    // The accent at alpha 0x40 composited over the background: the colour expected just inside the
    // value arc.
    static juce::Colour glowOverBackground() { return theme().background.overlaidWith (theme().accent.withAlpha ((juce::uint8) 0x40)); }

    OrvLookAndFeel lnf;
    juce::Slider slider;
};

TEST_F (RotaryDrawing, HalfwayValueArcCoversTheLeftHalfOfTheTrack)
{
    const auto image = draw (0.5f);

    struct Probe
    {
        const char* what;
        float angle;
        float distance;
        juce::Colour expected;
        int tolerance;
    };

    // At 0.5 the value arc ends at 1.2 pi + 0.5 x 1.6 pi = 2.0 pi, which is 12 o'clock. So 1.3 pi
    // and 1.5 pi are accent, while 0.5 pi and 0.7 pi still show the track. Distance 40 lies
    // between the 36.4 body and the arcs at 46, where only glow or background can appear; 55 lies
    // outside the radius of 50.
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
        // Only the glow, a blend, gets a tolerance.
        EXPECT_TRUE (pixelIs (image, point.x, point.y, p.expected, p.tolerance));
    }
}

TEST_F (RotaryDrawing, HighestValueFillsTheTrackAndTurnsThePointerToTheEnd)
{
    const auto image = draw (1.0f);
    const auto check = [&] (float angle, float distance, juce::Colour expected)
    { return pixelAround (image, angle, distance, expected); };

    // At 1.0 the arc reaches 2.8 pi, so 0.5 pi, 0 and 0.75 pi all lie on it; the pointer has left
    // 12 o'clock, where distance 26 now shows only body.
    EXPECT_TRUE (check (0.5f * pi, 46.0f, theme().accent));
    EXPECT_TRUE (check (0.0f, 46.0f, theme().accent));
    EXPECT_TRUE (check (0.75f * pi, 46.0f, theme().accent));
    EXPECT_TRUE (check (rotaryEnd, 26.0f, theme().accentBright));
    EXPECT_TRUE (check (0.0f, 26.0f, bodyColour()));
}

TEST_F (RotaryDrawing, LowestValueLeavesTheTrackUncovered)
{
    const auto image = draw (0.0f);
    const auto check = [&] (float angle, float distance, juce::Colour expected)
    { return pixelAround (image, angle, distance, expected); };

    // At 0.0 the pointer rests at rotaryStart, and the track shows even at 9 o'clock.
    EXPECT_TRUE (check (1.5f * pi, 46.0f, theme().track));
    EXPECT_TRUE (check (0.0f, 46.0f, theme().track));
    EXPECT_TRUE (check (rotaryStart, 26.0f, theme().accentBright));
}

TEST_F (RotaryDrawing, WideAreaDrawsACircleOfTheSmallerSideCentred)
{
    // 200 x 112: radius 50 about (100, 56).
    const auto image = draw (0.5f, 200, 112);

    // x 54 lies at 9 o'clock on the arc, in the value part at 0.5; x 20 and 180 are 80 pixels from
    // the centre, beyond the radius of 50.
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
        // A pixel within 8 of any of these counts as drawn; at 12 and 8 pixels none may appear.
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
    // A real slider painted through the component path; its value 0.3 takes the place of the
    // proportion argument.
    juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    rotary.setLookAndFeel (&lnf);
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
    // The same slider is rendered enabled and then disabled; every pixel must match.
    rotary.setEnabled (false);
    const auto disabled = render();
    // Clears the slider's pointer to the fixture's look and feel before the local slider is
    // destroyed.
    rotary.setLookAndFeel (nullptr);

    int mismatches = 0;
    for (int y = 0; y < 112; ++y)
        for (int x = 0; x < 112; ++x)
            if (enabled.getPixelAt (x, y) != disabled.getPixelAt (x, y))
                ++mismatches;

    EXPECT_EQ (mismatches, 0);
    // At 0.3 the arc ends at 1.2 pi + 0.48 pi = 1.68 pi.
    EXPECT_TRUE (pixelIs (enabled, 56 - 46, 70, theme().accent)); // value 0.3 passes 9 o'clock
}

//==============================================================================
// A knob bound to "width" (0 to 200 %, linear), so the value 100 is the middle of the arc.
class KnobTest : public ::testing::Test
{
protected:
    // Dereferences the result without a check, so only ids the processor has may be passed.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }
    // Reads the value in plain units, not the 0 to 1 form.
    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    void setParameter (const char* id, float value)
    {
        auto& p = parameter (id);
        // setValueNotifyingHost expects a normalised value; for width, 150 on 0 to 200 becomes
        // 0.75.
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    DelayProcessor processor;
    OrvLookAndFeel lnf;
    // Declared after processor, so the apvts it attaches to already exists; members are
    // initialised in declaration order.
    LabeledKnob knob { processor.apvts, ids::width, "WIDTH" };
};

TEST_F (KnobTest, CaptionTakesTheTopSixteenPixelsAndTheSliderTheRest)
{
    struct Case
    {
        int height;
        juce::Rectangle<int> label;
        juce::Rectangle<int> slider;
    };

    // The caption takes min (16, height) and the slider the rest: 290 gives 16 and 274, 17 gives
    // 16 and 1, 10 gives 10 and 0. Bounds are relative to the knob, so the 40, 30 offset never
    // appears.
    const Case cases[] = {
        { 290, { 0, 0, 116, 16 }, { 0, 16, 116, 274 } },
        { 17, { 0, 0, 116, 16 }, { 0, 16, 116, 1 } },
        { 16, { 0, 0, 116, 16 }, { 0, 16, 116, 0 } },
        { 10, { 0, 0, 116, 10 }, { 0, 10, 116, 0 } },
        { 0, { 0, 0, 116, 0 }, { 0, 0, 116, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        knob.setBounds (40, 30, 116, c.height);
        EXPECT_EQ (knob.getLabel().getBounds(), c.label);
        EXPECT_EQ (knob.getSlider().getBounds(), c.slider);
    }
}

TEST_F (KnobTest, CaptionIsShownAsGivenInTheMonospacedBoldLabelFont)
{
    // A second knob on another parameter, showing that the caption text is kept exactly as given.
    LabeledKnob feedback { processor.apvts, ids::feedback, "FEEDBACK" };

    const auto checkCaption = [] (LabeledKnob& k, const juce::String& text)
    {
        auto& label = k.getLabel();
        EXPECT_EQ (label.getText(), text);
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (label.getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_EQ (label.getFont().getTypefaceStyle(), "Bold");
        // 12 is the theme's fontLabel; the colour is textDim.
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);
        EXPECT_EQ (label.findColour (juce::Label::textColourId), theme().textDim);
    };

    checkCaption (feedback, "FEEDBACK");

    // A look and feel with its own label colours must not take the caption's style away.
    juce::LookAndFeel_V4 other;
    other.setColour (juce::Label::textColourId, juce::Colours::red);
    other.setDefaultSansSerifTypefaceName ("DejaVu Serif");

    juce::Component parent;
    // The knob inherits whatever look and feel the parent is given. After each switch the caption
    // must keep its font and colour, so they must not depend on the inherited look and feel.
    parent.addAndMakeVisible (feedback);

    for (auto* newLookAndFeel : { (juce::LookAndFeel*) &other, (juce::LookAndFeel*) &lnf })
    {
        parent.setLookAndFeel (newLookAndFeel);
        checkCaption (feedback, "FEEDBACK");
    }

    // Undone before the locals go out of scope, so nothing keeps pointing at other or lnf.
    parent.setLookAndFeel (nullptr);
    parent.removeAllChildren();
}

TEST_F (KnobTest, SliderFollowsTheParameterBothWays)
{
    auto& slider = knob.getSlider();

    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (slider.getTextBoxWidth(), 72);
    EXPECT_EQ (slider.getTextBoxHeight(), 16);
    EXPECT_TRUE (slider.isTextBoxEditable());

    // Range and starting value come from the parameter: 0 to 200, starting at the default of 100,
    // with values shown with a % sign.
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 200.0);
    EXPECT_DOUBLE_EQ (slider.getValue(), 100.0);
    EXPECT_EQ (slider.getTextFromValue (150.0), "150%");

    setParameter (ids::width, 150.0f);
    // Checked straight after the parameter change, so the change must reach the slider
    // synchronously.
    EXPECT_DOUBLE_EQ (slider.getValue(), 150.0);

    // sendNotificationSync makes the attachment write the parameter before the next line reads it.
    slider.setValue (40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (raw (ids::width), 40.0f);

    // What typing into the value box goes through.
    slider.setValue (slider.getValueFromText ("125"), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (raw (ids::width), 125.0f);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "125%");
}

// Debug builds of JUCE assert when an attachment names no parameter; the knob must still work.
TEST_F (KnobTest, UnknownParameterLeavesEveryParameterAlone)
{
    LabeledKnob orphan { processor.apvts, "nope", "NOPE" };

    // Every parameter's normalised value is recorded, the orphan's slider is moved to both ends,
    // and nothing may have changed.
    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back (p->getValue());

    orphan.getSlider().setValue (orphan.getSlider().getMaximum(), juce::sendNotificationSync);
    orphan.getSlider().setValue (orphan.getSlider().getMinimum(), juce::sendNotificationSync);

    std::vector<float> after;
    for (auto* p : processor.getParameters())
        after.push_back (p->getValue());

    EXPECT_EQ (before, after);
}

TEST_F (KnobTest, DrawsItsArcThroughTheInheritedLookAndFeel)
{
    // 112 x 144: caption 16, rotary area 112 x 112, value box 16. Knob centre (56, 72).
    knob.setLookAndFeel (&lnf);
    // Set on the knob itself; its caption and slider inherit it.
    knob.setBounds (0, 0, 112, 144);

    juce::Image image (juce::Image::ARGB, 112, 144, true);
    {
        juce::Graphics g (image);
        g.fillAll (theme().background);
        knob.paintEntireComponent (g, true);
    }
    knob.setLookAndFeel (nullptr);

    // (10, 72) is the 9 o'clock point of the arc, accent because width sits at its default 100,
    // the middle of the range; (56, 92) lies in the body.
    EXPECT_TRUE (pixelIs (image, 56 - 46, 72, theme().accent));
    EXPECT_TRUE (pixelIs (image, 56 + 45, 72, theme().track));
    EXPECT_TRUE (pixelIs (image, 56, 72 + 20, juce::Colour (0xff2e2e32)));

    // The caption strip holds text in textDim.
    const auto captionPixels = orv::test::countPixels (image, { 0, 0, 112, 16 }, [] (juce::Colour c)
    {
        // A tolerance of 12 lets anti-aliased text pixels count; more than 5 such pixels in the
        // top 16 rows means text was drawn there.
        return orv::test::channelsNear (c, theme().textDim, 12);
    });
    EXPECT_GT (captionPixels, 5);
}

//==============================================================================
// Peak for a shown level: level = (20 log10 v + 60) / 60.
float peakFor (float shownLevel) { return std::pow (10.0f, (shownLevel * 60.0f - 60.0f) / 20.0f); }

class MeterTest : public ::testing::Test
{
protected:
    float tickWith (MeterComponent& meter, float input, float output)
    {
        levels.input.store (input);
        levels.output.store (output);
        // Calls the timer callback directly instead of waiting, so each call is exactly one tick;
        // returns the level the meter now shows.
        meter.timerCallback();
        return meter.getDisplayLevel();
    }

    // Drives only the input field; the output stays at 0.
    float tick (float peak) { return tickWith (inMeter, peak, 0.0f); }

    juce::Image render (MeterComponent& meter, int width = 24, int height = 282)
    {
        meter.setBounds (0, 0, width, height);
        return orv::test::snapshot (meter);
    }

    // Shared by both meters; the constructor's second argument selects the field, 0 for input and
    // 1 for output, as EachMeterReadsItsOwnField checks.
    MeterLevels levels;
    MeterComponent inMeter { &levels, 0, "IN" };
    MeterComponent outMeter { &levels, 1, "OUT" };
};

TEST_F (MeterTest, StartsEmptyAndRunsItsTimer)
{
    EXPECT_FLOAT_EQ (inMeter.getDisplayLevel(), 0.0f);
    EXPECT_TRUE (inMeter.isTimerRunning());
    // 33 ms is about 30 ticks a second, the rate behind the 1.65 s for 50 ticks in the repaint
    // test.
    EXPECT_EQ (inMeter.getTimerInterval(), 33);
}

TEST_F (MeterTest, PeaksMapOntoSixtyDecibels)
{
    struct Case
    {
        const char* what;
        float peak;
        float shown;
    };

    // shown = (20 log10 peak + 60) / 60, kept within 0 to 1. A peak of 0.5 gives (-6.0206 + 60) /
    // 60 = 0.89966, 0.1 gives 40 / 60, and 0.001 gives 0. Infinity shows 1, while NaN and negative
    // peaks show 0.
    const Case cases[] = {
        { "full scale", 1.0f, 1.0f },
        { "over full scale", 4.0f, 1.0f },
        { "infinite", std::numeric_limits<float>::infinity(), 1.0f },
        { "-6 dB", 0.5f, 0.8996566f },
        { "-20 dB", 0.1f, 0.6666667f },
        { "-60 dB", 0.001f, 0.0f },
        { "below -60 dB", 0.0001f, 0.0f },
        { "silence", 0.0f, 0.0f },
        { "negative", -0.5f, 0.0f },
        { "not a number", std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh meter for each case, so the previous case's fall does not carry over.
        MeterComponent meter { &levels, 0, "IN" };
        EXPECT_NEAR (tickWith (meter, c.peak, 0.0f), c.shown, 1.0e-5f);
    }
}

TEST_F (MeterTest, EachMeterReadsItsOwnField)
{
    EXPECT_FLOAT_EQ (tickWith (inMeter, 1.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (tickWith (outMeter, 1.0f, 0.0f), 0.0f);

    // Fresh meters for the swapped levels; a meter already showing 1 would only fall by a fifth.
    MeterComponent in2 { &levels, 0, "IN" }, out2 { &levels, 1, "OUT" };
    EXPECT_FLOAT_EQ (tickWith (in2, 0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ (tickWith (out2, 0.0f, 1.0f), 1.0f);
}

TEST_F (MeterTest, RisesAtOnceAndFallsByAFifthOfTheGap)
{
    // From an empty meter the first tick jumps straight to the mapped level.
    EXPECT_NEAR (tick (0.1f), 0.6666667f, 1.0e-5f);
    EXPECT_FLOAT_EQ (tick (1.0f), 1.0f);

    // Towards a lower, non-zero level: one fifth of the gap per tick.
    EXPECT_NEAR (tick (peakFor (0.5f)), 0.9f, 1.0e-5f);
    // From 1.0 the gap to 0.5 is 0.5, and a fifth of it gives 0.9; the next gap is 0.4, giving 0.9
    // - 0.08 = 0.82.
    EXPECT_NEAR (tick (peakFor (0.5f)), 0.82f, 1.0e-5f);

    // A new peak above the shown level shows on the next tick, without smoothing.
    EXPECT_NEAR (tick (peakFor (0.95f)), 0.95f, 1.0e-5f);
}

TEST_F (MeterTest, SilenceDecaysByPointEightPerTick)
{
    tick (1.0f);

    int firstTickBelowATenth = 0;
    for (int n = 1; n <= 20; ++n)
    {
        const auto shown = tick (0.0f);
        // With a target of 0, a fifth of the gap is a fifth of the level, so after n ticks the
        // meter shows 0.8^n. 0.8^10 is 0.107 and 0.8^11 is 0.086, so tick 11 is the first below a
        // tenth.
        EXPECT_NEAR (shown, std::pow (0.8f, (float) n), 1.0e-5f) << "tick " << n;

        if (firstTickBelowATenth == 0 && shown < 0.1f)
            firstTickBelowATenth = n;
    }

    EXPECT_EQ (firstTickBelowATenth, 11);
}

TEST_F (MeterTest, EmptyMeterShowsOnlyTheTroughAndCaption)
{
    // 24 x 282: bar area 267 high, trough (2, 2, 20, 263).
    const auto image = render (inMeter);

    // Rows 20 and 262 lie inside the trough's top and bottom, and columns 3 and 20 inside its left
    // and right edges.
    EXPECT_TRUE (pixelIs (image, 12, 20, theme().track));
    EXPECT_TRUE (pixelIs (image, 12, 262, theme().track));
    EXPECT_TRUE (pixelIs (image, 3, 133, theme().track));
    EXPECT_TRUE (pixelIs (image, 20, 133, theme().track));

    // No background of its own: outside the trough the image stays transparent.
    EXPECT_EQ (image.getPixelAt (0, 133).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (23, 133).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (12, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (12, 266).getAlpha(), 0);

    // The caption is drawn (fonts work) in textMuted, inside the bottom 15 pixels only.
    const auto captionPixels = orv::test::countPixels (image, { 0, 267, 24, 15 }, [] (juce::Colour c)
    {
        // Only solid pixels count: alpha above 0x80, and within 2 of textMuted once made opaque.
        return c.getAlpha() > 0x80 && orv::test::channelsNear (c.withAlpha ((juce::uint8) 0xff), theme().textMuted, 2);
    });
    EXPECT_GT (captionPixels, 5);
}

TEST_F (MeterTest, BarRisesFromTheTroughBottomInTheSourceColour)
{
    struct Case
    {
        MeterComponent* meter;
        juce::Colour colour;
    };

    // At 0.5 the bar covers the lower half of the trough: 133.5 to 265.
    for (const auto& c : { Case { &inMeter, theme().teal }, Case { &outMeter, theme().accent } })
    {
        // Both fields are set, so either meter shows 0.5.
        tickWith (*c.meter, peakFor (0.5f), peakFor (0.5f));
        const auto image = render (*c.meter);

        // The top edge lies at 265 - 263 x 0.5 = 133.5. Rows 140, 200 and 260 are below it and
        // rows 127 and 60 above it, clear of the half-covered row 133; input draws in teal and
        // output in accent.
        EXPECT_TRUE (pixelIs (image, 12, 200, c.colour));
        EXPECT_TRUE (pixelIs (image, 12, 260, c.colour));
        EXPECT_TRUE (pixelIs (image, 12, 140, c.colour));
        EXPECT_TRUE (pixelIs (image, 12, 127, theme().track));
        EXPECT_TRUE (pixelIs (image, 12, 60, theme().track));
    }
}

TEST_F (MeterTest, BarTurnsHotOnlyAboveZeroPointNineTwo)
{
    // The smallest peak that shows exactly 0.92.
    auto peak = peakFor (0.92f);
    // peakFor (0.92) can land one float step away, so the peak is moved one representable float at
    // a time towards 0.92, up to 200 times, until a fresh meter shows exactly 0.92.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        MeterComponent probe { &levels, 0, "IN" };
        const auto shown = tickWith (probe, peak, 0.0f);
        if (shown == 0.92f)
            break;
        peak = std::nextafter (peak, shown < 0.92f ? 1.0f : 0.0f);
    }

    {
        MeterComponent probe { &levels, 0, "IN" };
        // Fails here if no peak showing exactly 0.92 was found.
        ASSERT_EQ (tickWith (probe, peak, 0.0f), 0.92f);
    }

    struct Case
    {
        const char* what;
        float peak;
        juce::Colour inColour, outColour;
    };

    // At exactly 0.92 both meters keep their source colours; from 0.93 up, both turn hot.
    const Case cases[] = {
        { "exactly 0.92", peak, theme().teal, theme().accent },
        { "0.93", peakFor (0.93f), theme().hot, theme().hot },
        { "full scale", 1.0f, theme().hot, theme().hot },
        { "over full scale", 3.0f, theme().hot, theme().hot },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MeterComponent in { &levels, 0, "IN" }, out { &levels, 1, "OUT" };
        tickWith (in, c.peak, c.peak);
        tickWith (out, c.peak, c.peak);

        // At 0.92 the top edge is 265 - 241.96 = 23.04, so rows 150 and 30 lie inside the bar in
        // every case.
        EXPECT_TRUE (pixelIs (render (in), 12, 150, c.inColour));
        EXPECT_TRUE (pixelIs (render (out), 12, 150, c.outColour));
        EXPECT_TRUE (pixelIs (render (in), 12, 30, c.inColour));
    }
}

TEST_F (MeterTest, TinyMetersShowNoTrough)
{
    struct Case
    {
        int width, height;
    };

    // At full scale the bar would be hot, so hot counts alongside the track.
    tick (1.0f);

    // At these sizes the 15-pixel caption and the trough's margins leave no room for a trough or a
    // bar.
    for (const auto c : { Case { 24, 15 }, Case { 24, 10 }, Case { 4, 100 }, Case { 3, 100 } })
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        const auto image = render (inMeter, c.width, c.height);

        const auto troughOrBar = orv::test::countPixels (image, image.getBounds(), [] (juce::Colour p)
        {
            return orv::test::channelsNear (p, theme().track, 2) || orv::test::channelsNear (p, theme().hot, 2);
        });
        EXPECT_EQ (troughOrBar, 0);
    }
}

//==============================================================================
// Repainting: the bar is redrawn only when it looks different, and then only where it differs.
// In a 24 x 282 meter the bar area above the caption is (0, 0, 24, 267), the trough inside it
// (2, 2, 20, 263), and the bar's top edge lies at 265 - 263 x level.
float levelForTop (float top) { return (265.0f - top) / 263.0f; }
// The meter above its 15-pixel caption, which repaints must never reach beyond.
const juce::Rectangle<int> barArea24x282 { 0, 0, 24, 267 };

class MeterRepaintTest : public MeterTest
{
protected:
    void SetUp() override
    {
        // Bounds are set before recording, so the resize does not count as a requested repaint.
        inMeter.setBounds (0, 0, 24, 282);
        repaints = &orv::test::recordRepaints (inMeter);
    }

    // Ticks and says whether the meter asked for a repaint.
    bool tickRepaints (float peak)
    {
        // Cleared first, so only this tick's requests count.
        repaints->areas.clear();
        tick (peak);
        return ! repaints->areas.empty();
    }

    // Uses the same geometry as the comment above, for the level the meter shows now.
    static float barTop (const MeterComponent& meter) { return 265.0f - 263.0f * meter.getDisplayLevel(); }

    orv::test::RepaintRecorder* repaints = nullptr;
};

TEST_F (MeterRepaintTest, RepaintsNothingWhileTheBarLooksTheSame)
{
    // The first tick after a resize redraws the trough once.
    EXPECT_TRUE (tickRepaints (peakFor (levelForTop (130.1f))));

    // The same peak leaves the shown level unchanged, so none of the 60 ticks may ask for a
    // repaint.
    for (int i = 0; i < 60; ++i)
        EXPECT_FALSE (tickRepaints (peakFor (levelForTop (130.1f)))) << "tick " << i;

    // The level moves, the top edge stays nearest the same pixel row boundary: nothing to draw.
    const auto shown = inMeter.getDisplayLevel();
    // The edge rises from 130.1 to 129.8, and both are nearest the boundary at row 130, so nothing
    // is repainted.
    EXPECT_FALSE (tickRepaints (peakFor (levelForTop (129.8f))));
    EXPECT_GT (inMeter.getDisplayLevel(), shown);
    EXPECT_FALSE (tickRepaints (peakFor (levelForTop (130.3f)))); // falls a fifth of 0.5 px
    // Yet the shown level has fallen, so smoothing goes on even when nothing is repainted.
    EXPECT_LT (inMeter.getDisplayLevel(), levelForTop (129.8f));
}

TEST_F (MeterRepaintTest, RepaintsTheRowsBetweenTheOldAndTheNewTopEdge)
{
    tick (peakFor (levelForTop (130.1f)));

    // A rise: the rows from the new top edge down to the old one and its rounded corners.
    ASSERT_TRUE (tickRepaints (peakFor (levelForTop (100.4f))));
    ASSERT_EQ (repaints->areas.size(), 1u);
    auto area = repaints->areas.front();
    EXPECT_TRUE (barArea24x282.contains (area)) << area.toString();
    EXPECT_EQ (area.getX(), 0);
    EXPECT_EQ (area.getWidth(), 24);
    EXPECT_LE (area.getY(), 100);
    EXPECT_GE (area.getBottom(), 134);
    EXPECT_LT (area.getHeight(), 45);

    // A fall towards silence: the rows the edge crossed, and the caption is left alone.
    const auto from = barTop (inMeter);
    ASSERT_TRUE (tickRepaints (0.0f));
    ASSERT_EQ (repaints->areas.size(), 1u);
    area = repaints->areas.front();
    EXPECT_TRUE (barArea24x282.contains (area)) << area.toString();
    EXPECT_LE ((float) area.getY(), from);
    // At least 3 rows below the new edge, to cover the rounded corners.
    EXPECT_GE ((float) area.getBottom(), barTop (inMeter) + 3.0f);
}

TEST_F (MeterRepaintTest, RepaintsTheWholeBarAreaWhenTheBarChangesColour)
{
    // 0.9 is below the hot threshold and 0.95 above it, so the change of colour repaints the whole
    // bar area.
    tick (peakFor (0.9f));

    ASSERT_TRUE (tickRepaints (peakFor (0.95f)));
    ASSERT_EQ (repaints->areas.size(), 1u);
    EXPECT_EQ (repaints->areas.front(), barArea24x282);

    ASSERT_TRUE (tickRepaints (peakFor (0.9f))); // falls to 0.94: still hot, the edge moves
    EXPECT_LT (repaints->areas.front().getHeight(), 20);

    // Falls towards 0.5 until the level is no longer above 0.92; the last tick's single area must
    // again be the whole bar area as the colour changes back.
    while (inMeter.getDisplayLevel() > 0.92f)
        tickRepaints (peakFor (0.5f));
    EXPECT_EQ (repaints->areas.back(), barArea24x282);
}

TEST_F (MeterRepaintTest, SilenceStopsRepaintingOnceTheBarIsGone)
{
    tick (1.0f);

    int lastRepaint = 0;
    // -1 marks that no repaint has been seen yet.
    float heightAtLastRepaint = -1.0f;
    for (int n = 1; n <= 600; ++n)
    {
        if (tickRepaints (0.0f))
        {
            lastRepaint = n;
            heightAtLastRepaint = 265.0f - barTop (inMeter);
        }
    }

    // The bar falls by a fifth a tick and is drawn until it is less than 1/256 of a pixel high:
    // 263 x 0.8^n < 1/256 from the 50th tick on, 1.65 s after the signal stopped.
    EXPECT_GE (lastRepaint, 45);
    // Allows a few ticks either side of the computed 50th.
    EXPECT_LE (lastRepaint, 55);
    EXPECT_GE (heightAtLastRepaint, 0.0f);
    EXPECT_LT (heightAtLastRepaint, 1.0f / 256.0f);
}

TEST_F (MeterRepaintTest, MeasuresTheBarInDevicePixels)
{
    // Shown twice as large (as a host at 200 % shows the editor), a move of 0.4 px crosses a
    // device pixel row boundary that it does not cross at 100 %.
    MeterComponent scaled { &levels, 0, "IN" };
    scaled.setBounds (0, 0, 24, 282);
    // A scale of 2, as at 200 %: the edge moves from 260.2 to 259.4 device rows, crossing from
    // nearest row 260 to nearest row 259, while at 100 % 130.1 and 129.7 both stay nearest 130.
    scaled.setTransform (juce::AffineTransform::scale (2.0f));
    auto& scaledRepaints = orv::test::recordRepaints (scaled);

    tick (peakFor (levelForTop (130.1f)));
    tickWith (scaled, peakFor (levelForTop (130.1f)), 0.0f);
    scaledRepaints.areas.clear();

    EXPECT_FALSE (tickRepaints (peakFor (levelForTop (129.7f))));
    tickWith (scaled, peakFor (levelForTop (129.7f)), 0.0f);
    EXPECT_EQ (scaledRepaints.areas.size(), 1u);
}

TEST_F (MeterRepaintTest, FillsTheThemeBackgroundAndIsOpaqueOnlyWhenAsked)
{
    EXPECT_FALSE (inMeter.fillsBackground());
    EXPECT_FALSE (inMeter.isOpaque());

    // Turning the flag on also makes the component opaque.
    inMeter.setFillsBackground (true);
    EXPECT_TRUE (inMeter.fillsBackground());
    EXPECT_TRUE (inMeter.isOpaque());

    tick (peakFor (0.5f));
    const auto image = orv::test::snapshot (inMeter);

    // Every pixel is fully opaque; the edges show the background, the rows above the bar the
    // track, and the rows below the edge teal.
    const auto seeThrough = orv::test::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() != 0xff; });
    EXPECT_EQ (seeThrough, 0);
    EXPECT_TRUE (pixelIs (image, 0, 133, theme().background));
    EXPECT_TRUE (pixelIs (image, 23, 133, theme().background));
    EXPECT_TRUE (pixelIs (image, 12, 0, theme().background));
    EXPECT_TRUE (pixelIs (image, 12, 60, theme().track));
    EXPECT_TRUE (pixelIs (image, 12, 200, theme().teal));
}

// What a window shows is the first full paint with every requested area painted over it since.
// Right after a repaint that must equal a fresh paint exactly; between repaints it may lag only at
// the bar's top edge (moved by less than a pixel) and in the rounded corners next to it.
TEST_F (MeterRepaintTest, WhatItRepaintsAddsUpToAFreshPaint)
{
    // With the background filled, each clipped repaint fully overwrites its pixels instead of
    // blending over the old picture.
    inMeter.setFillsBackground (true);
    // The first full paint, which the repaint areas are then painted over one tick at a time.
    auto screen = orv::test::snapshot (inMeter);

    // Lists each row with at least one differing pixel, moving on to the next row at the first
    // difference.
    const auto rowsThatDiffer = [] (const juce::Image& a, const juce::Image& b)
    {
        std::vector<int> rows;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                {
                    rows.push_back (y);
                    break;
                }
        return rows;
    };

    juce::Random random (5);
    int repainted = 0, lagging = 0;

    for (int t = 0; t < 600; ++t)
    {
        // Runs of silence, a steady level with a little jitter, jumps anywhere, a slow rise, and
        // levels about the hot threshold.
        const auto i = t % 60;
        float level = 0.0f;
        // Five phases of 60 ticks each, run twice over the 600 ticks.
        switch ((t / 60) % 5)
        {
            case 0: level = 0.0f; break;
            // Jitter of at most 0.00025 either way around 0.6.
            case 1: level = 0.6f + 0.0005f * (random.nextFloat() - 0.5f); break;
            case 2: level = random.nextFloat() * 1.2f; break;
            // A slow rise from 0.3 to 0.3649 across the 60 ticks of the run.
            case 3: level = 0.3f + 0.0011f * (float) i; break;
            // 0.9 to 0.95 straddles the 0.92 threshold.
            default: level = 0.9f + 0.05f * random.nextFloat(); break;
        }

        repaints->areas.clear();
        // Silence maps to a peak of exactly 0, not to peakFor (0), which is 0.001.
        tick (level <= 0.0f ? 0.0f : peakFor (level));

        {
            juce::Graphics g (screen);
            for (const auto& area : repaints->areas)
            {
                juce::Graphics::ScopedSaveState state (g);
                // Each requested area is painted with the clip reduced to it, as a window would
                // redraw only that area.
                g.reduceClipRegion (area);
                inMeter.paintEntireComponent (g, false);
            }
        }

        const auto fresh = orv::test::snapshot (inMeter);
        const auto rows = rowsThatDiffer (screen, fresh);

        if (! repaints->areas.empty())
        {
            ++repainted;
            EXPECT_TRUE (rows.empty()) << "tick " << t << ": " << rows.size() << " rows differ after a repaint, from row " << rows.front();
        }
        else if (! rows.empty())
        {
            ++lagging;
            const auto top = barTop (inMeter);
            for (const auto y : rows)
                EXPECT_TRUE ((float) y >= top - 2.0f && (float) y <= top + 7.0f) << "tick " << t << ": row " << y << ", top edge " << top;
        }
    }

    // Between 100 and 500 of the 600 ticks must repaint, and at least one must lag, so the run
    // covers both branches.
    EXPECT_GT (repainted, 100);
    EXPECT_LT (repainted, 500);
    EXPECT_GT (lagging, 0);
}
} // namespace
