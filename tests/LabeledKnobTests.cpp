// The captioned knob: its layout, caption and two-way link to a parameter.

#include "PluginProcessor.h"
#include "support/UiTestSupport.h"
#include "ui/LabeledKnob.h"
#include "ui/OrvLookAndFeel.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ids = Params::ids;

using namespace orv::ui;
using orv::test::captionOf;
using orv::test::pixelIs;
using orv::test::sliderOf;
using orv::test::theme;

namespace
{
// A knob bound to "width" (0 to 200 %, linear), so the value 100 is the middle of the arc.
class KnobTest : public ::testing::Test
{
protected:
    // The value comes back in the parameter's own units, not the 0-to-1 form: 40 for 40 %, as the
    // checks below expect.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }
    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // Takes a value in the parameter's units and converts it to 0 to 1 before sending it. For
    // example, 150 on the 0 to 200 range becomes 0.75. Notifying is what lets the knob's
    // attachment move the slider.
    void setParameter (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // Members are built in the order they are declared, so the processor and its apvts must come
    // before the knob that is built from them.
    DelayProcessor processor;
    OrvLookAndFeel lnf;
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

    // The caption gets the smaller of 16 and the height, and the slider gets what is left, never a
    // negative height. At 10 the caption shrinks to 10 and the slider is 0 high at y 10. At 0 both
    // are empty at the top.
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
        // The knob sits at (40, 30), yet the expected rectangles start at x 0, which shows the
        // children's bounds are relative to the knob.
        knob.setBounds (40, 30, 116, c.height);
        EXPECT_EQ (captionOf (knob).getBounds(), c.label);
        EXPECT_EQ (sliderOf (knob).getBounds(), c.slider);
    }
}

TEST_F (KnobTest, CaptionIsShownAsGivenInTheMonospacedBoldLabelFont)
{
    // A second knob with another id and caption shows that the text comes from the constructor and
    // is not fixed.
    LabeledKnob feedback { processor.apvts, ids::feedback, "FEEDBACK" };

    const auto checkCaption = [] (LabeledKnob& k, const juce::String& text)
    {
        auto& label = captionOf (k);
        EXPECT_EQ (label.getText(), text);
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (label.getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_EQ (label.getFont().getTypefaceStyle(), "Bold");
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);
        EXPECT_EQ (label.findColour (juce::Label::textColourId), theme().textDim);
    };

    checkCaption (feedback, "FEEDBACK");

    // A look and feel with its own label colours must not take the caption's style away.
    juce::LookAndFeel_V4 other;
    other.setColour (juce::Label::textColourId, juce::Colours::red);
    other.setDefaultSansSerifTypefaceName ("DejaVu Serif");

    juce::Component parent;
    parent.addAndMakeVisible (feedback);

    // Changing the parent's look and feel passes the change down to the knob and its caption.
    // After a foreign look and feel and then the project's own, the caption must still pass every
    // check.
    for (auto* newLookAndFeel : { (juce::LookAndFeel*) &other, (juce::LookAndFeel*) &lnf })
    {
        parent.setLookAndFeel (newLookAndFeel);
        checkCaption (feedback, "FEEDBACK");
    }

    // Both links are undone before the locals go out of scope, so the parent keeps no pointer to
    // the look and feel or to the knob.
    parent.setLookAndFeel (nullptr);
    parent.removeAllChildren();
}

TEST_F (KnobTest, SliderFollowsTheParameterBothWays)
{
    auto& slider = sliderOf (knob);

    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (slider.getTextBoxWidth(), 72);
    EXPECT_EQ (slider.getTextBoxHeight(), 16);
    EXPECT_TRUE (slider.isTextBoxEditable());

    EXPECT_DOUBLE_EQ (slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 200.0);
    // 100 is the width parameter's default, which the attachment copies into the slider when it is
    // built.
    EXPECT_DOUBLE_EQ (slider.getValue(), 100.0);
    EXPECT_EQ (slider.getTextFromValue (150.0), "150%");

    setParameter (ids::width, 150.0f);
    EXPECT_DOUBLE_EQ (slider.getValue(), 150.0);

    // Synchronous notification makes the attachment write the parameter before the check reads it.
    // This is the slider-to-parameter direction, the reverse of the step above.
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
    // "nope" names no parameter in the processor, so the attachment has nothing to bind to.
    LabeledKnob orphan { processor.apvts, "nope", "NOPE" };

    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back (p->getValue());

    // Driving the slider to both ends makes sure any write the orphan leaked would show up in the
    // comparison.
    sliderOf (orphan).setValue (sliderOf (orphan).getMaximum(), juce::sendNotificationSync);
    sliderOf (orphan).setValue (sliderOf (orphan).getMinimum(), juce::sendNotificationSync);

    std::vector<float> after;
    for (auto* p : processor.getParameters())
        after.push_back (p->getValue());

    EXPECT_EQ (before, after);
}

TEST_F (KnobTest, DrawsItsArcThroughTheInheritedLookAndFeel)
{
    // 112 x 144: caption 16, rotary area 112 x 112, value box 16. Knob centre (56, 72).
    knob.setLookAndFeel (&lnf);
    knob.setBounds (0, 0, 112, 144);

    juce::Image image (juce::Image::ARGB, 112, 144, true);
    {
        juce::Graphics g (image);
        g.fillAll (theme().background);
        // Passing true draws the children too, so the caption and the slider's arc all land in the
        // image.
        knob.paintEntireComponent (g, true);
    }
    knob.setLookAndFeel (nullptr);

    // 56 − 46 = 10 lies at 9 o'clock on the arc radius. With width at 100, the value arc covers
    // the left half of the track, so this pixel is accent and the one at 3 o'clock is track.
    EXPECT_TRUE (pixelIs (image, 56 - 46, 72, theme().accent));
    EXPECT_TRUE (pixelIs (image, 56 + 45, 72, theme().track));
    EXPECT_TRUE (pixelIs (image, 56, 72 + 20, juce::Colour (0xff2e2e32)));

    // The caption strip holds text in textDim.
    const auto captionPixels = orv::test::countPixels (image, { 0, 0, 112, 16 }, [] (juce::Colour c)
    {
        // A tolerance of 12 per channel admits the anti-aliased edges of the caption's glyphs.
        return orv::test::channelsNear (c, theme().textDim, 12);
    });
    EXPECT_GT (captionPixels, 5);
}
} // namespace
