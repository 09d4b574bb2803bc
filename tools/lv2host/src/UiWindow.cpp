/*
 * Hosts an LV2 plug-in's X11 UI in a top-level X window so that it can be driven and inspected.
 * The constructor finds the plug-in's first X11 UI through lilv and loads its library. It then
 * creates and maps a host window, instantiates the UI with that window as its parent, and pushes
 * the instance's current control values to it. The heap-allocated Impl owns the display, the
 * library, the UI handle and every feature struct given to the UI, so the pointers the UI holds
 * stay valid until Impl is destroyed. Control writes made by the UI are recorded and forwarded to
 * the instance, and run() gives the UI its idle calls.
 */
#include "lv2host/UiWindow.h"

#include "WorldContext.h"

#include "vst3host/X11Support.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace orv::lv2
{

namespace
{
// File-system paths, not URIs, for the binary and bundle, ready for dlopen and for instantiate.
struct FoundUi
{
    std::string uri, binaryPath, bundlePath;
};

FoundUi findX11Ui (const WorldContext& context, const std::string& pluginUri)
{
    const auto* plugin = context.findPlugin (pluginUri);
    const NodePtr x11Class (context.uri (LV2_UI__X11UI));

    auto* uis = lilv_plugin_get_uis (plugin);
    FoundUi found;
    // The first UI whose class is X11 wins, and any later ones are ignored.
    LILV_FOREACH (uis, i, uis)
    {
        const auto* ui = lilv_uis_get (uis, i);
        if (! lilv_ui_is_a (ui, x11Class.get()))
            continue;

        // lilv returns newly allocated path strings; they are copied into the std::string members
        // before being freed below.
        auto* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        auto* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
        found = { lilv_node_as_uri (lilv_ui_get_uri (ui)), binary, bundle };
        lilv_free (binary);
        lilv_free (bundle);
        break;
    }
    lilv_uis_free (uis);

    // An empty uri means no X11 UI matched.
    if (found.uri.empty())
        throw HostError ("the plug-in <" + pluginUri + "> has no X11 UI");
    return found;
}
} // namespace

//==================================================================================================
struct UiWindow::Impl
{
    // Tears down in dependency order: the UI is cleaned up while its parent window and display
    // still exist, and the library is closed last because cleanup's code lives in it.
    ~Impl();

    Instance* instance = nullptr;
    Display* display = nullptr;
    Window window = 0;

    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    Window widget = 0;
    const LV2UI_Idle_Interface* idle = nullptr;

    std::vector<PortWrite> writes;

    // Zero until the UI calls the resize feature.
    int requestedWidth = 0, requestedHeight = 0;
    LV2UI_Resize resize {};
    std::vector<LV2_Options_Option> options;
    // These live in Impl rather than on the stack because the UI may keep the feature pointers for
    // its whole lifetime.
    LV2_Feature mapFeature {}, parentFeature {}, instanceFeature {}, idleFeature {}, resizeFeature {}, optionsFeature {};
    std::vector<const LV2_Feature*> features;
};

UiWindow::Impl::~Impl()
{
    if (ui != nullptr)
        descriptor->cleanup (ui);

    if (display != nullptr)
    {
        if (window != 0)
            XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    if (library != nullptr)
        dlclose (library);
}

UiWindow::UiWindow (Instance& instance) : impl (std::make_unique<Impl>())
{
    impl->display = vst3::openDisplay();

    const auto& context = *instance.world();
    const auto found = findX11Ui (context, instance.pluginUri());

    // The UI's library is the plug-in's own here; dlopen hands back the handle lilv already holds.
    impl->library = dlopen (found.binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (impl->library == nullptr)
        throw HostError ("cannot load the UI's library: " + std::string (dlerror()));

    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (impl->library, "lv2ui_descriptor"));
    if (entry == nullptr)
        throw HostError ("the UI's library has no lv2ui_descriptor");

    for (uint32_t i = 0; (impl->descriptor = entry (i)) != nullptr; ++i)
        if (found.uri == impl->descriptor->URI)
            break;
    if (impl->descriptor == nullptr)
        throw HostError ("the UI's library does not describe <" + found.uri + ">");

    auto* display = impl->display;
    const auto screen = DefaultScreen (display);
    // Read back from the screen: a JUCE UI inside a composite-redirected window reads back black
    // under Xvfb. The window sits in the bottom right of a 1280 x 800 screen, clear of the VST3
    // editor windows that other tests open at the top left.
    impl->window = XCreateSimpleWindow (display, RootWindow (display, screen), 500, 400, 320, 200, 0,
                                        BlackPixel (display, screen), BlackPixel (display, screen));
    XStoreName (display, impl->window, "orv lv2host");

    XSelectInput (display, impl->window, StructureNotifyMask | ExposureMask);
    XMapWindow (display, impl->window);
    // Blocks until this window's MapNotify arrives, discarding every other event, so the UI is
    // embedded in a window that is already mapped.
    for (XEvent event; ! (XNextEvent (display, &event) == 0 && event.type == MapNotify && event.xmap.window == impl->window);)
    {
    }

    // The host window follows the size that the UI asks for, as hosts with fixed-size UIs do.
    impl->resize = { impl.get(), [] (LV2UI_Feature_Handle handle, int width, int height) -> int
                     {
                         // The handle is the Impl pointer stored in the first field of resize. A
                         // captureless lambda converts to the plain function pointer that
                         // LV2UI_Resize needs.
                         auto& self = *static_cast<Impl*> (handle);
                         self.requestedWidth = width;
                         self.requestedHeight = height;
                         // X rejects zero sizes, so a request of 0 x 0 still resizes the window to
                         // 1 x 1 while the requested values are stored as given.
                         XResizeWindow (self.display, self.window, (unsigned) std::max (1, width), (unsigned) std::max (1, height));
                         XSync (self.display, False);
                         return 0;
                     } };

    // An empty options list: its only entry is the zeroed terminator.
    impl->options = { { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    auto& urids = instance.world()->urids;
    impl->mapFeature = { LV2_URID__map, &urids.mapFeature };
    impl->parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (impl->window) };
    impl->instanceFeature = { LV2_INSTANCE_ACCESS_URI, instance.handle() };
    impl->idleFeature = { LV2_UI__idleInterface, nullptr };
    impl->resizeFeature = { LV2_UI__resize, &impl->resize };
    impl->optionsFeature = { LV2_OPTIONS__options, impl->options.data() };
    // The trailing nullptr ends the feature array, as LV2 requires.
    impl->features = { &impl->mapFeature, &impl->parentFeature, &impl->instanceFeature, &impl->idleFeature,
                       &impl->resizeFeature, &impl->optionsFeature, nullptr };

    // A float written to a port (protocol 0) is the host's new value for that control port.
    impl->instance = &instance;
    const auto write = [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& self = *static_cast<Impl*> (controller);
        // Only plain 4-byte floats are accepted; writes with any other protocol or size, such as
        // events or atoms, are dropped.
        if (protocol != 0 || size != sizeof (float))
            return;

        float value;
        std::memcpy (&value, buffer, sizeof (value));
        // For example, the UI setting port 3 to 0.5 records {3, 0.5} and then sets the instance's
        // control 3 to 0.5.
        self.writes.push_back ({ port, value });
        self.instance->setControl (port, value);
    };

    LV2UI_Widget widget = nullptr;
    impl->ui = impl->descriptor->instantiate (impl->descriptor, instance.pluginUri().c_str(), found.bundlePath.c_str(),
                                              write, impl.get(), &widget, impl->features.data());
    if (impl->ui == nullptr)
        throw HostError ("the UI refused to instantiate");

    // On X11 the widget is the UI's child window id, passed back through the void pointer.
    impl->widget = (Window) reinterpret_cast<uintptr_t> (widget);


    // The idle interface is optional; when it is absent, run() only drains events.
    if (impl->descriptor->extension_data != nullptr)
        impl->idle = static_cast<const LV2UI_Idle_Interface*> (impl->descriptor->extension_data (LV2_UI__idleInterface));

    XSync (display, False);
    // Gives the UI the instance's current values so that it starts out showing host state and not
    // its own defaults.
    sendControlValues();
}

UiWindow::~UiWindow() = default;

const std::vector<UiWindow::PortWrite>& UiWindow::writes() const noexcept { return impl->writes; }
void UiWindow::clearWrites() { impl->writes.clear(); }

// Uses protocol 0 with a float payload, the same format the write callback accepts.
void UiWindow::sendControlValues()
{
    if (impl->descriptor->port_event == nullptr)
        return;

    for (const auto port : impl->instance->controlInputPorts())
    {
        const auto value = impl->instance->control (port);
        impl->descriptor->port_event (impl->ui, port, sizeof (float), 0, &value);
    }
}

// Sends a wheel click as a button press and release at (x, y) in the UI widget's coordinates; up
// selects X button 4 and down selects button 5.
void UiWindow::scrollWheel (int x, int y, bool up)
{
    // The UI's own window under the point takes the press, as the X server would deliver it.
    Window target = impl->widget;
    int cx = x, cy = y;
    for (;;)
    {
        Window child = 0, ignored = 0;
        int tx = 0, ty = 0;
        // Translating a window onto itself yields the child under the point; a zero child means
        // the deepest window has been reached.
        if (! XTranslateCoordinates (impl->display, target, target, cx, cy, &tx, &ty, &child) || child == 0)
            break;
        // Converts the point into the child's coordinates. For example, (10, 10) over a child
        // placed at (4, 6) becomes (6, 4).
        XTranslateCoordinates (impl->display, target, child, cx, cy, &tx, &ty, &ignored);
        target = child;
        cx = tx;
        cy = ty;
    }

    for (const auto type : { ButtonPress, ButtonRelease })
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.display = impl->display;
        event.xbutton.window = target;
        event.xbutton.root = DefaultRootWindow (impl->display);
        event.xbutton.x = cx;
        event.xbutton.y = cy;
        event.xbutton.same_screen = True;
        event.xbutton.button = up ? Button4 : Button5;
        event.xbutton.time = CurrentTime;
        // Propagation is on, so a window that does not select button events passes the event up to
        // its ancestors.
        XSendEvent (impl->display, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    // Flushes both events to the server before returning.
    XSync (impl->display, False);
}

// The UI's own widget size as the server sees it, which can differ from what the UI asked for
// through resize.
int UiWindow::widgetWidth() const
{
    XWindowAttributes a {};
    XGetWindowAttributes (impl->display, impl->widget, &a);
    return a.width;
}

int UiWindow::widgetHeight() const
{
    XWindowAttributes a {};
    XGetWindowAttributes (impl->display, impl->widget, &a);
    return a.height;
}

// Both return 0 if the UI never called resize.
int UiWindow::requestedWidth() const noexcept { return impl->requestedWidth; }
int UiWindow::requestedHeight() const noexcept { return impl->requestedHeight; }

void UiWindow::run (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    // Polls about every 10 ms until the duration has passed; a zero duration does nothing.
    while (std::chrono::steady_clock::now() < end)
    {
        // Clears queued X events so that the queue does not grow while the UI runs.
        vst3::discardPendingEvents (impl->display);

        if (impl->idle != nullptr)
            impl->idle->idle (impl->ui);

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

// Reads the host window, which also contains the embedded UI widget.
vst3::Image UiWindow::capture() const
{
    XSync (impl->display, False);

    XWindowAttributes attributes {};
    XGetWindowAttributes (impl->display, impl->window, &attributes);

    // Raises the window so that no other window covers it when its pixels are read.
    XRaiseWindow (impl->display, impl->window);
    XSync (impl->display, False);
    return vst3::readPixels (impl->display, impl->window, attributes);
}

} // namespace orv::lv2
