// What the editor costs on the message thread: the time to open it (construct, lay out and paint
// it once), and the CPU time per second of it open in a real window while audio runs, for three
// inputs: silence, a steady sine (bars steady) and a sine whose level changes every block (bars
// moving). Each case is measured twice in the same run: "before" with the meter
// as it was before it learnt to repaint only what changes (it repainted its whole area on every
// tick and was not opaque, so each repaint also redrew the window behind it), and "after" with the
// editor as it ships. For scale, two floors are measured alike: an empty window of the editor's
// size, what the framework's window costs by itself (on Linux its peer runs a timer at the
// display's refresh rate), and the same window with two 33 ms timers that do nothing, the least an
// editor whose two meters tick every 33 ms can cost. The four windows take turns, three rounds per
// input, and each figure is the median of its three.
//
// It needs an X display (Xvfb works). It counts this process's CPU time (all its threads, so the
// framework's timer thread too) without the simulated audio thread's own time, and not the X
// server's drawing. The message loop sleeps until something is due, as a host's does.
#include "PluginEditor.h"
#include "ui/MeterComponent.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

//==================================================================================================
// The meter as it was before it learnt to repaint only what changes: the same ballistics and
// pixels, but its whole area repainted on every tick, and not opaque, so the window behind it is
// redrawn with it.
class AlwaysRepaintingMeter : public orv::ui::MeterComponent
{
public:
    using MeterComponent::MeterComponent;

    void timerCallback() override
    {
        MeterComponent::timerCallback();
        repaint();
    }
};

// The shipping editor, or for "before" the same editor with its two meters stopped and hidden and
// the old meters put in their place (same bounds, fields and captions).
struct OpenEditor
{
    OpenEditor (DelayProcessor& p, bool before) : processor (p), editor (p.createEditor())
    {
        if (before)
        {
            const char* captions[] = { "IN", "OUT" };
            int index = 0;

            for (auto* child : editor->getChildren())
            {
                if (auto* meter = dynamic_cast<orv::ui::MeterComponent*> (child))
                {
                    meter->stopTimer();
                    meter->setVisible (false);
                    oldMeters[index] = std::make_unique<AlwaysRepaintingMeter> (&p.meterLevels, index, captions[index]);
                    oldMeters[index]->setBounds (meter->getBounds());
                    ++index;
                }
            }

            for (auto& m : oldMeters)
                editor->addAndMakeVisible (m.get());
        }

        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }

    ~OpenEditor()
    {
        editor->removeFromDesktop();
        for (auto& m : oldMeters)
            m.reset();
        processor.editorBeingDeleted (editor.get());
    }

    DelayProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<AlwaysRepaintingMeter> oldMeters[2];
};

//==================================================================================================
enum class Input
{
    silent,
    steadySine,
    movingPeaks
};

const char* describe (Input input)
{
    switch (input)
    {
        case Input::silent: return "silent input";
        case Input::steadySine: return "steady sine (bars steady)";
        case Input::movingPeaks: return "peak changes every block (bars moving)";
    }
    return "";
}

// Stands in for the host's audio thread: processes a 512-frame block of the input through the
// processor every 512 / 48000 s, so the processor publishes its levels as it does in a DAW.
class AudioThread
{
public:
    AudioThread (DelayProcessor& p, Input in) : processor (p), input (in), thread ([this] { run(); }) {}

    ~AudioThread()
    {
        running.store (false);
        thread.join();
    }

