/*
 * Implements the LV2 host on lilv. A shared WorldContext holds the lilv world and the URID map;
 * World reads plug-in descriptions from it and builds instances. Each Instance keeps an Impl that
 * owns the features, option values, port buffers and control values, all of which the plug-in
 * holds pointers to. instantiate completes the feature list before lilv instantiates, and connects
 * control and atom ports before activating; run connects the audio buffers anew for each block.
 * State goes either through lilv's state functions, which read and write control values through
 * the callbacks here, or straight to the plug-in's state interface, and render drives run over a
 * whole signal in blocks.
 */
#include "lv2host/Lv2Host.h"

#include "WorldContext.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orv::lv2
{

namespace
{
// The text of a node the caller does not own, or an empty string for a null node, so absent
// optional data reads as "".
std::string text (const LilvNode* node)
{
    return node != nullptr ? lilv_node_as_string (node) : std::string();
}

// For nodes that lilv hands over to the caller, such as names and lilv_world_get results: NodePtr
// holds the node so it is released after its text is copied into the returned string.
std::string takeText (LilvNode* node)
{
    const NodePtr owned (node);
    return text (node);
}

// Takes ownership like takeText; an absent or non-numeric node gives the fallback, so a plug-in
// with no minorVersion reads as -1, while an integer node such as 2 reads as 2.0f.
float takeFloat (LilvNode* node, float fallback)
{
    const NodePtr owned (node);
    return node != nullptr && (lilv_node_is_float (node) || lilv_node_is_int (node)) ? lilv_node_as_float (node) : fallback;
}

// Used as a predicate in describe to read each preset's label.
const char* const rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
} // namespace

//==================================================================================================
WorldContext::WorldContext()
{
    // Throws before lilv_world_free could ever be called with a null world.
    world = lilv_world_new();
    if (world == nullptr)
        throw HostError ("lilv cannot create its world");

    // Reads every bundle on the search path once, so later lookups by URI need no further loading
    // except for preset data.
    lilv_world_load_all (world);
}

WorldContext::~WorldContext()
{
    lilv_world_free (world);
}

// Shared by describe, instantiate and anything else that needs the plugin; an unknown URI throws
// instead of handing back null.
const LilvPlugin* WorldContext::findPlugin (const std::string& pluginUri) const
{
    // The URI node is only needed for the lookup, so NodePtr releases it on return.
    const NodePtr node (uri (pluginUri.c_str()));
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node.get());
    if (plugin == nullptr)
        throw HostError ("no LV2 plug-in <" + pluginUri + "> on the search path");
    return plugin;
}

//==================================================================================================
World::World() : context (std::make_shared<WorldContext>()) {}
World::~World() = default;

std::vector<std::string> World::pluginUris() const
{
    std::vector<std::string> result;
    // The order is that of lilv's plugin collection, with no sorting here.
    const auto* plugins = lilv_world_get_all_plugins (context->world);
    LILV_FOREACH (plugins, i, plugins)
        result.push_back (text (lilv_plugin_get_uri (lilv_plugins_get (plugins, i))));
    return result;
}

