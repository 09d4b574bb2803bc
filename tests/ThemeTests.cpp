// The theme record that every component reads its palette and sizes from, and the fonts.

#include "support/UiTestSupport.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orv::ui;
using orv::test::pixelIs;
using orv::test::theme;

namespace
{
// Pairs a Theme member pointer with the ARGB value it must hold, so one loop can check any record
// through record.*field.
struct ColourField
{
    const char* name;
    juce::Colour Theme::*field;
    juce::uint32 argb;
};

// Sixteen colours, the same count the layout test requires.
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

// Like ColourField, but for the float members, compared with EXPECT_FLOAT_EQ.
struct NumberField
{
    const char* name;
    float Theme::*field;
    float value;
};

// The spare metrics are listed too, so all eight floats in the record are covered.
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
    const auto obsidian = obsidianTheme();

    for (const auto& c : colourFields)
    {
        SCOPED_TRACE (c.name);
        // Each value is checked both in a fresh obsidianTheme () copy and in the shared record, so
        // the shared record must start out holding that theme.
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
    // Checks the channels one by one as well as the packed ARGB value.
    EXPECT_EQ (accent.getRed(), 0xe8);
    EXPECT_EQ (accent.getGreen(), 0xb2);
    EXPECT_EQ (accent.getBlue(), 0x4c);
    EXPECT_EQ (accent.getAlpha(), 0xff);
}

TEST (Theme, RecordLayoutIsSixteenColoursThenEightNumbers)
{
    // The record must contain exactly these members with no padding: green is the last colour and
    // fontSmall the last float.
    EXPECT_EQ (sizeof (Theme), 16 * sizeof (juce::Colour) + 8 * sizeof (float));
    EXPECT_EQ (offsetof (Theme, green), 15 * sizeof (juce::Colour));
    EXPECT_EQ (offsetof (Theme, spareMetric1), 16 * sizeof (juce::Colour));
    EXPECT_EQ (offsetof (Theme, fontSmall), 16 * sizeof (juce::Colour) + 7 * sizeof (float));
}

TEST (Theme, EveryCallerSharesOneRecord)
{
    // mutableTheme must return a reference to the same object on every call.
    EXPECT_EQ (&mutableTheme(), &mutableTheme());
}

TEST (Fonts, MonoFontAsksForTheDefaultMonospacedFaceByStyleName)
{
    const auto font = monoFont (11.0f, true);

    // The monospaced default name is asked for, with "Bold" as the style name as well as the bold
    // flag; a positive string width shows that a real typeface was found.
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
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

    // A small plain case and a large bold case; neither may be italic.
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
} // namespace
