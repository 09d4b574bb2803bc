#pragma once

// A small LV2 host on lilv. It finds plug-ins on the LV2 search path (LV2_PATH, else the system's),
// reads their descriptions, and runs instances as a host does: control ports set by symbol, and
// either the features that hosts such as Ardour give (URID mapping, options with the block length
// bounds, atom sequences in and out, the state interface) or none at all with the optional ports
// left unconnected, as lv2apply runs a plug-in. Everything runs on the calling thread, which acts
// as the host's main thread and, while rendering, as its audio thread.

#include "vst3host/AudioFile.h"
#include "vst3host/Vst3Host.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orv::lv2
{

using vst3::HostError;

struct Port
{
    enum class Type
    {
        audio,
        control,
        atom,
        other
    };

    uint32_t index = 0;
    std::string symbol, name;
    Type type = Type::other;
    bool isInput = false;
    std::string designation; // lv2:designation URI, or empty

    // Control ports: the range and default (NaN where the data gives none), the units:unit URI
    // (or empty) and the port properties.
    float defaultValue = 0, minimum = 0, maximum = 0;
    std::string unit;
    bool toggled = false, integer = false, connectionOptional = false;
};

struct Preset
{
    std::string uri, label;
};

struct Description
{
    std::string uri, name, author, bundleUri;
    std::string classUri, classLabel;
    int minorVersion = 0, microVersion = 0;
    std::vector<Port> ports;                  // by index
    std::vector<std::string> properties;      // patch:writable properties, by URI
    std::vector<Preset> presets;              // by URI
    std::vector<std::string> requiredFeatures;
    std::vector<std::string> uiClasses;       // e.g. the X11UI class URI
};

// One stored property of a plug-in's state, as the state interface hands it to the host.
struct StateValue
{
    std::string type; // URI of the value's type, e.g. atom:String
    std::vector<uint8_t> bytes;
};

// What the host gives an instance: everything Ardour gives, or nothing, as lv2apply.
struct HostFeatures
{
    bool uridMap = true, options = true, boundedBlockLength = true;
    bool connectAtomPorts = true;

    static HostFeatures none() { return { false, false, false, false }; }
};

struct WorldContext;
class Instance;

class World
{
public:
    // Discovers every bundle on the search path. Throws HostError when lilv cannot start.
    World();
    ~World();

    std::vector<std::string> pluginUris() const;

    // Throws HostError when no plug-in has this URI.
    Description describe (const std::string& pluginUri) const;

    // Instantiates with every audio and control port connected (audio inputs, then outputs, in port
    // order; control inputs at their defaults) and the plug-in activated. Atom ports are connected
    // when the features say so, and must be optional otherwise. Throws HostError when the plug-in
    // refuses to instantiate or needs a feature or port that the host does not give.
    std::unique_ptr<Instance> instantiate (const std::string& pluginUri, double sampleRate, int maxBlockLength,
                                           HostFeatures features = {}) const;

private:
    std::shared_ptr<WorldContext> context;
};

class Instance
{
public:
    ~Instance();

    int numAudioInputs() const noexcept;
    int numAudioOutputs() const noexcept;

    // The value the host holds in a control port, by symbol or by index; the plug-in reads input
    // ports at its next run(). Throws HostError for a symbol or index that is no control port.
    void setControl (const std::string& symbol, float value);
    float control (const std::string& symbol) const;
    void setControl (uint32_t portIndex, float value);
    float control (uint32_t portIndex) const;
    const std::vector<uint32_t>& controlInputPorts() const noexcept;

    // Runs one block. With a bounded block length, a longer block throws HostError.
    void run (const float* const* inputs, float* const* outputs, int numFrames);

    // The state as hosts keep it: saved through the plug-in's state interface by lilv and
    // written as Turtle text; restored from such text into this (or any other) instance.
    std::string saveState() const;
    void restoreState (const std::string& turtle);

    // Loads a preset from the plug-in's data by its URI, as a host's preset menu does.
    void loadPreset (const std::string& presetUri);

    // The properties the plug-in stores when the host calls its state interface directly, by key.
    std::map<std::string, StateValue> storeState() const;

    // Hands these properties to the plug-in's state interface to restore, as a host does with
    // the ones it kept. Returns the status the plug-in answers (LV2_STATE_SUCCESS is 0).
    int retrieveState (const std::map<std::string, StateValue>& values);

    // For the UI's instance-access feature.
    void* handle() const noexcept;
    const std::string& pluginUri() const noexcept;
    const std::shared_ptr<WorldContext>& world() const noexcept;

    struct Impl; // the host's side of one instance: its features, buffers and port values

private:
    friend class World;
    explicit Instance (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};

// Renders `input` through the instance in blocks of `blockSize` frames (the last one shorter),
// input channels to the audio inputs in order. In place, each input port and its output port are
// given the same buffer, as hosts may do.
vst3::Audio render (Instance& instance, const vst3::Audio& input, int blockSize, bool inPlace = false);

} // namespace orv::lv2