Description World::describe (const std::string& pluginUri) const
{
    // The get lambda returns a node the caller owns, so each of its results is passed to takeText
    // or takeFloat to be freed.
    auto* world = context->world;
    const auto* plugin = context->findPlugin (pluginUri);
    const NodePtr subject (context->uri (pluginUri.c_str()));
    const auto get = [world] (const LilvNode* s, const char* predicate)
    {
        const NodePtr p (lilv_new_uri (world, predicate));
        return lilv_world_get (world, s, p.get(), nullptr);
    };

    Description d;
    d.uri = pluginUri;
    d.name = takeText (lilv_plugin_get_name (plugin));
    d.author = takeText (lilv_plugin_get_author_name (plugin));
    d.bundleUri = text (lilv_plugin_get_bundle_uri (plugin));

    const auto* pluginClass = lilv_plugin_get_class (plugin);
    d.classUri = text (lilv_plugin_class_get_uri (pluginClass));
    d.classLabel = text (lilv_plugin_class_get_label (pluginClass));
    // A version is an integer in the data; takeFloat accepts both integer and float literals, and
    // -1 marks a missing one.
    d.minorVersion = (int) takeFloat (get (subject.get(), LV2_CORE__minorVersion), -1);
    d.microVersion = (int) takeFloat (get (subject.get(), LV2_CORE__microVersion), -1);

    // The class and property nodes are built once here and reused for every port, instead of once
    // per port and query.
    const NodePtr audioPort (context->uri (LV2_CORE__AudioPort)), controlPort (context->uri (LV2_CORE__ControlPort)),
        atomPort (context->uri (LV2_ATOM__AtomPort)), inputPort (context->uri (LV2_CORE__InputPort)),
        designation (context->uri (LV2_CORE__designation)), unitPredicate (context->uri (LV2_UNITS__unit)),
        toggled (context->uri (LV2_CORE__toggled)), integer (context->uri (LV2_CORE__integer)),
        connectionOptional (context->uri (LV2_CORE__connectionOptional));

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> minimums (numPorts), maximums (numPorts), defaults (numPorts);
    // One call fills all three arrays for every port; where the data gives no value the entry is
    // NaN, which Port keeps as it is.
    lilv_plugin_get_port_ranges_float (plugin, minimums.data(), maximums.data(), defaults.data());

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        Port p;
        p.index = i;
        p.symbol = text (lilv_port_get_symbol (plugin, port));
        p.name = takeText (lilv_port_get_name (plugin, port));
        p.isInput = lilv_port_is_a (plugin, port, inputPort.get());
        // A port that is neither audio, control nor atom becomes other, which instantiate refuses.
        p.type = lilv_port_is_a (plugin, port, audioPort.get())     ? Port::Type::audio
                 : lilv_port_is_a (plugin, port, controlPort.get()) ? Port::Type::control
                 : lilv_port_is_a (plugin, port, atomPort.get())    ? Port::Type::atom
                                                                    : Port::Type::other;
        // lilv_port_get_value gives a collection the caller must free, even when only its first
        // entry is used; a port with several designations keeps only the first.
        auto* designations = lilv_port_get_value (plugin, port, designation.get());
        if (designations != nullptr && lilv_nodes_size (designations) > 0)
            p.designation = text (lilv_nodes_get_first (designations));
        lilv_nodes_free (designations);

        p.defaultValue = defaults[i];
        p.minimum = minimums[i];
        p.maximum = maximums[i];
        auto* units = lilv_port_get_value (plugin, port, unitPredicate.get());
        if (units != nullptr && lilv_nodes_size (units) > 0)
            p.unit = text (lilv_nodes_get_first (units));
        lilv_nodes_free (units);
        p.toggled = lilv_port_has_property (plugin, port, toggled.get());
        p.integer = lilv_port_has_property (plugin, port, integer.get());
        p.connectionOptional = lilv_port_has_property (plugin, port, connectionOptional.get());
        d.ports.push_back (p);
    }

    // Collects the patch:writable properties stated directly on the plug-in's subject, in the
    // order lilv returns them.
    const NodePtr writable (context->uri (LV2_PATCH__writable));
    auto* properties = lilv_world_find_nodes (world, subject.get(), writable.get(), nullptr);
    LILV_FOREACH (nodes, i, properties)
        d.properties.push_back (text (lilv_nodes_get (properties, i)));
    lilv_nodes_free (properties);

    const NodePtr presetClass (context->uri (LV2_PRESETS__Preset));
    auto* presets = lilv_plugin_get_related (plugin, presetClass.get());
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* node = lilv_nodes_get (presets, i);
        // A preset's label lives in the preset's own data, which must be loaded into the world
        // before rdfs:label can be read.
        lilv_world_load_resource (world, node);
        d.presets.push_back ({ text (node), takeText (get (node, rdfsLabel)) });
    }
    lilv_nodes_free (presets);
    // Sorting by URI makes the preset list independent of the order lilv finds them in.
    std::sort (d.presets.begin(), d.presets.end(), [] (auto& a, auto& b) { return a.uri < b.uri; });

    auto* features = lilv_plugin_get_required_features (plugin);
    LILV_FOREACH (nodes, i, features)
        d.requiredFeatures.push_back (text (lilv_nodes_get (features, i)));
    lilv_nodes_free (features);

    auto* uis = lilv_plugin_get_uis (plugin);
    // A plug-in with several UIs contributes the classes of each, so duplicates across UIs are
    // kept.
    LILV_FOREACH (uis, i, uis)
    {
        const auto* classes = lilv_ui_get_classes (lilv_uis_get (uis, i));
        LILV_FOREACH (nodes, j, classes)
            d.uiClasses.push_back (text (lilv_nodes_get (classes, j)));
    }
    lilv_uis_free (uis);

    return d;
}

