// Long offline runs at extreme settings, with damaged input and parameter values thrown in: the
// output must stay finite and free of denormals, the engine's own state too, and once the input
// stops the echoes must die away to exactly zero.
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace ids = Params::ids;

struct DelayEngineTestProbe
{
    // True when no float the engine keeps between blocks is NaN, infinite or subnormal.
    static bool stateIsClean (const DelayProcessor& p)
    {
        const auto clean = [] (float x) { return std::isfinite (x) && std::fpclassify (x) != FP_SUBNORMAL; };
        for (size_t i = 0; i < p.delayLineL.size(); ++i)
            if (! clean (p.delayLineL[i]) || ! clean (p.delayLineR[i]))
                return false;
        return clean (p.dampStateL) && clean (p.dampStateR);
    }

    static bool stateIsSilent (const DelayProcessor& p)
    {

        for (size_t i = 0; i < p.delayLineL.size(); ++i)
            if (p.delayLineL[i] != 0.0f || p.delayLineR[i] != 0.0f)
                return false;
        return p.dampStateL == 0.0f && p.dampStateR == 0.0f;
    }
};

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// NaN and infinities first, then finite values loud enough to overflow the lines.
const std::array<float, 6> badSamples { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e38f, 3.4e38f };
const std::array<const char*, 7> engineParameters { ids::time, ids::feedback, ids::damp, ids::width, ids::pingPong, ids::mix, ids::bypass };

struct Phase
{
    const char* what;
    std::initializer_list<std::pair<const char*, float>> settings;
    double burstSeconds, silenceSeconds;
    bool changeTimeOften;
};

// Checks a block of output; returns false (after reporting) on the first bad sample.
bool outputIsClean (const juce::AudioBuffer<float>& block, const char* what, juce::int64 position)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto x = block.getSample (c, i);
            if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL)
            {
                ADD_FAILURE() << what << ": sample " << x << " at " << position + i << " on channel " << c;
                return false;
            }
        }
    return true;
}

TEST (Soak, TenMinutesAtExtremeSettingsStayFiniteAndFreeOfDenormals)
{
    const Phase phases[] = {
        { "ping-pong, 98 %, 10 ms, no damping", { { ids::pingPong, 1 }, { ids::feedback, 98 }, { ids::time, 10 }, { ids::damp, 0 }, { ids::width, 200 }, { ids::mix, 100 } }, 2.0, 118.0, false },
        { "98 %, 2000 ms, full damping", { { ids::pingPong, 0 }, { ids::feedback, 98 }, { ids::time, 2000 }, { ids::damp, 100 }, { ids::width, 200 }, { ids::mix, 50 } }, 2.0, 118.0, false },
        { "ping-pong, 98 %, time changing every few blocks", { { ids::pingPong, 1 }, { ids::feedback, 98 }, { ids::damp, 50 }, { ids::width, 0 }, { ids::mix, 70 } }, 5.0, 115.0, true },
        { "98 %, damp 0, width 200, time changing", { { ids::pingPong, 0 }, { ids::feedback, 98 }, { ids::damp, 0 }, { ids::width, 200 }, { ids::mix, 100 } }, 1.0, 119.0, true },
        { "quiet bursts, 98 %, 10 ms", { { ids::pingPong, 1 }, { ids::feedback, 98 }, { ids::time, 10 }, { ids::damp, 100 }, { ids::mix, 100 } }, 0.5, 119.5, false },
    };

    DelayProcessor p;
    p.prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (42);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::int64 position = 0;
    double totalSeconds = 0.0;

    for (const auto& phase : phases)
    {
        orv::test::setParams (p, phase.settings);
        const auto burstBlocks = (int) (phase.burstSeconds * rate / blockSize);
        const auto totalBlocks = (int) ((phase.burstSeconds + phase.silenceSeconds) * rate / blockSize);
        const auto amplitude = phase.what[0] == 'q' ? 1.0e-30f : 1.0f;

        for (int b = 0; b < totalBlocks; ++b, position += blockSize)
        {
            if (phase.changeTimeOften && b % 7 == 0)
                orv::test::setParam (p, ids::time, (float) (10 + random.nextInt (1991)));

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, b < burstBlocks ? amplitude * (2.0f * random.nextFloat() - 1.0f) : 0.0f);

            // Now and then a sample or a parameter value that no host should send.
            if (b % 53 == 0)
                block.setSample (random.nextInt (2), random.nextInt (blockSize), badSamples[(size_t) random.nextInt ((int) badSamples.size())]);
            if (b % 211 == 0)
                p.apvts.getRawParameterValue (engineParameters[(size_t) random.nextInt ((int) engineParameters.size())])
                    ->store (badSamples[(size_t) random.nextInt (3)]);

            p.processBlock (block, midi);
            ASSERT_TRUE (outputIsClean (block, phase.what, position));
        }

        EXPECT_TRUE (DelayEngineTestProbe::stateIsClean (p)) << phase.what;
        totalSeconds += phase.burstSeconds + phase.silenceSeconds;
    }

    EXPECT_GE (totalSeconds, 600.0);
}

