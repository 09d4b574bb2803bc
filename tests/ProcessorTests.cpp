/*
 * Tests the delay processor from two sides: how a host sees it, and how its engine treats signals.
 * The host-facing tests check the seven parameters against a table of IDs, names, ranges and
 * defaults, then step snapping, value text, reported capabilities, tail length and accepted bus
 * layouts. The WetOnly fixture removes the dry path, feedback and ping-pong, so that single
 * impulses can be followed sample by sample through delay length, damping, feedback, ping-pong,
 * width, mix, time changes and bypass. The Engine tests cover the meters, what prepare, reset and
 * release do to the delay lines, and empty or one-channel buffers. Every test builds its own
 * processor and drives it through the shared harness helpers.
 */
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ids = Params::ids;

using namespace orv::test;

namespace
{
//==============================================================================
// Parameters as a host sees them.

struct ParameterRow
{
    const char* id;
    const char* name;
    bool isFloat;
    // start, end, interval and skew are only checked for float rows. The bool rows carry
    // placeholders. defaultValue is in the parameter's own units and defaultNormalised is its 0 to
    // 1 position.
    float start, end, interval, skew, defaultValue, defaultNormalised;
};

// The rows must follow the order of getParameters(). Time's normalised default comes from the
// skewed range: ((350 - 10) / 1990)^0.4 ≈ 0.4932. Feedback's is the linear 35 / 98 ≈ 0.3571.
const ParameterRow parameterTable[] = {
    { ids::time, "Time", true, 10.0f, 2000.0f, 1.0f, 0.4f, 350.0f, 0.4932f },
    { ids::feedback, "Feedback", true, 0.0f, 98.0f, 0.1f, 1.0f, 35.0f, 0.3571f },
    { ids::damp, "Damp", true, 0.0f, 100.0f, 0.1f, 1.0f, 40.0f, 0.4f },
    { ids::width, "Width", true, 0.0f, 200.0f, 1.0f, 1.0f, 100.0f, 0.5f },
    { ids::pingPong, "Ping-Pong", false, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f },
    { ids::mix, "Mix", true, 0.0f, 100.0f, 0.1f, 1.0f, 30.0f, 0.3f },
    { ids::bypass, "Bypass", false, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f },
};

TEST (Parameters, AreTheSevenInOrderWithTheirRangesAndDefaults)
{
    DelayProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 7);

    // Row i is checked against parameter i, so this also fixes the order in which the host
    // enumerates the parameters.
    for (int i = 0; i < 7; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->paramID, row.id);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // The tolerance allows for the normalised defaults in the table being rounded to four
        // decimals.
        EXPECT_NEAR (ranged->getDefaultValue(), row.defaultNormalised, 5e-5f);
        EXPECT_NEAR (ranged->getValue(), row.defaultNormalised, 5e-5f);
        // The raw value read from the state tree is in real units (350 ms, 35 %), not normalised.
        EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue (row.id)->load(), row.defaultValue);

        if (row.isFloat)
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*> (ranged);
            ASSERT_NE (f, nullptr);
            EXPECT_FLOAT_EQ (f->range.start, row.start);
            EXPECT_FLOAT_EQ (f->range.end, row.end);
            EXPECT_FLOAT_EQ (f->range.interval, row.interval);
            EXPECT_FLOAT_EQ (f->range.skew, row.skew);
            EXPECT_FALSE (f->range.symmetricSkew);
        }
        else
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
        }
    }
}

