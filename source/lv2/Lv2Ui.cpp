// The LV2 plug-in's X11 UI: the processor's editor, embedded in the host's window, in the same
// process as the plug-in (instance-access). It tells the host of every parameter change that did
// not come from the host's own ports -- a knob turned, a program chosen, a state restored -- by
// writing the raw value to the parameter's control port, so that the host shows it, records it as
// automation, and does not write the old value back on its next run.

#include "Lv2Features.h"
#include "Lv2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <optional>

namespace
{
// A top-level window, parented to the host's widget, that holds the editor. It follows the host's
// size, passes the editor's own size changes to the host, and marks changed parameters that idle()
// later writes to the ports.
class Lv2Ui final : private juce::Component, private juce::ComponentListener, private juce::AudioProcessorListener
{
public:
    // If the processor makes no editor, this returns before touching the widget; hasEditor() is
    // then false and the descriptor discards the object.
    Lv2Ui (Lv2Plugin& pluginIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, void* parent,
           const LV2UI_Resize* hostResizeIn, const LV2_URID_Map* mapIn, std::optional<float> scaleFactorIn, LV2UI_Widget* widget)
        : plugin (pluginIn)
        , write (writeIn)
        , controller (controllerIn)
        , hostResize (hostResizeIn)
        , map (mapIn)
        , scaleFactor (scaleFactorIn)
    {
        auto& processor = plugin.getProcessor();
        // Listener callbacks carry the processor's own parameter index; this table maps each port
        // slot to it.
        for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
            parameterIndices[i] = processor.apvts.getParameter (Lv2Ports::parameterIds[i])->getParameterIndex();

        editor.reset (processor.createEditorIfNeeded());
        if (editor == nullptr)
            return;

        setSize (editor->getWidth(), editor->getHeight());
        addAndMakeVisible (*editor);
        setOpaque (true);
        setVisible (false);
        removeFromDesktop();
        addToDesktop (editor->wantsLayerBackedView() ? 0 : juce::ComponentPeer::windowRequiresSynchronousCoreGraphicsRendering, parent);
        editor->addComponentListener (this);
        *widget = getWindowHandle();
        setVisible (true);

        // The scale is set before the size request, so the host is asked for the scaled size: an
        // editor of 400 by 300 at a scale of 2 asks for 800 by 600.
        editor->setScaleFactor (scaleFactor.value_or (1.0f));
        requestHostResize();
        processor.addListener (this);
    }

    // The processor hears of the editor's end here, before the editor member itself is destroyed
    // after this body.
    ~Lv2Ui() override
    {
        auto& processor = plugin.getProcessor();
        processor.removeListener (this);
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            processor.editorBeingDeleted (editor.get());
        }
    }

    bool hasEditor() const noexcept { return editor != nullptr; }

