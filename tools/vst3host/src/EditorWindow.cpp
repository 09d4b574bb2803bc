/*
 * Shows a plug-in's editor the way a Linux host does. It opens an X display, creates the
 * controller's editor view and sizes a top-level window from it, waits until the window is mapped,
 * then attaches the view. PlugFrame is the view's frame: it carries out resize requests on the
 * window and forwards run-loop registrations to the module's shared RunLoop, whose poll also wakes
 * on the X connection. run alternates between dropping queued X events and pumping that loop, and
 * capture reads the pixels, from the composite pixmap when the server has that extension.
 */
#include "vst3host/EditorWindow.h"
#include "vst3host/X11Support.h"

#include "HostContext.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>

namespace orv::vst3
{

namespace
{
// The window the view lives in. JUCE-built plug-ins look for the host's run loop here, and
// service their whole GUI through it.
class PlugFrame final : public IPlugFrame,
                        public Linux::IRunLoop
{
public:
    PlugFrame (Display* d, Window w, HostApplication& h) : display (d), window (w), host (h) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;

        // X refuses zero-sized windows, so each side is kept at one pixel or more. The sync makes
        // the new size take effect at the server before the view is told of it.
        XResizeWindow (display, window, (unsigned) std::max (1, newSize->getWidth()), (unsigned) std::max (1, newSize->getHeight()));
        XSync (display, False);
        return view->onSize (newSize);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* h, Linux::FileDescriptor fd) override { return host.registerEventHandler (h, fd); }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* h) override { return host.unregisterEventHandler (h); }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* h, Linux::TimerInterval ms) override { return host.registerTimer (h, ms); }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* h) override { return host.unregisterTimer (h); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // Both interfaces are the same object, so a plug-in that finds IRunLoop through its frame
        // reaches the host's run loop. Each answer adds a reference that the caller must release.
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPlugFrame::iid))
        {
            addRef();
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }

        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        {
            addRef();
            *obj = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    ORV_REFCOUNT_METHODS

private:
    // Private, so only the reference count can end a frame.
    ~PlugFrame() = default;

    Display* display;
    Window window;
    HostApplication& host;
};

} // namespace

//==================================================================================================
struct EditorWindow::Impl
{
    ~Impl();

    Plugin* plugin = nullptr;
    HostApplication* host = nullptr;
    Display* display = nullptr;
    Window window = 0;
    // True when the composite extension redirects the window, so capture must read the pixmap
    // rather than the window.
    bool offscreen = false;
    IPtr<IPlugView> view;
    IPtr<PlugFrame> frame;
    // Set only once attached() succeeds, so the destructor calls removed() only for a view that
    // was attached.
    bool attached = false;
};

EditorWindow::Impl::~Impl()
{
    // Detaching the view and clearing its frame come before the view is released, while the window
    // and frame it was given still exist.
    if (view != nullptr)
    {
        if (attached)
            view->removed();

        view->setFrame (nullptr);
        view = nullptr;
    }

    // Let the plug-in finish tearing its window down before ours goes.
    if (host != nullptr)
    {
        host->runLoop().runFor (std::chrono::milliseconds (20));
        // The X connection is closed below, so its descriptor must leave the poll set first.
        host->runLoop().setExtraWakeFd (-1);
    }
    frame = nullptr;

    if (display != nullptr)
    {
        if (window != 0)
            XDestroyWindow (display, window);

        XCloseDisplay (display);
    }
}

