// libFuzzer target for state loading: whatever bytes a host hands back must leave a processor that
// keeps every parameter in range and in step with the host's view, leaves what the bytes do not
// name alone, produces finite audio, and saves a state that loads again to the same values (see
// StateLoadCheck.h).
#include "StateLoadCheck.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int blockSize = 256;

// Built once: the processors stay prepared, so each input costs state loads and one block, not a
// construction and a two-second delay-line allocation.
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    DelayProcessor processor, reloaded;
    juce::MemoryBlock startState;
    juce::AudioBuffer<float> noise { 2, blockSize };

    Fixture()
    {
        // Every parameter away from its default, so that one reset by a load shows.
        for (const auto& [id, value] : orv::fuzz::movedValues)
            if (auto* param = processor.apvts.getParameter (id))
                param->setValueNotifyingHost (param->convertTo0to1 (value));
        processor.getStateInformation (startState);
        processor.setRateAndBufferSizeDetails (48000.0, blockSize);
        processor.prepareToPlay (48000.0, blockSize);

        juce::Random random (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                noise.setSample (c, i, 2.0f * random.nextFloat() - 1.0f);
    }

    // Every input starts from the same parameter state, so that a crash reproduces from its input
    // alone rather than from the history of the run.
    void reset()
    {
        for (auto* p : { &processor, &reloaded })
            p->setStateInformation (startState.getData(), (int) startState.getSize());
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture f;
    f.reset();

    if (const auto failure = orv::fuzz::checkStateLoad (f.processor, f.reloaded, data, size, f.noise); failure.isNotEmpty())
    {
        std::fprintf (stderr, "StateFuzzer: %s\n", failure.toRawUTF8());
        std::abort();
    }

    // Names read from the input are entered in the process-wide pool of identifiers, which the
    // framework clears of unused names only every 30 s. Clearing it after each input keeps one
    // input's cost from depending on the thousands of names that earlier ones left there.
    juce::StringPool::getGlobalPool().garbageCollect();
    return 0;
}