    // The host tells the UI of its control ports' values: when the UI opens, and as they change.
    void portEvent (uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
    {
        // Only plain floats (format 0) on parameter ports are kept: with the first parameter port
        // at 9 and 7 parameters, ports 9 to 15 become slots 0 to 6.
        if (format != 0 || bufferSize != sizeof (float) || port < Lv2Ports::firstParameter || port >= Lv2Ports::numPorts)
            return;

        const auto slot = port - Lv2Ports::firstParameter;
        std::memcpy (&hostValues[slot], buffer, sizeof (float));
        // Kept apart so that a slot the host never reported is not compared with the zero
        // hostValues starts with.
        hostValueKnown[slot] = true;
    }

    // Host values reach the listeners before the flags are drained; during that call the plug-in
    // reports that it is notifying on this thread, so those changes are not marked and only
    // changes from elsewhere are written back.
    void idle()
    {
        eventLoop->processPendingEvents();
        plugin.notifyListenersOfHostValues();

        // A state restored while no editor was open (a project of the first release, which kept
        // no port values) leaves ports that the plug-in does not follow; the editor sets them right
        // when it opens.
        if (! reconciledWithHost)
        {
            // Done once, on the first idle, after portEvent has had the host's initial values:
            // each port that differs from the plug-in's raw value is marked, so the loop below
            // overwrites it.
            reconciledWithHost = true;
            for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
                if (hostValueKnown[i] && ! juce::exactlyEqual (hostValues[i], plugin.getRawValue (i)))
                    changed[i] = true;
        }

        for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
        {
            // Reading and clearing in one step keeps a flag set meanwhile on another thread for
            // the next idle instead of losing it.
            if (! changed[i].exchange (false))
                continue;

            // The latest value, not the one at the time of the change, so several changes between
            // two idles become one write.
            const auto value = plugin.getRawValue (i);
            write (controller, Lv2Ports::parameterPort (i), sizeof (float), 0, &value);
        }
    }

    int resizeFromHost (int width, int height)
    {
        // Stops the editor's resize that follows from sending a size request back to the host,
        // which asked for this size; 0 reports success.
        const juce::ScopedValueSetter<bool> scope (resizingForHost, true);
        setSize (width, height);
        return 0;
    }

    // Answers only the instance's scale factor, and only once one is known, in a list ended by a
    // zero key; the value points into this object, so it stays valid while the UI lives.
    uint32_t getOptions (LV2_Options_Option* options)
    {
        if (map == nullptr)
            return LV2_OPTIONS_ERR_UNKNOWN;

        const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
        for (auto* o = options; o->key != 0; ++o)
            if (o->context == LV2_OPTIONS_INSTANCE && o->subject == 0 && o->key == scaleKey && scaleFactor.has_value())
            {
                o->type = map->map (map->handle, LV2_ATOM__Float);
                o->size = sizeof (float);
                o->value = &*scaleFactor;
            }
        return LV2_OPTIONS_SUCCESS;
    }

    // A scale is taken only from a 4-byte float that is finite and above zero: 1.5 is applied and
    // a new size requested, while 0, -1 or NaN are ignored.
    uint32_t setOptions (const LV2_Options_Option* options)
    {
        if (map == nullptr)
            return LV2_OPTIONS_ERR_UNKNOWN;

        const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
        const auto floatType = map->map (map->handle, LV2_ATOM__Float);
        for (auto* o = options; o->key != 0; ++o)
            if (o->context == LV2_OPTIONS_INSTANCE && o->subject == 0 && o->key == scaleKey && o->type == floatType
                && o->size == sizeof (float))
            {
                float scale;
                std::memcpy (&scale, o->value, sizeof (scale));
                if (std::isfinite (scale) && scale > 0)
                {
                    scaleFactor = scale;
                    if (editor != nullptr)
                        editor->setScaleFactor (scale);
                    requestHostResize();
                }
            }
        return LV2_OPTIONS_SUCCESS;
    }

private:
    // Runs on whichever thread set the parameter and only sets a flag; the port write waits for
    // idle() on the host's UI thread.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        // Values from the host's own ports are not the host's to be told of again.
        if (plugin.isNotifyingHostValuesOnThisThread())
            return;

        for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
            if (parameterIndices[i] == index)
                changed[i] = true;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // The window is opaque, so it must paint every pixel the editor leaves uncovered.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    // The window's area in the editor's coordinates, undoing its scale: 800 by 600 at a scale of 2
    // gives the editor 400 by 300.
    void resized() override
    {
        if (editor != nullptr)
        {
            const juce::ScopedValueSetter<bool> scope (resizingForHost, true);
            const auto area = editor->getLocalArea (this, getLocalBounds());
            editor->setBoundsConstrained ({ area.getWidth(), area.getHeight() });
        }
    }

    // A size the editor takes by itself is passed to the host; sizes that came from the host are
    // not sent back.
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! resizingForHost)
            requestHostResize();
    }

    // The host is asked only if it offers resize; this window takes the size either way, and
    // resized() then fits the editor to it.
    void requestHostResize()
    {
        if (editor == nullptr)
            return;

        const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
        if (hostResize != nullptr && hostResize->ui_resize != nullptr)
            hostResize->ui_resize (hostResize->handle, bounds.getWidth(), bounds.getHeight());
        setSize (bounds.getWidth(), bounds.getHeight());
        repaint();
    }

    // Declared first so it is destroyed after the editor; it is the same shared loop the
    // descriptor's instantiate and cleanup refer to.
    juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
    Lv2Plugin& plugin;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* hostResize;
    const LV2_URID_Map* map;
    std::optional<float> scaleFactor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool resizingForHost = false;

    std::array<int, Lv2Ports::numParameters> parameterIndices {};
    // Parameters whose value the host is still to be told of; set on whichever thread changed them.
    std::array<std::atomic<bool>, Lv2Ports::numParameters> changed {};
    std::array<float, Lv2Ports::numParameters> hostValues {};
    std::array<bool, Lv2Ports::numParameters> hostValueKnown {};
    bool reconciledWithHost = false;
};