TEST (Parameters, ValuesSnapToTheirSteps)
{
    DelayProcessor p;
    const struct
    {
        const char* id;
        float step;
    } rows[] = { { ids::time, 1.0f }, { ids::feedback, 0.1f }, { ids::damp, 0.1f }, { ids::width, 1.0f }, { ids::mix, 0.1f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* param = p.apvts.getParameter (row.id);
        // Adding 0.0137 repeatedly gives about 73 points and stops just short of 1.0; the top end
        // is checked in RangesStopAtTheirEnds.
        for (float normalised = 0.0f; normalised <= 1.0f; normalised += 0.0137f)
        {
            const auto value = param->convertFrom0to1 (normalised);
            // Dividing by the step must land within 1e-3 of a whole number, for example 35.7 / 0.1
            // = 357.
            const auto steps = value / row.step;
            EXPECT_NEAR (steps, std::round (steps), 1e-3f) << "at " << normalised;
        }
    }
}

TEST (Parameters, ValueTextsTruncateTowardZero)
{
    DelayProcessor p;
    const struct
    {
        const char* id;
        float value;
        const char* text;
    } rows[] = {
        { ids::time, 350.0f, "350 ms" }, { ids::time, 10.0f, "10 ms" },     { ids::time, 2000.0f, "2000 ms" },
        { ids::feedback, 35.7f, "35%" }, { ids::feedback, 98.0f, "98%" },  { ids::mix, 99.9f, "99%" },
        { ids::damp, 0.0f, "0%" },       { ids::width, 200.0f, "200%" },   { ids::width, 100.0f, "100%" },
    };

    for (const auto& row : rows)
    {
        auto* param = p.apvts.getParameter (row.id);
        // Each value goes to normalised form and back out as text with a length limit of 0.
        // Because the text truncates toward zero, 35.7 shows as "35%" and 99.9 as "99%".
        EXPECT_EQ (param->getText (param->convertTo0to1 (row.value), 0), row.text) << row.id << " " << row.value;
    }

    // The functions themselves ignore the length limit and truncate rather than round.
    EXPECT_EQ (Params::percentText (35.7f, 1), "35%");
    EXPECT_EQ (Params::millisecondsText (10.99f, 2), "10 ms");
}

TEST (Parameters, RangesStopAtTheirEnds)
{
    DelayProcessor p;
    EXPECT_FLOAT_EQ (p.apvts.getParameter (ids::feedback)->convertFrom0to1 (1.0f), 98.0f);
    EXPECT_FLOAT_EQ (p.apvts.getParameter (ids::width)->convertFrom0to1 (1.0f), 200.0f);
    EXPECT_FLOAT_EQ (p.apvts.getParameter (ids::time)->convertFrom0to1 (0.0f), 10.0f);
}

//==============================================================================
// Identity, capabilities and layouts.

TEST (Processor, AnswersTheCapabilityQuestions)
{
    DelayProcessor p;
    EXPECT_EQ (p.getName(), "ORV DELAY");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    // A Bypass parameter exists, but it is not reported to the host as the processor's bypass
    // parameter.
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

// The tail is a fixed 4.0 seconds for every one of the nine time and feedback combinations, even
// 2000 ms at 98 %.
TEST (Processor, TailIsFourSecondsWhateverTheSettings)
{
    DelayProcessor p;
    for (auto time : { 10.0f, 350.0f, 2000.0f })
        for (auto feedback : { 0.0f, 50.0f, 98.0f })
        {
            setParams (p, { { ids::time, time }, { ids::feedback, feedback } });
            EXPECT_EQ (p.getTailLengthSeconds(), 4.0);
        }
}

TEST (Processor, AcceptsOnlyStereoToStereo)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool accepted;
    } rows[] = {
        { Set::mono(), Set::mono(), false },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::createLCR(), Set::stereo(), false },
    };

    DelayProcessor p;
    for (const auto& row : rows)
    {
        // layoutOf builds a one-input, one-output layout. Only stereo in to stereo out is
        // accepted; disabled buses, mono, surround and LCR are all rejected.
        EXPECT_EQ (p.checkBusesLayoutSupported (layoutOf (row.in, row.out)), row.accepted)
            << row.in.getDescription() << " -> " << row.out.getDescription();
    }

    juce::AudioProcessor::BusesLayout noBuses;
    // A layout with no buses at all is rejected through the public isBusesLayoutSupported, not
    // only through the check used above.
    EXPECT_FALSE (p.isBusesLayoutSupported (noBuses));
}

//==============================================================================
// The delay engine.

// An engine set to pass only the delayed signal, so each repeat can be read off directly.
struct WetOnly : ::testing::Test
{
    DelayProcessor p;

    // Re-preparing clears the lines, as the Engine tests show, so table-driven tests call this
    // once per row to start from silence. The four settings here are reapplied each time, while
    // time, damp and bypass are left as they already were.
    void prepare (double rate)
    {
        p.prepareToPlay (rate, 512);
        setParams (p, { { ids::mix, 100.0f }, { ids::width, 100.0f }, { ids::feedback, 0.0f }, { ids::pingPong, 0.0f } });
    }

    void SetUp() override { prepare (48000.0); }
};

// Returns -1 when the channel is silent throughout.
int firstNonZero (const juce::AudioBuffer<float>& b, int channel)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (b.getSample (channel, i) != 0.0f)
            return i;
    return -1;
}

