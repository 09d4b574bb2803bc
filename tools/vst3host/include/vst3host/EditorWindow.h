#pragma once

// The plug-in's editor view embedded in a top-level X11 window of the host's own, as a Linux DAW
// shows it. Needs an X server (DISPLAY); Xvfb will do.

#include "vst3host/Vst3Host.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv::vst3
{

// 8-bit RGB pixels, row by row from the top.
struct Image
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

class EditorWindow
{
public:
    // Creates the controller's "editor" view, asks it for its size, opens a window of that size
    // and attaches the view to it with the platform type "X11EmbedWindowID". Throws HostError
    // when there is no X display, no editor, or the view refuses the platform type.
    //
    // A content scale other than 1 is given to the view through
    // IPlugViewContentScaleSupport::setContentScaleFactor before the size is asked for and the
    // view attached, as a host on a display scaled to 150 % or 200 % does; a view that does not
    // take it throws HostError.
    explicit EditorWindow (Plugin& plugin, double contentScale = 1.0);
    ~EditorWindow();

    // The size the view reports now (IPlugView::getSize).
    int viewWidth() const;
    int viewHeight() const;

    // Services the plug-in's run loop and the window's X events for a while, so that the view can
    // paint and react.
    void run (std::chrono::milliseconds duration);

    // What the window shows now, view included.
    Image capture() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Writes an 8-bit RGB PNG; throws HostError when the file cannot be written.
void writePng (const std::string& path, const Image& image);
Image readPng (const std::string& path);

} // namespace orv::vst3
