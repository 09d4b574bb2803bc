// The engine against a literal, sample-by-sample transcription of the delay algorithm: whatever
// the processor does to run faster, its output must stay identical to the bit.
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace ids = Params::ids;

namespace
{
// Checks the delay processor bit for bit against a plain per-sample model of the same algorithm,
// and against itself when the host's block size changes. ReferenceDelay keeps its own two lines,
// write index and damping states; prepare sizes and clears the lines, then each process call runs
// one block in place. The first test feeds identical noise blocks to the processor and to the
// model, handing the model the time value the processor itself holds after the parameters are set.
// The second renders one input at several block sizes and compares each result with a 4096-sample
// render.
struct ReferenceDelay
{
    double sampleRate = 48000.0;
    std::vector<float> lineL, lineR;
    int writeIndex = 0, delaySamples = 1;
    juce::int64 samplesSincePrepare = 0;
    float dampStateL = 0.0f, dampStateR = 0.0f;

    void prepare (double rate)
    {
        sampleRate = rate;
        // Two seconds of samples plus four, e.g. 96004 at 48 kHz, so the longest time of 2000 ms
        // still fits.
        const auto size = (size_t) ((int) (rate * 2.0) + 4);
        lineL.assign (size, 0.0f);
        lineR.assign (size, 0.0f);
    }

    void process (juce::AudioBuffer<float>& buffer, float time, float feedback, float damp, float width, float pingPong, float mix)
    {
        const auto size = (int) lineL.size();
        // The milliseconds are scaled in float, then widened and truncated: 350 ms at 48 kHz gives
        // 16800 samples.
        const auto n = (int) ((double) (time * 0.001f) * sampleRate);
        const auto m = size - 1 < n ? size - 1 : n;
        // Clamped to size - 1 above; any result below 2 falls to 1.
        delaySamples = m >= 2 ? m : 1;
        // Feedback is capped at 0.98, so 100 % never reaches unity gain.
        const auto feedbackGain = std::min (feedback / 100.0f, 0.98f);
        // Damp 0 to 100 % maps to a coefficient of 0.05 to 0.95 for the one-pole filters below.
        const auto dampCoeff = damp / 100.0f * 0.9f + 0.05f;
        // With ping-pong on, each line is fed the other channel's filtered signal.
        const auto crossed = pingPong > 0.5f;
        const auto mixAmount = mix / 100.0f;
        const auto widthAmount = width / 100.0f;

        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto inL = left[i], inR = right[i];
            // Adding size before the modulo keeps the index non-negative when the delay reaches
            // back past slot 0.
            const auto readIndex = (writeIndex + size - delaySamples) % size;
            const auto dL = lineL[(size_t) readIndex], dR = lineR[(size_t) readIndex];
            // Only the feedback path is filtered; the wet output below uses the raw delayed
            // samples.
            dampStateL += dampCoeff * (dL - dampStateL);
            dampStateR += dampCoeff * (dR - dampStateR);
            lineL[(size_t) writeIndex] = inL + feedbackGain * (crossed ? dampStateR : dampStateL);
            lineR[(size_t) writeIndex] = inR + feedbackGain * (crossed ? dampStateL : dampStateR);
            const auto mid = (dL + dR) * 0.5f;
            // Width 100 % leaves dL and dR as they are, 0 % collapses them to mono, 200 % doubles
            // the side part.
            const auto side = (dL - dR) * 0.5f * widthAmount;
            left[i] = (1.0f - mixAmount) * inL + mixAmount * (mid + side);
            right[i] = (1.0f - mixAmount) * inR + mixAmount * (mid - side);
            // The write position advances only after the read, so each sample comes back exactly
            // delaySamples later.
            writeIndex = (writeIndex + 1) % size;

            // Every silenceGrid samples from prepare, the filter states and what the lines took in
            // since the last cut are cut to exact zeros below -600 dBFS.
            if (++samplesSincePrepare % DelayProcessor::silenceGrid == 0)
            {
                dampStateL = snap (dampStateL);
                dampStateR = snap (dampStateR);
                for (int k = 1; k <= DelayProcessor::silenceGrid; ++k)
                {
                    // Walks back over the last silenceGrid written slots, starting at writeIndex -
                    // 1.
                    const auto index = (size_t) ((writeIndex - k + size) % size);
                    lineL[index] = snap (lineL[index]);
                    lineR[index] = snap (lineR[index]);
                }
            }
        }
    }

    // 1e-30 is -600 dBFS; anything smaller becomes an exact zero.
    static float snap (float x) { return std::abs (x) < 1.0e-30f ? 0.0f : x; }
};