//==================================================================================================
struct Instance::Impl
{
    // Keeps the lilv world, and the URID map shared with the plug-in, alive as long as this
    // instance.
    std::shared_ptr<WorldContext> context;
    const LilvPlugin* plugin = nullptr;
    std::string uri;
    LilvInstance* instance = nullptr;
    int maxBlockLength = 0;
    bool boundedBlockLength = true;

    // Features; the options list ends with an all-zero entry.
    int32_t minBlock = 0, maxBlock = 0, sequenceSize = 0;
    float sampleRateOption = 0;
    // The options feature points into this vector's storage, so it must not be resized after
    // instantiate fills it.
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    // A null-terminated array as LV2 requires, handed to instantiate, state save and restore
    // alike.
    std::vector<const LV2_Feature*> features;

    // Ports. Atom buffers are 64-bit aligned, as LV2 requires.
    std::vector<uint32_t> audioInputs, audioOutputs;
    std::map<std::string, uint32_t> controlBySymbol;
    std::vector<uint32_t> controlInputs;
    // Indexed by port index over every port, so control ports can be connected at their own index;
    // it is sized once and never reallocated, because the plug-in holds pointers into it.
    std::vector<float> controlValues; // by port index
    std::vector<uint64_t> atomIn, atomOut;
    // UINT32_MAX marks an atom direction that has no connected port.
    uint32_t atomInPort = UINT32_MAX, atomOutPort = UINT32_MAX;
    // Mapped once: mapping takes a lock and may allocate, which run() must not.
    LV2_URID atomSequence = 0, atomChunk = 0;

    // Maps through the shared map, which may allocate or lock, so it is kept off the run path.
    LV2_URID urid (const char* u) const { return context->urids.map (u); }

    uint32_t controlPort (const std::string& symbol) const;
    void prepareAtomPorts();
};

Instance::Instance (std::unique_ptr<Impl> i) : impl (std::move (i)) {}

Instance::~Instance()
{
    if (impl->instance != nullptr)
    {
        lilv_instance_deactivate (impl->instance);
        lilv_instance_free (impl->instance);
    }
}