    // CPU time this thread has used so far.
    double cpu() const { return cpuUsed.load(); }

private:
    void run()
    {
        constexpr int blockSize = 512;
        constexpr double sampleRate = 48000.0;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (3);
        double phase = 0.0;

        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();

        while (running.load())
        {
            // A 440 Hz sine at -6 dBFS, or at a new level from -26 to 0 dBFS in every block.
            const auto amplitude = input == Input::silent       ? 0.0f
                                   : input == Input::steadySine ? 0.5f
                                                                : std::pow (10.0f, -1.3f * random.nextFloat());

            for (int i = 0; i < blockSize; ++i)
            {
                const auto s = amplitude * (float) std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * 440.0 / sampleRate;
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }

            processor.processBlock (buffer, midi);
            cpuUsed.store (cpuSeconds (CLOCK_THREAD_CPUTIME_ID));

            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    DelayProcessor& processor;
    Input input;
    std::atomic<bool> running { true };
    std::atomic<double> cpuUsed { 0.0 };
    std::thread thread;
};

// Runs the message loop as a host's does: it sleeps until something is due. An open window's
// timers fire every few milliseconds, so the loop returns on time.
void runMessagesFor (double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
        juce::detail::dispatchNextMessageOnSystemQueue (false);
}

// What is open during a measurement.
enum class Opened
{
    empty,          // a plain component of the editor's size with nothing in it
    emptyTicking,   // the same, with two 33 ms timers that do nothing, as the two meters have
    editorBefore,   // the editor with the old meters
    editorAfter     // the editor as it ships
};

// A timer that only ticks: what the meters' 33 ms ticks cost with nothing done in them.
struct IdleTimer : juce::Timer
{
    IdleTimer() { startTimer (33); }
    void timerCallback() override {}
};

// Milliseconds of CPU per second with a window open, with the audio thread's own time left out.
double measureWindow (DelayProcessor& processor, const AudioThread& audio, Opened window)
{
    std::optional<OpenEditor> editor;
    juce::Component empty;
    std::optional<IdleTimer> ticks[2];

    if (window == Opened::empty || window == Opened::emptyTicking)
    {
        if (window == Opened::emptyTicking)
            for (auto& t : ticks)
                t.emplace();

        empty.setSize (760, 400);
        empty.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        empty.setVisible (true);
    }
    else
    {
        editor.emplace (processor, window == Opened::editorBefore);
    }

    runMessagesFor (0.5); // the window maps and paints; the meters reach the level

    const auto processBefore = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
    const auto audioBefore = audio.cpu();
    const auto wallBefore = std::chrono::steady_clock::now();
    runMessagesFor (2.0);
    const auto cpu = (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processBefore) - (audio.cpu() - audioBefore);
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();

    if (window == Opened::empty || window == Opened::emptyTicking)
        empty.removeFromDesktop();

    return 1000.0 * cpu / wall;
}

struct Figures
{
    double before, after, empty, emptyTicking;
};

// One input, with audio running throughout: each window in turn, three rounds, the median of each.
// Taking turns spreads the machine's own ups and downs over all three alike.
Figures measure (Input input)
{
    DelayProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    AudioThread audio (processor, input);
    juce::Thread::sleep (2500); // the echoes of the steady sine settle

    std::vector<double> samples[4];
    for (int round = 0; round < 3; ++round)
        for (const auto window : { Opened::editorBefore, Opened::editorAfter, Opened::empty, Opened::emptyTicking })
            samples[(int) window].push_back (measureWindow (processor, audio, window));

    const auto median = [] (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    };

    return { median (samples[(int) Opened::editorBefore]), median (samples[(int) Opened::editorAfter]),
             median (samples[(int) Opened::empty]), median (samples[(int) Opened::emptyTicking]) };
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    {
        DelayProcessor processor;
        processor.prepareToPlay (48000.0, 512);

        // Opening: construction, layout and a first full paint into an image of the window's size.
        constexpr int openings = 50;
        juce::Image canvas (juce::Image::ARGB, 760, 400, true);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < openings; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            juce::Graphics g (canvas);
            editor->paintEntireComponent (g, true);
            processor.editorBeingDeleted (editor.get());
        }
        const auto openMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() / openings;
        std::printf ("editor open (construct + first paint): %.3f ms\n", openMs);
    }

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::printf ("open editor: skipped, no display (run under xvfb-run)\n");
        return 0;
    }

    // Without a window manager, JUCE's window set-up asks for atoms a bare X server rejects; those
    // errors are harmless, but Xlib's default handler would end the program.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    std::printf ("display refresh rate as the framework sees it: %s\n",
                 display->verticalFrequencyHz.has_value() ? (juce::String (*display->verticalFrequencyHz, 1) + " Hz").toRawUTF8()
                                                          : "unknown (its window timers run at 100 Hz)");

    std::printf ("open window, CPU per second (this process without its audio thread; 100 %% = one core):\n");
    std::printf ("  %-40s %21s %21s %7s %21s %21s\n", "input", "before (repaint all)", "after", "ratio", "empty window",
                 "+ two idle 33 ms timers");

    const auto percent = [] (double msPerSecond) { return msPerSecond / 10.0; };
    Figures silent {}, moving {};
    Figures all[3] {};
    int row = 0;

    for (const auto input : { Input::silent, Input::steadySine, Input::movingPeaks })
    {
        const auto f = measure (input);
        std::printf ("  %-40s %8.2f ms (%5.2f %%) %8.2f ms (%5.2f %%) %7.3f %8.2f ms (%5.2f %%) %8.2f ms (%5.2f %%)\n",
                     describe (input), f.before, percent (f.before), f.after, percent (f.after), f.after / f.before, f.empty,
                     percent (f.empty), f.emptyTicking, percent (f.emptyTicking));
        std::fflush (stdout);

        all[row++] = f;
        if (input == Input::silent)
            silent = f;
        if (input == Input::movingPeaks)
            moving = f;
    }

    // The empty window with two idle timers is the least any editor can cost whose two meters
    // tick every 33 ms: what is above it is the editor's own work.
    std::printf ("the editor's own work, above the empty window with two idle timers (before -> after, ratio):\n");
    row = 0;
    for (const auto input : { Input::silent, Input::steadySine, Input::movingPeaks })
    {
        const auto& f = all[row++];
        std::printf ("  %-40s %8.2f ms -> %5.2f ms %7.3f\n", describe (input), f.before - f.emptyTicking,
                     f.after - f.emptyTicking, (f.after - f.emptyTicking) / (f.before - f.emptyTicking));
    }

    std::printf ("targets:\n");
    std::printf ("  silent at most 0.5 %% of one core: %s (%.2f %%); the least reachable here with the meters' ticks: %.2f %%\n",
                 percent (silent.after) <= 0.5 ? "met" : "missed", percent (silent.after), percent (silent.emptyTicking));
    std::printf ("  moving at most half of before: %s (%.3f); the least reachable ratio here with the meters' ticks: %.3f\n",
                 moving.after <= 0.5 * moving.before ? "met" : "missed", moving.after / moving.before,
                 moving.emptyTicking / moving.before);
    return 0;
}