// If a step throws, the members built so far are destroyed, and Impl's destructor tears down
// whatever exists of the display, window, frame and view.
EditorWindow::EditorWindow (Plugin& plugin, double contentScale) : impl (std::make_unique<Impl>())
{
    impl->plugin = &plugin;
    // The run loop belongs to the module's host, so every plug-in of one module shares it.
    impl->host = plugin.impl->context->host.get();

    impl->display = openDisplay();

    // owned takes over the reference that createView returns; a null view means the plug-in has no
    // editor.
    impl->view = owned (plugin.impl->controller->createView (Vst::ViewType::kEditor));
    if (impl->view == nullptr)
        throw HostError ("the plug-in has no editor view");

    if (impl->view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        throw HostError ("the editor view does not support X11 embedding");

    // The scale is set before getSize, so the size asked for below is the scaled one.
    if (contentScale != 1.0)
    {
        IPlugViewContentScaleSupport* scaling = nullptr;
        if (impl->view->queryInterface (IPlugViewContentScaleSupport::iid, (void**) &scaling) != kResultOk || scaling == nullptr)
            throw HostError ("the editor view does not support content scaling");

        const auto result = scaling->setContentScaleFactor ((IPlugViewContentScaleSupport::ScaleFactor) contentScale);
        scaling->release();

        if (result != kResultOk)
            throw HostError ("the editor view refuses the content scale " + std::to_string (contentScale));
    }

    ViewRect size {};
    if (impl->view->getSize (&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0)
        size = ViewRect (0, 0, 640, 480);

    auto* display = impl->display;
    const auto screen = DefaultScreen (display);
    impl->window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0,
                                        (unsigned) size.getWidth(), (unsigned) size.getHeight(), 0,
                                        BlackPixel (display, screen), BlackPixel (display, screen));
    XStoreName (display, impl->window, ("orv-host: " + plugin.classInfo().name).c_str());

    // With its contents kept off-screen, the window can be read back whole even while other
    // windows (say, another test's) cover it.
    int compositeEvent = 0, compositeError = 0;
    if (XCompositeQueryExtension (display, &compositeEvent, &compositeError))
    {
        XCompositeRedirectWindow (display, impl->window, CompositeRedirectAutomatic);
        impl->offscreen = true;
    }

    // StructureNotifyMask is what makes the server send the MapNotify awaited below.
    XSelectInput (display, impl->window, StructureNotifyMask | ExposureMask);
    XMapWindow (display, impl->window);

    // Blocks until the server reports this window mapped, so the view is attached to a window that
    // is on screen. Any other events read in the meantime are dropped.
    for (XEvent event; ! (XNextEvent (display, &event) == 0 && event.type == MapNotify && event.xmap.window == impl->window);)
    {
    }

    // With the X connection in the poll set, X traffic wakes the run loop without waiting out its
    // timeout.
    impl->host->runLoop().setExtraWakeFd (ConnectionNumber (display));

    impl->frame = owned (new PlugFrame (display, impl->window, *impl->host));
    impl->view->setFrame (impl->frame);

    // The X11EmbedWindowID platform type takes the window ID itself, cast to a pointer.
    if (impl->view->attached (reinterpret_cast<void*> (impl->window), kPlatformTypeX11EmbedWindowID) != kResultOk)
        throw HostError ("the editor view refuses to attach to the window");

    impl->attached = true;
    XSync (display, False);
}

EditorWindow::~EditorWindow() = default;

int EditorWindow::viewWidth() const
{
    // r starts empty, so a getSize that writes nothing gives 0.
    ViewRect r {};
    impl->view->getSize (&r);
    return r.getWidth();
}

int EditorWindow::viewHeight() const
{
    ViewRect r {};
    impl->view->getSize (&r);
    return r.getHeight();
}

void EditorWindow::run (std::chrono::milliseconds duration)
{
    // Time is checked only between rounds, so a run can last up to one 10 ms pump, plus callback
    // time, longer than asked.
    const auto end = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < end)
    {
        discardPendingEvents (impl->display);
        impl->host->runLoop().pump (std::chrono::milliseconds (10));
    }
}

Image EditorWindow::capture() const
{
    // The sync makes the server finish pending drawing requests before the pixels are read.
    XSync (impl->display, False);

    XWindowAttributes attributes {};
    XGetWindowAttributes (impl->display, impl->window, &attributes);

    if (! impl->offscreen)
        return readPixels (impl->display, impl->window, attributes);

    // Off screen, the window's pixels are in the pixmap that the composite extension keeps for it.
    struct NamedPixmap
    {
        Display* display;
        Pixmap pixmap;
        ~NamedPixmap() { XFreePixmap (display, pixmap); }
    };

    // The pixmap is freed when named goes out of scope, also when readPixels throws.
    const NamedPixmap named { impl->display, XCompositeNameWindowPixmap (impl->display, impl->window) };
    return readPixels (impl->display, named.pixmap, attributes);
}

//==================================================================================================
void writePng (const std::string& path, const Image& image)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    png.width = (png_uint_32) image.width;
    png.height = (png_uint_32) image.height;
    png.format = PNG_FORMAT_RGB;

    // A row stride of 0 lets libpng work out each row as width times three bytes, so rgb must hold
    // width * height * 3 bytes.
    if (! png_image_write_to_file (&png, path.c_str(), 0, image.rgb.data(), 0, nullptr))
    {
        const std::string message = png.message;
        png_image_free (&png);
        throw HostError ("cannot write '" + path + "': " + message);
    }
}

Image readPng (const std::string& path)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;

    if (! png_image_begin_read_from_file (&png, path.c_str()))
        throw HostError ("cannot read '" + path + "' as PNG: " + png.message);

    // The format is set after the header is read, so libpng converts the file to 8-bit RGB. It is
    // also set before PNG_IMAGE_SIZE, which sizes the buffer from that format.
    png.format = PNG_FORMAT_RGB;
    Image image;
    image.width = (int) png.width;
    image.height = (int) png.height;
    image.rgb.resize (PNG_IMAGE_SIZE (png));

    if (! png_image_finish_read (&png, nullptr, image.rgb.data(), 0, nullptr))
    {
        const std::string message = png.message;
        png_image_free (&png);
        throw HostError ("cannot read '" + path + "' as PNG: " + message);
    }

    return image;
}

} // namespace orv::vst3