std::unique_ptr<Instance> World::instantiate (const std::string& pluginUri, double sampleRate, int maxBlockLength,
                                              HostFeatures offered) const
{
    // Everything is built into impl first, so a throw before the end frees it with no Instance
    // ever existing.
    auto impl = std::make_unique<Instance::Impl>();
    impl->context = context;
    impl->plugin = context->findPlugin (pluginUri);
    impl->uri = pluginUri;
    impl->maxBlockLength = maxBlockLength;
    impl->boundedBlockLength = offered.boundedBlockLength;

    auto& urids = context->urids;
    // With sequenceSize 16384 and eight-byte words, each atom buffer below holds 2048 uint64_t
    // entries.
    impl->minBlock = 1;
    impl->maxBlock = maxBlockLength;
    impl->sequenceSize = 16384;
    impl->sampleRateOption = (float) sampleRate;
    const auto intType = urids.map (LV2_ATOM__Int);
    // The last entry is all zero because LV2 reads options up to a zero-keyed terminator.
    impl->options = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &impl->minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &impl->maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &impl->sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float), &impl->sampleRateOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // The map and unmap features point at the shared map's own feature data, so URIDs agree across
    // instances of one world.
    impl->mapFeature = { LV2_URID__map, &urids.mapFeature };
    impl->unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
    impl->optionsFeature = { LV2_OPTIONS__options, impl->options.data() };
    // boundedBlockLength carries no data; its presence alone promises the plug-in that run never
    // exceeds maxBlock frames, which run enforces.
    impl->boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    if (offered.uridMap)
        impl->features.insert (impl->features.end(), { &impl->mapFeature, &impl->unmapFeature });
    if (offered.options)
        impl->features.push_back (&impl->optionsFeature);
    if (offered.boundedBlockLength)
        impl->features.push_back (&impl->boundedFeature);
    // The terminator goes last, after whichever optional features were offered;
    // HostFeatures::none() leaves only it.
    impl->features.push_back (nullptr);
    // Mapped here rather than in prepareAtomPorts, which runs on the audio thread.
    impl->atomSequence = urids.map (LV2_ATOM__Sequence);
    impl->atomChunk = urids.map (LV2_ATOM__Chunk);

    // The plug-in may keep the feature pointers, which is why they all point into impl.
    impl->instance = lilv_plugin_instantiate (impl->plugin, sampleRate, impl->features.data());
    if (impl->instance == nullptr)
        throw HostError ("the LV2 plug-in <" + pluginUri + "> refused to instantiate");

    // Every port gets a buffer: control inputs hold their defaults, atom ports a sequence each.
    const auto d = describe (pluginUri);
    const auto numPorts = d.ports.size();
    std::vector<float> defaults (numPorts, 0.0f);
    // NaN defaults become 0 when stored in the control values below, so the plug-in never reads
    // NaN from a port it was not given a value for.
    lilv_plugin_get_port_ranges_float (impl->plugin, nullptr, nullptr, defaults.data());
    impl->controlValues.assign (numPorts, 0.0f);
    // Assigned before any port is connected, since connecting hands the plug-in pointers into
    // these vectors.
    impl->atomIn.assign ((size_t) impl->sequenceSize / sizeof (uint64_t), 0);
    impl->atomOut.assign ((size_t) impl->sequenceSize / sizeof (uint64_t), 0);

    for (const auto& port : d.ports)
    {
        switch (port.type)
        {
            case Port::Type::audio:
                (port.isInput ? impl->audioInputs : impl->audioOutputs).push_back (port.index);
                break;
            case Port::Type::control:
                impl->controlValues[port.index] = std::isnan (defaults[port.index]) ? 0.0f : defaults[port.index];
                // Output control ports are mapped too, so control() reads the values the plug-in
                // writes, and setControl accepts them.
                impl->controlBySymbol[port.symbol] = port.index;
                if (port.isInput)
                    impl->controlInputs.push_back (port.index);
                lilv_instance_connect_port (impl->instance, port.index, &impl->controlValues[port.index]);
                break;
            case Port::Type::atom:
                if (! offered.connectAtomPorts)
                {
                    // With atom ports withheld, only ports marked connectionOptional may stay
                    // unconnected; a required one makes the instance unusable.
                    if (! port.connectionOptional)
                        throw HostError ("port " + port.symbol + " is an atom port that must be connected");
                    break;
                }
                (port.isInput ? impl->atomInPort : impl->atomOutPort) = port.index;
                lilv_instance_connect_port (impl->instance, port.index, port.isInput ? impl->atomIn.data() : impl->atomOut.data());
                break;
            case Port::Type::other:
                throw HostError ("port " + port.symbol + " has a type this host does not support");
        }
    }

    // Activation comes after every control and atom port is connected, and before any run.
    lilv_instance_activate (impl->instance);
    return std::unique_ptr<Instance> (new Instance (std::move (impl)));
}