TEST_F (WetOnly, DelayLengthIsTheTimeInWholeSamples)
{
    const struct
    {
        double rate;
        float timeMs;
        int samples;
    } rows[] = {
        { 48000.0, 350.0f, 16800 }, { 48000.0, 2000.0f, 96000 }, { 48000.0, 10.0f, 480 },
        { 44100.0, 350.0f, 15435 }, { 44100.0, 2000.0f, 88200 }, { 44100.0, 10.0f, 441 },
        { 96000.0, 1.5f * 1000.0f, 144000 },
    };

    for (const auto& row : rows)
    {
        prepare (row.rate);
        setParam (p, ids::time, row.timeMs);
        // Ten samples beyond the expected delay leave room to see the echo arrive. With 512-sample
        // blocks, the echo generally lands in the middle of a block.
        auto buffer = makeBuffer (2, row.samples + 10, { { 0, 0, 1.0f } });
        processInBlocks (p, buffer, 512);
        EXPECT_EQ (firstNonZero (buffer, 0), row.samples) << row.rate << " Hz, " << row.timeMs << " ms";
    }
}

TEST_F (WetOnly, DefaultTimeAppliesFromPrepareEvenBeforeTheFirstBlockReadsIt)
{
    // 350 ms at 48 kHz: an impulse in the very first block comes back 16800 samples later.
    auto buffer = makeBuffer (2, 17000, { { 0, 0, 1.0f } });
    // A single 17000-sample block, longer than the 512 prepared in SetUp, with no time ever set:
    // only the default reaches the engine.
    processInBlocks (p, buffer, 17000);
    EXPECT_EQ (firstNonZero (buffer, 0), 16800);
}

TEST_F (WetOnly, AnImpulseReappearsOnceOnItsOwnSideOnly)
{
    setParam (p, ids::time, 10.0f);
    // Time 10 ms is 480 samples at 48 kHz, so the impulse at sample 3 returns at 483 with exactly
    // 1.0. Every other sample is exactly zero, which rules out interpolation or smoothing.
    auto buffer = makeBuffer (2, 2000, { { 0, 3, 1.0f } });
    processInBlocks (p, buffer, 256);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), i == 483 ? 1.0f : 0.0f) << "left " << i;
        EXPECT_EQ (buffer.getSample (1, i), 0.0f) << "right " << i;
    }
}

TEST_F (WetOnly, EachRepeatIsTheFilteredPreviousOneTimesTheFeedback)
{
    setParams (p, { { ids::time, 10.0f }, { ids::feedback, 50.0f }, { ids::damp, 40.0f } });
    // g is the feedback gain (50 % → 0.5). c is the low-pass coefficient for damp 40: 0.4 × 0.9 +
    // 0.05 = 0.41. The filtered impulse is c(1 - c)^k, so the second repeat reads g·c·(1 - c)^k at
    // 960 + k.
    const auto g = 0.5f, c = 0.4f * 0.9f + 0.05f;
    auto buffer = makeBuffer (2, 1500, { { 0, 0, 1.0f } });
    // 64-sample blocks do not divide 480, so the repeats straddle block boundaries.
    processInBlocks (p, buffer, 64);

    // First repeat: the unfiltered line. Second: one pass through the one-pole low-pass.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 480), 1.0f);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR (buffer.getSample (0, 960 + k), g * c * std::pow (1.0f - c, (float) k), 1e-6f) << k;
    // Nothing comes before the second repeat, and the first repeat at 480 is unfiltered, so the
    // filter sits in the feedback path only.
    EXPECT_EQ (buffer.getSample (0, 959), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 960), 0.0f);

    // Third repeat: the second one filtered again, so its first sample is (g c)^2.
    EXPECT_NEAR (buffer.getSample (0, 1440), g * c * g * c, 1e-6f);
}

