#pragma once

// A small LV2 host on lilv. It finds plug-ins on the LV2 search path (LV2_PATH, else the system's),
// reads their descriptions, and runs instances with the features that hosts such as Ardour give:
// URID mapping, options with the block length bounds, atom sequences in and out (parameters are
// set with patch:Set messages) and the state interface. Everything runs on the calling thread,
// which acts as the host's main thread and, while rendering, as its audio thread.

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
};

// A property the host may set (patch:writable), described by the plug-in's own data.
struct Parameter
{
    std::string uri, label, unit; // unit: the units:unit URI, or empty
    float defaultValue = 0, minimum = 0, maximum = 0;
    bool toggled = false;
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
    std::vector<Parameter> parameters;        // by URI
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

    // Instantiates with every audio port connected (inputs, then outputs, in port order) and the
    // plug-in activated. Throws HostError when the plug-in refuses to instantiate.
    std::unique_ptr<Instance> instantiate (const std::string& pluginUri, double sampleRate, int maxBlockLength) const;

private:
    std::shared_ptr<WorldContext> context;
};

class Instance
{
public:
    ~Instance();

    int numAudioInputs() const noexcept;
    int numAudioOutputs() const noexcept;

    // Queues a patch:Set of a parameter, by its URI, for the next run() at frame 0.
    void setParameter (const std::string& parameterUri, float value);

    // The lv2:enabled control port: the host's own bypass.
    void setEnabled (bool enabled);

    void run (const float* const* inputs, float* const* outputs, int numFrames);

    // The last value the plug-in announced for each parameter through patch:Set on its output.
    const std::map<std::string, float>& announcedValues() const noexcept;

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
// input channels to the audio inputs in order.
vst3::Audio render (Instance& instance, const vst3::Audio& input, int blockSize);

} // namespace orv::lv2
