// What the editor costs on the message thread: the time to open it (construct, lay out and paint
// it once), and the CPU time of one second with it open and idle, when only the two meters tick.
// The idle measurement needs an X display (Xvfb works); it counts this process only, not the
// X server's own drawing.
#include "PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

void runMessagesFor (double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        while (juce::detail::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (1);
    }
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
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

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::printf ("idle editor: skipped, no display (run under xvfb-run)\n");
        return 0;
    }

    // Without a window manager, JUCE's window set-up asks for atoms a bare X server rejects; those
    // errors are harmless, but Xlib's default handler would end the program.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    // Idle: the editor in a real window, the meters polling a steady level.
    processor.meterLevels.input.store (0.5f);
    processor.meterLevels.output.store (0.25f);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    runMessagesFor (0.5); // let the window map and paint once

    const auto cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    runMessagesFor (1.0);
    const auto cpu = cpuSeconds() - cpuBefore;
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
    std::printf ("idle open editor: %.1f ms CPU per second (%.2f %% of one core)\n", 1000.0 * cpu / wall, 100.0 * cpu / wall);

    editor->removeFromDesktop();
    processor.editorBeingDeleted (editor.get());
    return 0;
}