TEST_F (WetOnly, PingPongAlternatesTheRepeatsBetweenTheSides)
{
    // With 90 % feedback and damp 100 (coefficient 0.95), each repeat keeps enough energy to pass
    // the 0.1 threshold. The repeats fall every 480 samples, starting on the impulse's own left
    // side.
    setParams (p, { { ids::time, 10.0f }, { ids::feedback, 90.0f }, { ids::damp, 100.0f }, { ids::pingPong, 1.0f } });
    auto buffer = makeBuffer (2, 480 * 6, { { 0, 0, 1.0f } });
    processInBlocks (p, buffer, 100);

    for (int repeat = 1; repeat < 6; ++repeat)
    {
        const auto expected = repeat % 2 == 1 ? 0 : 1; // left, right, left, ...
        const auto start = repeat * 480;
        const auto energy = [&] (int ch)
        { return buffer.getMagnitude (ch, start, juce::jmin (480, buffer.getNumSamples() - start)); };
        EXPECT_GT (energy (expected), 0.1f) << "repeat " << repeat;
        // The opposite side must be exactly silent across the whole 480-sample window, so no
        // repeat leaks into both sides.
        EXPECT_EQ (energy (1 - expected), 0.0f) << "repeat " << repeat;
    }
}

TEST_F (WetOnly, PingPongMakesNoDifferenceForIdenticalSides)
{
    // One noise channel is copied to both sides, so swapping the sides in the feedback changes
    // nothing, and both renders must match bit for bit.
    auto noise = makeNoise (1, 4000, 0.5f, 7);
    juce::AudioBuffer<float> results[2];

    for (int pingPong = 0; pingPong < 2; ++pingPong)
    {
        prepare (48000.0);
        setParams (p, { { ids::time, 20.0f }, { ids::feedback, 80.0f }, { ids::mix, 50.0f }, { ids::pingPong, (float) pingPong } });
        auto& b = results[pingPong];
        b.setSize (2, 4000);
        b.copyFrom (0, 0, noise, 0, 0, 4000);
        b.copyFrom (1, 0, noise, 0, 0, 4000);
        processInBlocks (p, b, 333);
    }

    EXPECT_TRUE (buffersIdentical (results[1], results[0]));
}

TEST_F (WetOnly, WidthScalesTheSideOfTheWetSignal)
{
    // Left 1.0 and right 0.5 give mid 0.75 and side 0.25 at width 100.
    const struct
    {
        float width, left, right;
    } rows[] = { { 0.0f, 0.75f, 0.75f }, { 100.0f, 1.0f, 0.5f }, { 200.0f, 1.25f, 0.25f }, { 50.0f, 0.875f, 0.625f } };

    for (const auto& row : rows)
    {
        prepare (48000.0);
        setParams (p, { { ids::time, 10.0f }, { ids::width, row.width } });
        auto buffer = makeBuffer (2, 600, { { 0, 0, 1.0f }, { 1, 0, 0.5f } });
        processInBlocks (p, buffer, 600);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 480), row.left) << "width " << row.width;
        EXPECT_FLOAT_EQ (buffer.getSample (1, 480), row.right) << "width " << row.width;
    }
}

TEST_F (WetOnly, MixZeroPassesTheDrySignalWhileTheLinesKeepRunning)
{
    setParams (p, { { ids::time, 10.0f }, { ids::mix, 0.0f } });
    auto noise = makeNoise (2, 300, 0.8f, 3);
    auto buffer = noise;
    // At mix 0 the output is bit-identical to the dry input, yet the samples are still written
    // into the lines.
    processInBlocks (p, buffer, 300);
    EXPECT_TRUE (buffersIdentical (buffer, noise));

    // What went in at mix 0 still comes out of the lines once the mix opens.
    setParam (p, ids::mix, 100.0f);
    auto later = makeBuffer (2, 480);
    // The first 300 samples went in before this block, so with a 480-sample delay, sample i here
    // echoes input sample i - 180; only samples 180 to 479 have a source.
    processInBlocks (p, later, 480);
    // Mid/side reconstruction rounds in single precision, so the echo matches to float accuracy.
    for (int i = 180; i < 480; ++i)
        ASSERT_NEAR (later.getSample (0, i), noise.getSample (0, i - 180), 1e-6f) << i;
}

TEST_F (WetOnly, MixBlendsDryAndWet)
{
    setParams (p, { { ids::time, 10.0f }, { ids::mix, 25.0f } });
    auto buffer = makeBuffer (2, 600, { { 0, 0, 1.0f } });
    processInBlocks (p, buffer, 600);
    // Mix is a linear crossfade: 25 % gives dry × 0.75 at sample 0 and wet × 0.25 at the echo.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.75f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 480), 0.25f);
}

