// Whatever the host hands over -- NaN or infinite samples, parameter values that are not numbers --
// the output is defined exactly and stays finite, and one bad value never does lasting harm.
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace ids = Params::ids;

using orv::test::allFinite;

using namespace orv::test;

namespace
{
// A quiet NaN and positive infinity; negating them gives negative infinity and a NaN with its sign
// bit set, and the rows below use both as damaged values.
constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();
// Every render cuts its input into 256-sample blocks, so indices such as blockSize - 1 and
// blockSize fall on the last sample of the first block and the first sample of the second.
constexpr int blockSize = 256;

using Settings = std::initializer_list<std::pair<const char*, float>>;

// Runs `input` through a fresh processor with `settings`, calling beforeBlock (processor, index)
// ahead of each block.
juce::AudioBuffer<float> render (Settings settings, juce::AudioBuffer<float> input,
                                 const std::function<void (DelayProcessor&, int)>& beforeBlock = {})
{
    // A fresh processor on every call means the damaged and clean renders start from identical
    // state, so any difference comes from the input alone.
    DelayProcessor p;
    p.prepareToPlay (48000.0, blockSize);
    setParams (p, settings);
    juce::MidiBuffer midi;

    for (int start = 0, index = 0; start < input.getNumSamples(); start += blockSize, ++index)
    {
        // The hook runs before block index is processed, so a raw value stored there is the one
        // that block reads.
        if (beforeBlock)
            beforeBlock (p, index);
        // The block wraps the input's two channel pointers at an offset instead of copying, so
        // processBlock writes straight into `input`, which is then returned. The last block is cut
        // short by jmin: 9600 samples give 37 full blocks and one of 128.
        juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, input.getNumSamples() - start));
        p.processBlock (block, midi);
    }
    return input;
}

// Three configurations: the defaults, a wet-only line with no feedback, and the extremes
// (ping-pong, 98 % feedback, no damping, the shortest time, the widest width, fully wet), under
// which a bad sample would recirculate longest.
const Settings settingRows[] = {
    {},
    { { ids::feedback, 0.0f }, { ids::mix, 100.0f } },
    { { ids::pingPong, 1.0f }, { ids::feedback, 98.0f }, { ids::damp, 0.0f }, { ids::time, 10.0f }, { ids::width, 200.0f }, { ids::mix, 100.0f } },
};

// The output must match, bit for bit, the render of the same noise with a zero in place of the bad
// sample, so a non-finite input is replaced by exact silence rather than merely kept finite.
TEST (NonFinite, InputSamplesAreTreatedAsSilence)
{
    // The positions cover the first sample, the middle of the second block, both sides of the
    // first block boundary, a later block and the very last of the 9600 samples.
    const struct
    {
        float value;
        int channel, index;
    } rows[] = {
        { nan, 0, 0 },
        { inf, 1, 300 },
        { -inf, 0, blockSize - 1 },
        { nan, 1, blockSize },
        { -nan, 0, 4000 },
        { inf, 0, 9599 },
    };

    for (const auto& settings : settingRows)
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.value) + " on channel " + juce::String (row.channel) + " at "
                          + juce::String (row.index) + ", " + juce::String ((int) settings.size()) + " settings moved");
            auto damaged = makeNoise (2, 9600, 0.5f, row.index);
            // Both copies start from the same noise, so the one sample overwritten below is their
            // only difference.
            auto clean = damaged;
            damaged.setSample (row.channel, row.index, row.value);
            clean.setSample (row.channel, row.index, 0.0f);

            const auto fromDamaged = render (settings, damaged);
            EXPECT_TRUE (allFinite (fromDamaged));
            EXPECT_TRUE (buffersIdentical (fromDamaged, render (settings, clean)));
        }
}

TEST (NonFinite, AWholeBlockOfNaNIsAWholeBlockOfSilence)
{
    auto damaged = makeNoise (2, 4 * blockSize, 0.5f, 3);
    auto clean = damaged;
    for (int c = 0; c < 2; ++c)
    {
        // The second block (samples 256 to 511) becomes NaN on both channels in the damaged copy
        // and zero in the clean one, while the other three blocks stay identical noise.
        juce::FloatVectorOperations::fill (damaged.getWritePointer (c, blockSize), nan, blockSize);
        juce::FloatVectorOperations::clear (clean.getWritePointer (c, blockSize), blockSize);
    }

    for (const auto& settings : settingRows)
        EXPECT_TRUE (buffersIdentical (render (settings, damaged), render (settings, clean)));

    // Bypassed, the block passes through as the silence it stands for.
    auto bypassed = render ({ { ids::bypass, 1.0f } }, damaged);
    // Comparing against the clean input itself shows that bypass passes the noise blocks unchanged
    // and turns the NaN block into zeros.
    EXPECT_TRUE (buffersIdentical (bypassed, clean));
}