TEST (Soak, TheTailReachesExactlyZeroInTheTimeTheFeedbackImplies)
{
    // At a gain of 0.98 a full-scale repeat needs about ln(FLT_MIN) / ln(0.98), some 4,400
    // repeats, to fall below the smallest normal float, where flushing makes it exactly 0.
    const auto repeatsToSilence = std::log (1.1754944e-38) / std::log (0.98);
    ASSERT_NEAR (repeatsToSilence, 4400.0, 100.0);

    const struct
    {
        float damp, pingPong;
    } rows[] = { { 0.0f, 1.0f }, { 100.0f, 1.0f }, { 0.0f, 0.0f }, { 100.0f, 0.0f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("damp ") + juce::String (row.damp) + ", ping-pong " + juce::String (row.pingPong));
        DelayProcessor p;
        p.prepareToPlay (rate, blockSize);
        orv::test::setParams (p, { { ids::time, 10.0f }, { ids::feedback, 98.0f }, { ids::damp, row.damp },
                                   { ids::pingPong, row.pingPong }, { ids::width, 200.0f }, { ids::mix, 100.0f } });
        juce::MidiBuffer midi;

        auto burst = orv::test::makeNoise (2, 4800, 1.0f, 7);
        orv::test::processInBlocks (p, burst, blockSize);

        // Silence in until the output has been exactly zero for longer than the delay; the echoes
        // are cut to exact zeros far below audibility, so this happens within the implied count.
        const auto limit = (juce::int64) (repeatsToSilence * 480.0);
        juce::int64 silentRun = 0, elapsed = 0;
        juce::AudioBuffer<float> block (2, blockSize);

        while (silentRun < 2 * 480 && elapsed < limit)
        {
            block.clear();
            p.processBlock (block, midi);
            ASSERT_TRUE (outputIsClean (block, "tail", elapsed));
            silentRun = block.getMagnitude (0, blockSize) == 0.0f ? silentRun + blockSize : 0;
            elapsed += blockSize;
        }

        EXPECT_LT (elapsed, limit) << "the tail never reached exactly zero";
        // ... but not early: after 1,000 repeats (0.98^1000, about -176 dB) the echoes still ring.
        EXPECT_GT (elapsed, (juce::int64) 1000 * 480) << "the tail was cut short";

        // Once the output is silent, the lines and filters hold exact zeros: nothing lingers.
        for (int i = 0; i < 400; ++i)
        {
            block.clear();
            p.processBlock (block, midi);
        }
        EXPECT_TRUE (DelayEngineTestProbe::stateIsSilent (p));
    }
}

TEST (Soak, InputThatOverflowsTheLinesLeavesFiniteOutputAndACleanEngine)
{
    // Full-scale float input at 98 % feedback sums past the float range within one repeat. The
    // engine must clear itself then, so that afterwards it behaves exactly as one that never
    // heard the loud block.
    const auto render = [] (float loudness)
    {
        DelayProcessor p;
        p.prepareToPlay (rate, blockSize);
        orv::test::setParams (p, { { ids::time, 10.0f }, { ids::feedback, 98.0f }, { ids::damp, 0.0f }, { ids::width, 200.0f },
                                   { ids::pingPong, 1.0f }, { ids::mix, 100.0f } });
        auto input = orv::test::makeBuffer (2, 8 * blockSize, { { 0, 5 * blockSize, 0.5f } });
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (input.getWritePointer (c), loudness, blockSize);

        juce::MidiBuffer midi;
        for (int b = 0; b < 8; ++b)
        {
            juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
            p.processBlock (block, midi);
            EXPECT_TRUE (outputIsClean (block, "overflow", b * blockSize));
            EXPECT_TRUE (DelayEngineTestProbe::stateIsClean (p)) << "after block " << b;
        }
        return input;
    };

    const auto afterOverflow = render (3.4e38f);
    const auto neverLoud = render (0.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = blockSize; i < 8 * blockSize; ++i)
            ASSERT_EQ (afterOverflow.getSample (c, i), neverLoud.getSample (c, i)) << "channel " << c << ", sample " << i;
    EXPECT_NE (neverLoud.getMagnitude (5 * blockSize, 3 * blockSize), 0.0f) << "the impulse after the loud block echoes";
}
} // namespace