int Instance::numAudioInputs() const noexcept { return (int) impl->audioInputs.size(); }
int Instance::numAudioOutputs() const noexcept { return (int) impl->audioOutputs.size(); }
void* Instance::handle() const noexcept { return lilv_instance_get_handle (impl->instance); }
const std::string& Instance::pluginUri() const noexcept { return impl->uri; }
const std::shared_ptr<WorldContext>& Instance::world() const noexcept { return impl->context; }
uint32_t Instance::Impl::controlPort (const std::string& symbol) const
{
    const auto it = controlBySymbol.find (symbol);
    if (it == controlBySymbol.end())
        throw HostError ("the plug-in has no control port \"" + symbol + "\"");
    return it->second;
}

// The plug-in reads the new value at its next run, since the port points at this element.
void Instance::setControl (const std::string& symbol, float value) { impl->controlValues[impl->controlPort (symbol)] = value; }
float Instance::control (const std::string& symbol) const { return impl->controlValues[impl->controlPort (symbol)]; }

// A linear search over the symbols, as only the symbol map exists; any control port, input or
// output, is accepted.
void Instance::setControl (uint32_t portIndex, float value)
{
    for (const auto& [symbol, index] : impl->controlBySymbol)
        if (index == portIndex)
            return setControl (symbol, value);
    throw HostError ("port " + std::to_string (portIndex) + " is no control port");
}

float Instance::control (uint32_t portIndex) const
{
    for (const auto& [symbol, index] : impl->controlBySymbol)
        if (index == portIndex)
            return control (symbol);
    throw HostError ("port " + std::to_string (portIndex) + " is no control port");
}

const std::vector<uint32_t>& Instance::controlInputPorts() const noexcept { return impl->controlInputs; }

// Nothing for the plug-in in its input sequence; the output sequence tells it how much room it has.
// Runs on the audio thread, so it neither allocates nor locks.
void Instance::Impl::prepareAtomPorts()
{
    // An empty sequence: its size covers the body header only, so the plug-in finds no events.
    auto* in = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
    in->atom.type = atomSequence;
    in->atom.size = sizeof (LV2_Atom_Sequence_Body);
    in->body.unit = 0;
    in->body.pad = 0;

    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
    // Per LV2's convention, the host marks the output as a Chunk whose size is the room available:
    // 16384 bytes minus the 8-byte atom header, 16376 here.
    out->atom.type = atomChunk;
    out->atom.size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
}

void Instance::run (const float* const* inputs, float* const* outputs, int numFrames)
{
    // Only enforced when the bounded-block feature was offered, since only then was the plug-in
    // promised the bound.
    if (impl->boundedBlockLength && numFrames > impl->maxBlockLength)
        throw HostError ("a block longer than the instance's maximum block length");

    // The caller must pass at least numAudioInputs input and numAudioOutputs output pointers; in
    // place, the same pointer reaches an input and its output.
    for (size_t i = 0; i < impl->audioInputs.size(); ++i)
        lilv_instance_connect_port (impl->instance, impl->audioInputs[i], const_cast<float*> (inputs[i]));
    for (size_t i = 0; i < impl->audioOutputs.size(); ++i)
        lilv_instance_connect_port (impl->instance, impl->audioOutputs[i], outputs[i]);

    // The plug-in overwrites the output sequence's header while running, so both sequences are
    // reset before every run.
    impl->prepareAtomPorts();
    lilv_instance_run (impl->instance, (uint32_t) numFrames);
}