TEST (EngineReference, OutputIsIdenticalToTheSampleBySampleAlgorithm)
{
    const struct
    {
        double rate;
        int blockSize;
        float time, feedback, damp, width, pingPong, mix;
    } rows[] = {
        { 48000.0, 512, 350.0f, 35.0f, 40.0f, 100.0f, 0.0f, 30.0f },
        { 48000.0, 32, 10.0f, 98.0f, 0.0f, 200.0f, 1.0f, 100.0f },
        { 48000.0, 1, 10.0f, 90.0f, 100.0f, 0.0f, 1.0f, 50.0f },
        { 44100.0, 4096, 2000.0f, 60.0f, 35.0f, 150.0f, 0.0f, 45.0f },
        { 44100.0, 333, 23.0f, 75.0f, 70.0f, 120.0f, 1.0f, 40.0f },
        { 8000.0, 4096, 10.0f, 98.0f, 50.0f, 140.0f, 1.0f, 99.9f }, // block longer than the delay
        { 48000.0, 77, 10.0f, 98.0f, 0.0f, 200.0f, 1.0f, 100.0f },  // blocks across the silence grid
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.rate) + " Hz, block " + juce::String (row.blockSize));
        DelayProcessor p;
        ReferenceDelay reference;
        p.prepareToPlay (row.rate, row.blockSize);
        reference.prepare (row.rate);
        juce::MidiBuffer midi;
        // Seeded with the block size, so every row draws the same time changes on each run.
        juce::Random random (row.blockSize);

        // Enough blocks to wrap the lines several times, with the time moved now and then.
        const auto totalSamples = (int) (row.rate * 5.0);
        auto time = row.time;
        for (int done = 0, block = 0; done < totalSamples; done += row.blockSize, ++block)
        {
            // Every 97th block the time is scaled by a factor from 0.5 to 1.5, rounded to whole
            // milliseconds and kept within 10 to 2000 ms.
            if (block % 97 == 96)
                time = juce::jlimit (10.0f, 2000.0f, std::round (time * (0.5f + random.nextFloat())));

            orv::test::setParams (p, { { ids::time, time }, { ids::feedback, row.feedback }, { ids::damp, row.damp },
                                       { ids::width, row.width }, { ids::pingPong, row.pingPong }, { ids::mix, row.mix } });
            // Every fifth block is silent, so the tails decay far enough for the cut to silence to
            // act.
            auto input = orv::test::makeNoise (2, row.blockSize, block % 5 == 0 ? 0.0f : 0.7f, block);
            auto expected = input;
            p.processBlock (input, midi);
            // Reading the time back from the processor makes any rounding of the parameter apply
            // to both sides.
            reference.process (expected, orv::test::getParam (p, ids::time), row.feedback, row.damp, row.width,
                               row.pingPong, row.mix);

            // Stops the row at the first block that differs, since every later block would differ
            // too.
            ASSERT_TRUE (orv::test::buffersIdentical (input, expected)) << "block " << block;
        }
    }
}

// For constant settings the output must not depend on where the host's blocks end, so that an
// offline bounce equals real-time playback, bit for bit. Short, decaying tails are where a cut to
// silence taken at block ends would show.
TEST (EngineReference, OutputDoesNotDependOnTheBlockSize)
{
    const struct
    {
        const char* what;
        std::initializer_list<std::pair<const char*, float>> settings;
        bool impulse;
    } rows[] = {
        { "impulse, 10 ms, feedback 50 %, damp 100 %", { { ids::time, 10.0f }, { ids::feedback, 50.0f }, { ids::damp, 100.0f }, { ids::mix, 100.0f } }, true },
        { "impulse, ping-pong at 98 %, no damping", { { ids::time, 10.0f }, { ids::feedback, 98.0f }, { ids::damp, 0.0f }, { ids::pingPong, 1.0f }, { ids::width, 200.0f }, { ids::mix, 100.0f } }, true },
        { "noise at the defaults", {}, false },
    };

    // Four seconds at 48 kHz.
    const auto length = 4 * 48000;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto input = row.impulse ? orv::test::makeBuffer (2, length, { { 0, 0, 1.0f }, { 1, 31, -0.5f } })
                                 : orv::test::makeNoise (2, length, 0.5f, 4);
        if (! row.impulse)
            for (int c = 0; c < 2; ++c) // a burst, then the tail
                juce::FloatVectorOperations::clear (input.getWritePointer (c, 4800), length - 4800);

        // A fresh processor for each render, so no state carries over between block sizes.
        const auto renderInBlocksOf = [&] (int blockSize)
        {
            DelayProcessor p;
            p.prepareToPlay (48000.0, blockSize);
            orv::test::setParams (p, row.settings);
            auto output = input;
            orv::test::processInBlocks (p, output, blockSize);
            return output;
        };

        const auto expected = renderInBlocksOf (4096);
        // The sizes include 1, odd primes and neighbours of powers of two, so blocks end at many
        // different sample positions.
        for (const auto blockSize : { 1, 7, 63, 64, 333, 512, 1000 })
            EXPECT_TRUE (orv::test::buffersIdentical (renderInBlocksOf (blockSize), expected)) << "block " << blockSize;
    }
}
} // namespace
