// The level meter: how it maps, holds and lets fall the levels it reads, and how it draws them.

#include "MeterLevels.h"
#include "support/UiTestSupport.h"
#include "ui/MeterComponent.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace orv::ui;
using orv::test::pixelIs;
using orv::test::theme;

namespace
{
// Peak for a shown level: level = (20 log10 v + 60) / 60.
float peakFor (float shownLevel) { return std::pow (10.0f, (shownLevel * 60.0f - 60.0f) / 20.0f); }

class MeterTest : public ::testing::Test
{
protected:
    float tickWith (MeterComponent& meter, float input, float output)
    {
        levels.input.store (input);
        levels.output.store (output);
        meter.timerCallback();
        return meter.getDisplayLevel();
    }

    float tick (float peak) { return tickWith (inMeter, peak, 0.0f); }

    juce::Image render (MeterComponent& meter, int width = 24, int height = 282)
    {
        meter.setBounds (0, 0, width, height);
        return orv::test::snapshot (meter);
    }

    MeterLevels levels;
    MeterComponent inMeter { &levels, 0, "IN" };
    MeterComponent outMeter { &levels, 1, "OUT" };
};

TEST_F (MeterTest, StartsEmptyAndRunsItsTimer)
{
    EXPECT_FLOAT_EQ (inMeter.getDisplayLevel(), 0.0f);
    EXPECT_TRUE (inMeter.isTimerRunning());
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
        MeterComponent meter { &levels, 0, "IN" };
        EXPECT_NEAR (tickWith (meter, c.peak, 0.0f), c.shown, 1.0e-5f);
    }
}

TEST_F (MeterTest, EachMeterReadsItsOwnField)
{
    EXPECT_FLOAT_EQ (tickWith (inMeter, 1.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (tickWith (outMeter, 1.0f, 0.0f), 0.0f);

    MeterComponent in2 { &levels, 0, "IN" }, out2 { &levels, 1, "OUT" };
    EXPECT_FLOAT_EQ (tickWith (in2, 0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ (tickWith (out2, 0.0f, 1.0f), 1.0f);
}

TEST_F (MeterTest, RisesAtOnceAndFallsByAFifthOfTheGap)
{
    EXPECT_NEAR (tick (0.1f), 0.6666667f, 1.0e-5f);
    EXPECT_FLOAT_EQ (tick (1.0f), 1.0f);

    // Towards a lower, non-zero level: one fifth of the gap per tick.
    EXPECT_NEAR (tick (peakFor (0.5f)), 0.9f, 1.0e-5f);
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
        tickWith (*c.meter, peakFor (0.5f), peakFor (0.5f));
        const auto image = render (*c.meter);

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
        ASSERT_EQ (tickWith (probe, peak, 0.0f), 0.92f);
    }

    struct Case
    {
        const char* what;
        float peak;
        juce::Colour inColour, outColour;
    };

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

    tick (1.0f);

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
const juce::Rectangle<int> barArea24x282 { 0, 0, 24, 267 };

class MeterRepaintTest : public MeterTest
{
protected:
    void SetUp() override
    {
        inMeter.setBounds (0, 0, 24, 282);
        repaints = &orv::test::recordRepaints (inMeter);
    }

    // Ticks and says whether the meter asked for a repaint.
    bool tickRepaints (float peak)
    {
        repaints->areas.clear();
        tick (peak);
        return ! repaints->areas.empty();
    }

    static float barTop (const MeterComponent& meter) { return 265.0f - 263.0f * meter.getDisplayLevel(); }

    orv::test::RepaintRecorder* repaints = nullptr;
};

TEST_F (MeterRepaintTest, RepaintsNothingWhileTheBarLooksTheSame)
{
    // The first tick after a resize redraws the trough once.
    EXPECT_TRUE (tickRepaints (peakFor (levelForTop (130.1f))));

    for (int i = 0; i < 60; ++i)
        EXPECT_FALSE (tickRepaints (peakFor (levelForTop (130.1f)))) << "tick " << i;

    // The level moves, the top edge stays nearest the same pixel row boundary: nothing to draw.
    const auto shown = inMeter.getDisplayLevel();
    EXPECT_FALSE (tickRepaints (peakFor (levelForTop (129.8f))));
    EXPECT_GT (inMeter.getDisplayLevel(), shown);
    EXPECT_FALSE (tickRepaints (peakFor (levelForTop (130.3f)))); // falls a fifth of 0.5 px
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
    EXPECT_GE ((float) area.getBottom(), barTop (inMeter) + 3.0f);
}

TEST_F (MeterRepaintTest, RepaintsTheWholeBarAreaWhenTheBarChangesColour)
{
    tick (peakFor (0.9f));

    ASSERT_TRUE (tickRepaints (peakFor (0.95f)));
    ASSERT_EQ (repaints->areas.size(), 1u);
    EXPECT_EQ (repaints->areas.front(), barArea24x282);

    ASSERT_TRUE (tickRepaints (peakFor (0.9f))); // falls to 0.94: still hot, the edge moves
    EXPECT_LT (repaints->areas.front().getHeight(), 20);

    while (inMeter.getDisplayLevel() > 0.92f)
        tickRepaints (peakFor (0.5f));
    EXPECT_EQ (repaints->areas.back(), barArea24x282);
}

TEST_F (MeterRepaintTest, SilenceStopsRepaintingOnceTheBarIsGone)
{
    tick (1.0f);

    int lastRepaint = 0;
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
    EXPECT_FALSE (inMeter.isOpaque());

    inMeter.setFillsBackground (true);
    EXPECT_TRUE (inMeter.isOpaque());

    tick (peakFor (0.5f));
    const auto image = orv::test::snapshot (inMeter);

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
    inMeter.setFillsBackground (true);
    auto screen = orv::test::snapshot (inMeter);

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
        switch ((t / 60) % 5)
        {
            case 0: level = 0.0f; break;
            case 1: level = 0.6f + 0.0005f * (random.nextFloat() - 0.5f); break;
            case 2: level = random.nextFloat() * 1.2f; break;
            case 3: level = 0.3f + 0.0011f * (float) i; break;
            default: level = 0.9f + 0.05f * random.nextFloat(); break;
        }

        repaints->areas.clear();
        tick (level <= 0.0f ? 0.0f : peakFor (level));

        {
            juce::Graphics g (screen);
            for (const auto& area : repaints->areas)
            {
                juce::Graphics::ScopedSaveState state (g);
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

    EXPECT_GT (repainted, 100);
    EXPECT_LT (repainted, 500);
    EXPECT_GT (lagging, 0);
}
} // namespace