// A missing map or option list, or a scale that is not finite or not above zero, leaves the scale
// unset, so the editor starts at 1.
std::optional<float> findScaleFactor (const LV2_URID_Map* map, const LV2_Options_Option* options)
{
    if (map == nullptr || options == nullptr)
        return {};

    const auto scale = Lv2Features::option<float> (options, map->map (map->handle, LV2_UI__scaleFactor),
                                                   map->map (map->handle, LV2_ATOM__Float));
    if (scale.has_value() && std::isfinite (*scale) && *scale > 0)
        return scale;
    return {};
}
} // namespace

// Only index 0 names a UI. Everything handed out is a function-local static, so its address stays
// valid while the library is loaded.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle ui)
                                                      {
                                                          // 0 tells the host the UI is still open.
                                                          static_cast<Lv2Ui*> (ui)->idle();
                                                          return 0;
                                                      } };
    // The handle is left null: the host passes the UI's own handle, which the lambda casts back.
    static const LV2UI_Resize resizeInterface { nullptr, [] (LV2UI_Feature_Handle ui, int width, int height)
                                                { return static_cast<Lv2Ui*> (ui)->resizeFromHost (width, height); } };
    static const LV2_Options_Interface optionsInterface {
        [] (LV2_Handle ui, LV2_Options_Option* options) { return static_cast<Lv2Ui*> (ui)->getOptions (options); },
        [] (LV2_Handle ui, const LV2_Options_Option* options) { return static_cast<Lv2Ui*> (ui)->setOptions (options); },
    };

    static const std::string uri = ORV_LV2_URI ":UI";
    static const LV2UI_Descriptor descriptor {
        uri.c_str(),
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
            LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            // Instance access gives the plug-in instance itself, so this UI runs only in the
            // plug-in's process; without it, a parent window, a write function or a widget
            // pointer, instantiation fails.
            auto* plugin = static_cast<Lv2Plugin*> (Lv2Features::findData (features, LV2_INSTANCE_ACCESS_URI));
            auto* parent = Lv2Features::findData (features, LV2_UI__parent);
            if (plugin == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
                return nullptr;

            const auto* map = static_cast<const LV2_URID_Map*> (Lv2Features::findData (features, LV2_URID__map));
            const auto* resize = static_cast<const LV2UI_Resize*> (Lv2Features::findData (features, LV2_UI__resize));
            const auto scale = findScaleFactor (map, static_cast<const LV2_Options_Option*> (Lv2Features::findData (features, LV2_OPTIONS__options)));

            // The host's thread becomes the framework's message thread before any component exists.
            const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
            // No exception may cross the C interface, so any failure becomes a null handle; a UI
            // without an editor is freed by the unique_ptr and null is returned too.
            try
            {
                auto ui = std::make_unique<Lv2Ui> (*plugin, write, controller, parent, resize, map, scale, widget);
                return ui->hasEditor() ? ui.release() : nullptr;
            }
            catch (...)
            {
                return nullptr;
            }
        },
        [] (LV2UI_Handle ui)
        {
            // This reference keeps the shared event loop alive until the UI, which holds one as
            // well, is fully destroyed.
            const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
            delete static_cast<Lv2Ui*> (ui);
        },
        [] (LV2UI_Handle ui, uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
        { static_cast<Lv2Ui*> (ui)->portEvent (port, bufferSize, format, buffer); },
        [] (const char* extension) -> const void*
        {
            // Any extension but these three gets null.
            if (std::strcmp (extension, LV2_UI__idleInterface) == 0)
                return &idleInterface;
            if (std::strcmp (extension, LV2_UI__resize) == 0)
                return &resizeInterface;
            if (std::strcmp (extension, LV2_OPTIONS__interface) == 0)
                return &optionsInterface;
            return nullptr;
        },
    };

    return index == 0 ? &descriptor : nullptr;
}
