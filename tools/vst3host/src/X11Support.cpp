/*
 * Opens the X display and copies a window's pixels into an 8-bit RGB image. openDisplay first runs
 * prepareXlib, which, once per process, turns on Xlib thread support and installs a handler that
 * ignores X errors. readPixels reads the whole drawable and converts each pixel through the
 * visual's red, green and blue masks.
 */
#include "vst3host/X11Support.h"

#include <X11/Xutil.h>

#include <cstdlib>

namespace orv::vst3
{

namespace
{
// Scales one channel, wherever the visual keeps it in a pixel, to 0..255.
int channelValue (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    int shift = 0;
    // Finds the mask's lowest set bit, then divides by the channel's full value; a 0xF800 mask
    // gives shift 11 and maximum 31, so 31 becomes 255.
    while (((mask >> shift) & 1) == 0)
        ++shift;

    return (int) (((pixel & mask) >> shift) * 255 / (mask >> shift));
}

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void prepareXlib()
{
    // The static initializer runs exactly once, even when threads race, so XInitThreads comes
    // before any other Xlib call.
    static const bool done = []
    {
        XInitThreads();
        XSetErrorHandler (ignoreXError);
        return true;
    }();

    (void) done;
}

Display* openDisplay()
{
    const char* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
        throw HostError ("no X display: DISPLAY is not set");

    prepareXlib();

    // A null name makes Xlib read DISPLAY itself; the earlier check only supplies the error
    // message.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        throw HostError (std::string ("cannot open the X display '") + displayName + "'");

    return display;
}

Image readPixels (Display* display, Drawable drawable, const XWindowAttributes& window)
{
    const auto width = window.width, height = window.height;
    const auto& visual = *window.visual;
    auto* x = XGetImage (display, drawable, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

    if (x == nullptr)
        throw HostError ("cannot read the window's pixels");

    Image image;
    image.width = width;
    image.height = height;
    // Three bytes per pixel, row by row, with no padding.
    image.rgb.resize ((size_t) width * (size_t) height * 3);

    auto* out = image.rgb.data();
    for (int y = 0; y < height; ++y)
    {
        for (int col = 0; col < width; ++col)
        {
            const auto pixel = XGetPixel (x, col, y);
            *out++ = (uint8_t) channelValue (pixel, visual.red_mask);
            *out++ = (uint8_t) channelValue (pixel, visual.green_mask);
            *out++ = (uint8_t) channelValue (pixel, visual.blue_mask);
        }
    }

    XDestroyImage (x);
    return image;
}

void discardPendingEvents (Display* display)
{
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
    }
}

} // namespace orv::vst3