//==================================================================================================
namespace
{
// lilv calls this for each port while saving state; a symbol that is no control port gets null, so
// that port is left out.
const void* controlValueOf (const char* symbol, void* userData, uint32_t* size, uint32_t* type)
{
    auto& impl = *static_cast<Instance::Impl*> (userData);
    const auto it = impl.controlBySymbol.find (symbol);
    if (it == impl.controlBySymbol.end())
        return nullptr;
    *size = sizeof (float);
    *type = impl.urid (LV2_ATOM__Float);
    return &impl.controlValues[it->second];
}

// lilv calls this for each port value while restoring; only a single atom:Float for a known
// control symbol is copied, anything else is ignored.
void setControlValue (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
    auto& impl = *static_cast<Instance::Impl*> (userData);
    const auto it = impl.controlBySymbol.find (symbol);
    if (it != impl.controlBySymbol.end() && size == sizeof (float) && type == impl.urid (LV2_ATOM__Float))
        std::memcpy (&impl.controlValues[it->second], value, sizeof (float));
}

struct StateDeleter
{
    void operator() (LilvState* s) const { lilv_state_free (s); }
};
using StatePtr = std::unique_ptr<LilvState, StateDeleter>;
} // namespace

// Control values reach lilv through controlValueOf, and the plug-in's own properties through its
// state interface; no scratch, copy, link or save directories are given.
std::string Instance::saveState() const
{
    auto& urids = impl->context->urids;
    const StatePtr state (lilv_state_new_from_instance (impl->plugin, impl->instance, &urids.mapFeature, nullptr, nullptr,
                                                        nullptr, nullptr, controlValueOf, impl.get(),
                                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, impl->features.data()));
    if (state == nullptr)
        throw HostError ("the plug-in's state could not be saved");

    // The state becomes the subject urn:orv-lv2host:state in the Turtle text; the string must be
    // released with lilv_free, so it is copied first.
    char* turtle = lilv_state_to_string (impl->context->world, &urids.mapFeature, &urids.unmapFeature, state.get(),
                                         "urn:orv-lv2host:state", nullptr);
    if (turtle == nullptr)
        throw HostError ("the plug-in's state could not be written as Turtle");

    std::string result (turtle);
    lilv_free (turtle);
    return result;
}

void Instance::restoreState (const std::string& turtle)
{
    // The text is parsed against the shared world and map, so URIDs in it match those the plug-in
    // knows.
    const StatePtr state (lilv_state_new_from_string (impl->context->world, &impl->context->urids.mapFeature, turtle.c_str()));
    if (state == nullptr)
        throw HostError ("the state text does not parse");
    // Port values land in controlValues through setControlValue and take effect at the next run;
    // the plug-in's properties go through its own interface.
    lilv_state_restore (state.get(), impl->instance, setControlValue, impl.get(), 0, impl->features.data());
}

void Instance::loadPreset (const std::string& presetUri)
{
    const NodePtr node (impl->context->uri (presetUri.c_str()));
    // Preset data is loaded on demand, so the state can be read from the world.
    lilv_world_load_resource (impl->context->world, node.get());
    const StatePtr state (lilv_state_new_from_world (impl->context->world, &impl->context->urids.mapFeature, node.get()));
    if (state == nullptr)
        throw HostError ("no preset <" + presetUri + ">");
    lilv_state_restore (state.get(), impl->instance, setControlValue, impl.get(), 0, impl->features.data());
}