TEST_F (WetOnly, FeedbackGainStopsAt98Percent)
{
    // Damp 100 gives a filter coefficient of 0.95, so the second repeat starts at 0.95 g.
    const struct
    {
        float rawFeedback, gain;
    } rows[] = { { 98.0f, 0.98f }, { 150.0f, 0.98f }, { 1000.0f, 0.98f }, { 60.0f, 0.6f } };

    for (const auto& row : rows)
    {
        prepare (48000.0);
        setParams (p, { { ids::time, 10.0f }, { ids::damp, 100.0f } });
        // The feedback is stored raw, bypassing the parameter's own range, so that 150 and 1000
        // reach the engine. Both still act as 0.98, while 60 gives 0.6.
        p.apvts.getRawParameterValue (ids::feedback)->store (row.rawFeedback);
        auto buffer = makeBuffer (2, 1000, { { 0, 0, 1.0f } });
        processInBlocks (p, buffer, 1000);
        EXPECT_NEAR (buffer.getSample (0, 960), 0.95f * row.gain, 1e-6f) << row.rawFeedback;
    }
}

TEST_F (WetOnly, ATimeChangeMovesTheReadPositionAtTheNextBlock)
{
    setParam (p, ids::time, 100.0f); // 4800 samples
    auto first = makeBuffer (2, 480, { { 0, 0, 1.0f } });
    // The impulse enters at sample 0 with a 4800-sample delay, so nothing comes out of this block.
    processInBlocks (p, first, 480);

    setParam (p, ids::time, 50.0f); // 2400 samples: the impulse, now 480 samples old, is 1920 away
    auto rest = makeBuffer (2, 5000);
    processInBlocks (p, rest, 5000);
    // After the change the impulse is 480 samples old, so with a 2400-sample delay it comes out
    // 1920 samples into the next block. It arrives once, at full level, with nothing after it: the
    // read position jumps with no crossfade.
    EXPECT_EQ (firstNonZero (rest, 0), 2400 - 480);
    EXPECT_EQ (rest.getSample (0, 1920), 1.0f);
    EXPECT_EQ (rest.getMagnitude (0, 1921, 5000 - 1921), 0.0f);
}

TEST_F (WetOnly, BypassFreezesTheEngineAndRepeatsResumeAfterwards)
{
    setParam (p, ids::time, 10.0f);
    auto in = makeBuffer (2, 100, { { 0, 10, 0.7f } });
    // The impulse at sample 10 with a 480-sample delay is 90 samples old once this block ends.
    processInBlocks (p, in, 100);

    setParam (p, ids::bypass, 1.0f);
    auto bypassed = makeNoise (2, 1000, 0.4f, 11);
    const auto original = bypassed;
    processInBlocks (p, bypassed, 250);
    EXPECT_TRUE (buffersIdentical (bypassed, original));
    // While bypassed, the meters still follow the last block's peak, and output equals input.
    EXPECT_FLOAT_EQ (p.meterLevels.input.load(), original.getMagnitude (0, 750, 250));
    EXPECT_FLOAT_EQ (p.meterLevels.output.load(), p.meterLevels.input.load());

    // Nothing advanced while bypassed: the impulse is still 390 samples from coming out.
    setParam (p, ids::bypass, 0.0f);
    auto after = makeBuffer (2, 500);
    processInBlocks (p, after, 500);
    EXPECT_EQ (firstNonZero (after, 0), 390);
    EXPECT_FLOAT_EQ (after.getSample (0, 390), 0.7f);
}

TEST_F (WetOnly, BypassIsTestedAgainstOneHalf)
{
    const struct
    {
        float raw;
        bool bypassed;
    } rows[] = { { 0.0f, false }, { 0.49f, false }, { 0.5f, true }, { 1.0f, true },
                 { std::numeric_limits<float>::quiet_NaN(), true } };

    for (const auto& row : rows)
    {
        prepare (48000.0);
        // Stored raw after prepare, which leaves bypass alone, so each row's value replaces the
        // previous row's. The threshold is 0.5, and NaN counts as bypassed.
        p.apvts.getRawParameterValue (ids::bypass)->store (row.raw);
        auto buffer = makeBuffer (2, 10, { { 0, 0, 1.0f } });
        processInBlocks (p, buffer, 10);
        // At mix 100, an unbypassed engine outputs only the delayed signal, which is still silent
        // at sample 0; a bypassed one passes the 1.0 through.
        EXPECT_EQ (buffer.getSample (0, 0), row.bypassed ? 1.0f : 0.0f) << row.raw;
    }
}

