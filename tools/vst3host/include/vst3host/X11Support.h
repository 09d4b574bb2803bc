#pragma once

// The X11 plumbing that both of our test hosts' editor windows share.

#include "vst3host/EditorWindow.h"

#include <X11/Xlib.h>

namespace orv::vst3
{

// Xlib set up as a DAW sets it up before any plug-in runs: threads enabled, and protocol errors
// ignored rather than fatal. Plug-ins built with JUCE leave both to the host, and Xlib's default
// handler would end the process over a harmless error (say, an atom that a bare X server lacks).
void prepareXlib();

// Prepares Xlib and opens a connection to the display that DISPLAY names. Throws HostError when
// DISPLAY is not set or the display cannot be opened.
Display* openDisplay();

// Reads the pixels of a window, or of the pixmap that holds its contents, as 8-bit RGB. The
// window's visual says where each channel sits in a pixel: an image of a pixmap carries no masks.
// Throws HostError when the server cannot give them.
Image readPixels (Display* display, Drawable drawable, const XWindowAttributes& window);

// Takes every event the server has queued for this connection: the test hosts react to none, but
// an unread queue would grow without end.
void discardPendingEvents (Display* display);

} // namespace orv::vst3