std::map<std::string, StateValue> Instance::storeState() const
{
    // Bypasses lilv, so the host sees exactly the keys, types and bytes the plug-in stores.
    const auto* iface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (impl->instance, LV2_STATE__interface));
    if (iface == nullptr || iface->save == nullptr)
        throw HostError ("the plug-in has no state interface");

    struct Store
    {
        UridMap& urids;
        std::map<std::string, StateValue> values;
    } store { impl->context->urids, {} };

    // Keys and types come back as URIs through the shared map; a URID it cannot unmap is stored
    // under "", and a repeated key keeps its last value. The bytes are copied because the
    // plug-in's pointer is valid only during the call.
    const auto storeFn = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) -> LV2_State_Status
    {
        auto& s = *static_cast<Store*> (handle);
        const auto* bytes = static_cast<const uint8_t*> (value);
        const auto* keyUri = s.urids.unmap (key);
        const auto* typeUri = s.urids.unmap (type);
        s.values[keyUri != nullptr ? keyUri : ""] = { typeUri != nullptr ? typeUri : "", std::vector<uint8_t> (bytes, bytes + size) };
        return LV2_STATE_SUCCESS;
    };

    // Flags match those saveState gives lilv.
    if (iface->save (handle(), storeFn, &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, impl->features.data()) != LV2_STATE_SUCCESS)
        throw HostError ("the plug-in's state interface failed to save");

    return store.values;
}

int Instance::retrieveState (const std::map<std::string, StateValue>& values)
{
    const auto* iface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (impl->instance, LV2_STATE__interface));
    if (iface == nullptr || iface->restore == nullptr)
        throw HostError ("the plug-in has no state interface");

    struct Retrieve
    {
        UridMap& urids;
        const std::map<std::string, StateValue>& values;
    } retrieve { impl->context->urids, values };

    // The returned pointer is into the caller's map, which outlives this restore call; an unknown
    // key yields null, so the plug-in sees the property as absent.
    const auto retrieveFn = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
    {
        auto& r = *static_cast<Retrieve*> (handle);
        const auto* keyUri = r.urids.unmap (key);
        const auto it = keyUri != nullptr ? r.values.find (keyUri) : r.values.end();
        if (it == r.values.end())
            return nullptr;

        *size = it->second.bytes.size();
        *type = r.urids.map (it->second.type.c_str());
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return it->second.bytes.data();
    };

    // The plug-in's status is returned rather than thrown, so callers can test failure codes.
    return (int) iface->restore (handle(), retrieveFn, &retrieve, 0, impl->features.data());
}

//==================================================================================================
vst3::Audio render (Instance& instance, const vst3::Audio& input, int blockSize, bool inPlace)
{
    const auto numIn = (size_t) instance.numAudioInputs(), numOut = (size_t) instance.numAudioOutputs();
    // Input channels must match the plug-in's audio inputs one to one; there is no mixing or
    // padding.
    if (input.channels.size() != numIn)
        throw HostError ("the input has " + std::to_string (input.channels.size()) + " channels, the plug-in "
                         + std::to_string (numIn) + " audio inputs");

    vst3::Audio output;
    output.sampleRate = input.sampleRate;
    // Outputs start as silence the length of the input.
    output.channels.assign (numOut, std::vector<float> (input.frames()));
    if (inPlace)
    {
        if (numIn != numOut)
            throw HostError ("in place needs as many audio outputs as inputs");
        // In place, the input is first copied into the output, and each block then reads and
        // writes the same output buffer.
        output.channels = input.channels;
    }

    std::vector<const float*> in (numIn);
    std::vector<float*> out (numOut);

    // The last block takes what is left: 1000 frames in blocks of 256 run as 256, 256, 256 and
    // 232.
    for (size_t pos = 0; pos < input.frames(); pos += (size_t) blockSize)
    {
        for (size_t c = 0; c < numIn; ++c)
            in[c] = (inPlace ? output : input).channels[c].data() + pos;
        for (size_t c = 0; c < numOut; ++c)
            out[c] = output.channels[c].data() + pos;

        // With a bounded block length, a blockSize above the instance's maximum makes run throw on
        // the first block.
        instance.run (in.data(), out.data(), (int) std::min ((size_t) blockSize, input.frames() - pos));
    }

    return output;
}

} // namespace orv::lv2