TEST (Engine, MetersReadZeroBeforeTheFirstBlockAndTrackPeaksAfterwards)
{
    DelayProcessor p;
    EXPECT_EQ (p.meterLevels.input.load(), 0.0f);
    EXPECT_EQ (p.meterLevels.output.load(), 0.0f);
    EXPECT_EQ (p.meterLevels.extra.load(), 0.0f);

    p.prepareToPlay (48000.0, 64);
    // The default 350 ms delay keeps the echo outside this 64-sample block. The output peak is
    // therefore the dry 0.8 halved by the 50 % mix, and the meters read magnitudes.
    setParams (p, { { ids::mix, 50.0f } });
    auto buffer = makeBuffer (2, 64, { { 1, 5, -0.8f } });
    processInBlocks (p, buffer, 64);
    EXPECT_FLOAT_EQ (p.meterLevels.input.load(), 0.8f);
    EXPECT_FLOAT_EQ (p.meterLevels.output.load(), 0.4f);
    EXPECT_EQ (p.meterLevels.extra.load(), 0.0f);
}

TEST (Engine, InputMeterCoversEveryChannelOfTheBuffer)
{
    DelayProcessor p;
    p.prepareToPlay (48000.0, 64);
    auto buffer = makeBuffer (3, 64, { { 0, 1, 0.1f }, { 2, 9, 0.9f } });
    processInBlocks (p, buffer, 64);
    EXPECT_FLOAT_EQ (p.meterLevels.input.load(), 0.9f);
    EXPECT_FLOAT_EQ (p.meterLevels.output.load(), 0.9f); // the third channel is left alone
    EXPECT_EQ (buffer.getSample (2, 9), 0.9f);
}

TEST (Engine, ABlockBeforePrepareToPlayPassesThroughUnchanged)
{
    DelayProcessor p;
    auto buffer = makeNoise (2, 512, 0.5f, 9);
    const auto original = buffer;
    processInBlocks (p, buffer, 512);
    EXPECT_TRUE (buffersIdentical (buffer, original));
    // With no prepare, both meters still report the buffer's peak across all channels.
    EXPECT_FLOAT_EQ (p.meterLevels.input.load(), original.getMagnitude (0, 512));
    EXPECT_FLOAT_EQ (p.meterLevels.output.load(), original.getMagnitude (0, 512));
}

TEST (Engine, PrepareClearsTheLinesButResetAndReleaseDoNot)
{
    // The impulse enters the first 240-sample block and is due 480 samples later, at sample 240 of
    // the second block. The lambda returns 1.0 if the line survived whatever ran in between, and
    // 0.0 if it was cleared.
    const auto echoAfter = [] (auto&& betweenBlocks)
    {
        DelayProcessor p;
        p.prepareToPlay (48000.0, 480);
        setParams (p, { { ids::mix, 100.0f }, { ids::time, 10.0f } });
        auto first = makeBuffer (2, 240, { { 0, 0, 1.0f } });
        processInBlocks (p, first, 240);
        betweenBlocks (p);
        auto second = makeBuffer (2, 480);
        processInBlocks (p, second, 480);
        return second.getMagnitude (0, 0, 480);
    };

    EXPECT_EQ (echoAfter ([] (DelayProcessor&) {}), 1.0f);
    EXPECT_EQ (echoAfter ([] (DelayProcessor& p) { p.reset(); }), 1.0f);
    EXPECT_EQ (echoAfter ([] (DelayProcessor& p) { p.releaseResources(); }), 1.0f);
    EXPECT_EQ (echoAfter ([] (DelayProcessor& p) { p.prepareToPlay (48000.0, 480); }), 0.0f);
}

TEST (Engine, EmptyAndOddBuffersAreHandled)
{
    DelayProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    // An empty block leaves the input meter at zero.
    EXPECT_EQ (p.meterLevels.input.load(), 0.0f);

    // A stereo layout handed a one-channel buffer must not touch a second channel.
    juce::AudioBuffer<float> oneChannel (1, 32);
    oneChannel.clear();
    oneChannel.setSample (0, 0, 0.5f);
    p.processBlock (oneChannel, midi);
    // At the default 30 % mix a processed sample would be scaled below 0.5, so an unchanged 0.5
    // shows the one-channel block is passed through untouched.
    EXPECT_EQ (oneChannel.getSample (0, 0), 0.5f);
}
} // namespace
