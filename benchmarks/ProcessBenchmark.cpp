// Cost of processBlock at 48 kHz stereo, against two floors measured in the same run: a loop that
// only copies the block (the least any effect pays to touch the audio) and a loop that runs only the
// two feedback low-pass recurrences (the part of the delay that is inherently serial).
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace ids = Params::ids;

namespace
{
// Used both to prepare the processor and, in the summary, to turn a block length into the time it
// lasts as audio: 512 frames last 1.0e9 * 512 / 48000 ≈ 10 666 667 ns.
constexpr double sampleRate = 48000.0;

// The fixed seed gives every benchmark the same stereo noise, uniform in -0.5..0.5, on every run.
juce::AudioBuffer<float> noise (int numSamples)
{
    juce::Random random (1);
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    return buffer;
}

// The value is in the parameter's own units and is converted to the normalised 0..1 form before it
// is set, so 98.0f here means 98 on the feedback parameter's own scale.
void setParam (DelayProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// processBlock over one block, again and again, with the engine's settings left at their defaults
// or moved to ping-pong at the highest feedback.
void process (benchmark::State& state, bool pingPongAtFullFeedback)
{
    // The block size comes from the Arg of the registration: 32, 512 or 4096 frames.
    const auto blockSize = (int) state.range (0);
    DelayProcessor p;
    // Prepared with the very block size it is then given, so processBlock never sees more frames
    // than it was prepared for.
    p.prepareToPlay (sampleRate, blockSize);
    if (pingPongAtFullFeedback)
    {
        setParam (p, ids::pingPong, 1.0f);
        setParam (p, ids::feedback, 98.0f);
    }
    // processBlock works in place on this buffer, so from the second iteration on it processes its
    // own previous output rather than the original noise.
    auto buffer = noise (blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        p.processBlock (buffer, midi);
        // Keeps the compiler from treating the processed samples as unused.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // One item is one frame, so the items-per-second figure is frames per second.
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void floorCopy (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    auto source = noise (blockSize);
    juce::AudioBuffer<float> destination (2, blockSize);

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto* in = source.getReadPointer (c);
            auto* out = destination.getWritePointer (c);
            for (int i = 0; i < blockSize; ++i)
                out[i] = in[i];
        }
        benchmark::DoNotOptimize (destination.getReadPointer (0));
        // Makes the stores to destination count as observable, so the copy loop cannot be dropped
        // as dead.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void floorRecurrence (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    auto source = noise (blockSize);
    // The filter states carry over from one iteration to the next, and each new value needs the
    // one before it, so the loop runs sample by sample.
    float stateL = 0.0f, stateR = 0.0f;
    const float coefficient = 0.41f;

    for (auto _ : state)
    {
        const auto* inL = source.getReadPointer (0);
        const auto* inR = source.getReadPointer (1);
        for (int i = 0; i < blockSize; ++i)
        {
            // Moves the state 41 % of the way to the input: from 0 with an input of 0.5 it becomes
            // 0.205.
            stateL += coefficient * (inL[i] - stateL);
            stateR += coefficient * (inR[i] - stateR);
        }
        benchmark::DoNotOptimize (stateL);
        benchmark::DoNotOptimize (stateR);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

// These names, such as "process/default/512", are the keys the summary looks up.
BENCHMARK_CAPTURE (process, default, false)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK_CAPTURE (process, pingPong98, true)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (floorCopy)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (floorRecurrence)->Arg (32)->Arg (512)->Arg (4096);

// Prints the usual table, then a summary that relates each processBlock run to the floors.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    // Keeps only per-iteration runs without errors, not aggregates; the adjusted real time
    // converted to ns is the time for one block.
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
                nsPerBlock[run.benchmark_name()] = run.GetAdjustedRealTime() * toNanoseconds (run.time_unit);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\n%-18s %6s %12s %14s %12s %18s\n", "case", "block", "ns/frame", "x real time", "vs copy",
                     "vs recurrences");
        for (const auto* name : { "process/default", "process/pingPong98" })
            for (const auto block : { 32, 512, 4096 })
            {
                const auto suffix = "/" + std::to_string (block);
                const auto process = nsPerBlock[name + suffix];
                const auto copy = nsPerBlock["floorCopy" + suffix];
                const auto recurrence = nsPerBlock["floorRecurrence" + suffix];
                // operator[] inserts 0 for a name that never ran, so a row is skipped unless all
                // three of its figures exist.
                if (process <= 0.0 || copy <= 0.0 || recurrence <= 0.0)
                    continue;
                // With 512 frames and processBlock at 10 000 ns, the real-time column shows 10 666
                // 667 / 10 000 ≈ 1067.
                const auto audioNs = 1.0e9 * block / sampleRate;
                std::printf ("%-18s %6d %12.3f %14.0f %12.2f %18.2f\n", name, block, process / block, audioNs / process,
                             process / copy, process / recurrence);
            }
    }

private:
    // Any unit not listed falls back to 1.0, which treats it as nanoseconds.
    static double toNanoseconds (benchmark::TimeUnit unit)
    {
        switch (unit)
        {
            case benchmark::kNanosecond: return 1.0;
            case benchmark::kMicrosecond: return 1.0e3;
            case benchmark::kMillisecond: return 1.0e6;
            case benchmark::kSecond: return 1.0e9;
        }
        return 1.0;
    }

    std::map<std::string, double> nsPerBlock;
};
} // namespace

int main (int argc, char** argv)
{
    // Lives for the whole run, so every DelayProcessor the benchmarks build is created and
    // destroyed while JUCE is initialised.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    SummaryReporter reporter;
    // Passing the reporter routes every result through SummaryReporter, whose Finalize prints the
    // summary once all runs are done.
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
