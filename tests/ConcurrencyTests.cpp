// Everything a host may do at once: its audio thread streams blocks while host automation arrives
// from other threads and the message thread switches programs, saves and loads state and opens and
// closes the editor with its meters running. Also run under ThreadSanitizer, which is where a data
// race in any of these paths shows itself.
#include "PluginEditor.h"
#include "support/UiTestSupport.h"
#include "support/ProcessorHarness.h"
#include "support/StateSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace orv::test;

namespace
{
constexpr int blockSize = 256;
constexpr auto stressDuration = std::chrono::seconds (4);

// MessageManager::runDispatchLoopUntil is compiled out when modal loops are disabled, as they are
// here; this is the same loop.
void runMessageLoopFor (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

::testing::AssertionResult parametersInRange (DelayProcessor& p)
{
    if (const auto outOfRange = orv::test::parameterOutOfRange (p); outOfRange.isNotEmpty())
        return ::testing::AssertionFailure() << outOfRange;
    return ::testing::AssertionSuccess();
}

void closeEditor (DelayProcessor& p, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    // Painted once before it goes, with whatever the meters and attachments have taken in meanwhile.
    snapshot (*editor);

    // As a plug-in wrapper does when its window closes.
    p.editorBeingDeleted (editor.get());
    editor.reset();
}

TEST (Concurrency, AudioAutomationProgramsStateAndEditorAllAtOnce)
{
    DelayProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, nonFiniteBlocks { 0 }, automationSweeps { 0 };

    std::thread audio ([&]
    {
        constexpr int noiseBlocks = 32;
        const auto noise = makeNoise (2, blockSize * noiseBlocks, 1.0f, 7);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int n = 0; running.load(); ++n)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, noise, c, (n % noiseBlocks) * blockSize, blockSize);

            p.processBlock (block, midi);

            if (! allFinite (block) || ! std::isfinite (p.meterLevels.output.load()))
                ++nonFiniteBlocks;
            ++blocks;
        }
    });

    // Two automation lanes, as when a host plays back automation and a control surface moves
    // knobs at the same time. The ends of the range come up often: that is where clamps act.
    std::vector<std::thread> automation;
    for (int lane = 0; lane < 2; ++lane)
        automation.emplace_back ([&, lane]
        {
            juce::Random random (100 + lane);
            const auto params = p.getParameters();

            while (running.load())
            {
                for (auto* param : params)
                {
                    const auto pick = random.nextInt (10);
                    const auto value = pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat();
                    param->beginChangeGesture();
                    param->setValueNotifyingHost (value);
                    param->endChangeGesture();
                }

                ++automationSweeps;
                std::this_thread::yield();
            }
        });

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::MemoryBlock earlierState;
    int editorsOpened = 0, statesLoaded = 0;

    const auto end = std::chrono::steady_clock::now() + stressDuration;
    for (int step = 0; std::chrono::steady_clock::now() < end; ++step)
    {
        switch (step % 3)
        {
            case 0:
                p.setCurrentProgram ((step / 3) % p.getNumPrograms());
                break;

            case 1:
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                ASSERT_GT (state.getSize(), 0u);

                const auto& toLoad = earlierState.isEmpty() ? state : earlierState;
                p.setStateInformation (toLoad.getData(), (int) toLoad.getSize());
                earlierState = state;
                ++statesLoaded;
                break;
            }

            default:
                if (editor == nullptr)
                {
                    editor.reset (p.createEditorIfNeeded());
                    ASSERT_NE (editor, nullptr);
                    ++editorsOpened;
                }
                else
                {
                    closeEditor (p, editor);
                }
                break;
        }

        ASSERT_TRUE (parametersInRange (p)) << "step " << step;

        // Long enough for the meters' 33 ms timers and the attachments' async updates to run.
        runMessageLoopFor (std::chrono::milliseconds (step % 3 == 2 ? 40 : 5));
    }

    if (editor != nullptr)
        closeEditor (p, editor);

    running.store (false);
    audio.join();
    for (auto& lane : automation)
        lane.join();
    runMessageLoopFor (std::chrono::milliseconds (50));

    std::printf ("%d blocks, %d automation sweeps, %d editors opened, %d states loaded\n", blocks.load(),
                 automationSweeps.load(), editorsOpened, statesLoaded);

    EXPECT_EQ (nonFiniteBlocks.load(), 0) << "of " << blocks.load() << " blocks";
    EXPECT_TRUE (parametersInRange (p));

    // Every party made progress: a run in which one thread starved the others proves nothing.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (automationSweeps.load(), 100);
    EXPECT_GT (editorsOpened, 5);
    EXPECT_GT (statesLoaded, 10);
}
} // namespace
