#pragma once

// A plug-in's X11 UI (ui:X11UI) opened in a top-level window of the host's own, as Linux hosts
// embed it: ui:parent, instance-access, ui:resize and ui:idleInterface. Like a host, it tells the
// UI of the control ports' values, and sets a port when the UI writes to it. Needs an X server
// (DISPLAY); Xvfb will do.

#include "lv2host/Lv2Host.h"
#include "vst3host/EditorWindow.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace orv::lv2
{

class UiWindow
{
public:
    // Throws HostError when there is no X display, the plug-in has no X11 UI, or it fails to open.
    explicit UiWindow (Instance& instance);
    ~UiWindow();

    // The size of the UI's own widget (its X window) now.
    int widgetWidth() const;
    int widgetHeight() const;

    // The last size the UI asked the host for through ui:resize (0 x 0 before any request).
    int requestedWidth() const noexcept;
    int requestedHeight() const noexcept;

    // Calls the UI's idle interface and services the window's X events for a while.
    void run (std::chrono::milliseconds duration);

    // What the host window shows now, UI included.
    vst3::Image capture() const;

    // The values the UI wrote to ports through the host's write function, in order. Each was set
    // on the instance's control port at once, as a host does.
    struct PortWrite
    {
        uint32_t port;
        float value;
    };
    const std::vector<PortWrite>& writes() const noexcept;
    void clearWrites();

    // Tells the UI of every control input port's value, as hosts do when the UI opens (the
    // constructor does so) and when a value changes.
    void sendControlValues();

    // Turns the mouse wheel by one notch over a point of the UI, in the widget's pixels.
    void scrollWheel (int x, int y, bool up);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace orv::lv2