TEST (NonFinite, MetersReadTheInputAsTheEngineTakesIt)
{
    DelayProcessor p;
    p.prepareToPlay (48000.0, 64);
    // Channel 0 holds an infinity and channel 1 a NaN next to 0.25; an input meter of exactly 0.25
    // shows the meter peaks over the sanitised samples, in which the two bad values count as zero.
    auto buffer = makeBuffer (2, 64, { { 0, 3, inf }, { 1, 9, 0.25f }, { 1, 10, nan } });
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.meterLevels.input.load(), 0.25f);
    EXPECT_TRUE (std::isfinite (p.meterLevels.output.load()));
}

// Each bad value is stored at block 5 and stays stored for the remaining 35 blocks. The whole
// output still has to match a run that never saw it, so the value from block 4 must stay in force
// for as long as the raw value is not finite.
TEST (NonFinite, ParameterValuesLeaveThePreviousBlocksValueInForce)
{
    const Settings moved = { { ids::time, 40.0f }, { ids::feedback, 70.0f }, { ids::damp, 20.0f },
                             { ids::width, 150.0f }, { ids::pingPong, 1.0f }, { ids::mix, 60.0f } };
    const auto input = makeNoise (2, 40 * blockSize, 0.5f, 8);
    // The reference is rendered once and shared by all eighteen combinations of parameter and bad
    // value.
    const auto expected = render (moved, input);

    for (const auto* id : { ids::time, ids::feedback, ids::damp, ids::width, ids::pingPong, ids::mix })
        for (const auto bad : { nan, inf, -inf })
        {
            SCOPED_TRACE (juce::String (id) + " = " + juce::String (bad));
            const auto actual = render (moved, input, [&] (DelayProcessor& p, int block)
            {
                if (block == 5)
                    p.apvts.getRawParameterValue (id)->store (bad);
            });
            EXPECT_TRUE (buffersIdentical (actual, expected));
        }
}

// Raw values outside the parameters' ranges never come from the parameters themselves; set around
// them, they act as the nearest end of the range, so that no gain can make the engine overflow.
TEST (NonFinite, RawValuesBeyondTheRangesActAsTheNearestEnd)
{
    const auto input = makeNoise (2, 20 * blockSize, 0.5f, 12);
    const Settings ends = { { ids::time, 10.0f }, { ids::feedback, 98.0f }, { ids::damp, 0.0f }, { ids::width, 200.0f }, { ids::mix, 100.0f } };
    const auto actual = render ({ { ids::time, 10.0f } }, input, [] (DelayProcessor& p, int block)
    {
        // Stored before the first block, these finite but out-of-range values must act as 98 %
        // feedback, 0 damping, 200 % width and 100 % mix, which is the `ends` row compared below.
        // Time is 10 ms in both renders.
        if (block == 0)
            for (const auto& [id, raw] : { std::pair { ids::feedback, 1.0e6f }, std::pair { ids::damp, -50.0f },
                                           std::pair { ids::width, 1.0e30f }, std::pair { ids::mix, 1.0e9f } })
                p.apvts.getRawParameterValue (id)->store (raw);
    });
    EXPECT_TRUE (allFinite (actual));
    EXPECT_TRUE (buffersIdentical (actual, render (ends, input)));
}

TEST (NonFinite, ParameterValuesBeforeTheFirstBlockLeaveTheDefaultsInForce)
{
    const auto input = makeNoise (2, 20 * blockSize, 0.5f, 9);
    const auto actual = render ({}, input, [] (DelayProcessor& p, int block)
    {
        // With no earlier block to fall back on, a NaN stored before the first block must leave
        // each parameter at its default, so the result equals a plain default render.
        if (block == 0)
            for (const auto* id : { ids::time, ids::feedback, ids::damp, ids::width, ids::pingPong, ids::mix })
                p.apvts.getRawParameterValue (id)->store (nan);
    });
    EXPECT_TRUE (buffersIdentical (actual, render ({}, input)));
}

TEST (NonFinite, ANaNBypassValueBypassesUntilAFiniteValueReturns)
{
    const auto input = makeNoise (2, 12 * blockSize, 0.5f, 10);
    const auto actual = render ({ { ids::mix, 100.0f }, { ids::time, 10.0f } }, input, [] (DelayProcessor& p, int block)
    {
        if (block == 4)
            p.apvts.getRawParameterValue (ids::bypass)->store (nan);
        if (block == 8)
            p.apvts.getRawParameterValue (ids::bypass)->store (0.0f);
    });

    // Blocks 4 to 7 ran with a NaN bypass and must equal the input exactly, so a NaN bypass counts
    // as bypassed.
    for (int c = 0; c < 2; ++c)
        for (int i = 4 * blockSize; i < 8 * blockSize; ++i)
            ASSERT_EQ (actual.getSample (c, i), input.getSample (c, i)) << "sample " << i;

    // A finite value lets processing resume.
    EXPECT_NE (actual.getSample (0, 8 * blockSize), input.getSample (0, 8 * blockSize));
}
} // namespace
