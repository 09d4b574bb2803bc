#pragma once

// A small VST3 host: loads a bundle through the SDK's hosting helpers and drives its component,
// controller and editor through the raw VST3 interfaces, the way a DAW does. Everything runs on
// the calling thread, which acts as the host's UI thread and, while rendering, as its audio thread.
// No SDK type appears here, so callers need neither the SDK's headers nor its include paths.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::vst3
{

// Every failure of the host (a bundle that does not load, a call the plug-in refuses) is
// reported by throwing this, with a message fit to show to a user.
class HostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct FactoryInfo
{
    std::string vendor, url, email;
    int32_t flags = 0;
};

struct ClassInfo
{
    std::string classId; // the 16 bytes in order, as 32 upper-case hex digits
    std::string category, name, vendor, version, sdkVersion;
    std::string subCategories; // '|'-separated, as the factory reports it
    uint32_t classFlags = 0;
    int32_t cardinality = 0;
};

// Which of the factory's class records to read: PClassInfo2 (or PClassInfo for a factory
// without it), or the Unicode PClassInfoW.
enum class ClassInfoSource
{
    ascii,
    unicode
};

enum class MediaType
{
    audio,
    event
};

enum class Direction
{
    input,
    output
};

struct BusInfo
{
    std::string name;
    int channelCount = 0;
    bool isMain = false;
    bool defaultActive = false;
};

struct ParameterInfo
{
    uint32_t id = 0;
    std::string title, shortTitle, units;
    int32_t stepCount = 0;
    double defaultNormalized = 0.0;
    int32_t flags = 0;
    int32_t unitId = 0;

    bool canAutomate() const noexcept;
    bool isReadOnly() const noexcept;
    bool isBypass() const noexcept;
    bool isProgramChange() const noexcept;
    bool isHidden() const noexcept;
};

// A parameter's range in its own units, as a user reads and types its values.
struct UnitRange
{
    double minimum = 0.0, maximum = 1.0;
    int32_t stepCount = 0;
};

struct ProgramList
{
    int32_t id = 0;
    std::string name;
    std::vector<std::string> programNames;
};

enum class ProcessMode
{
    realtime,
    offline
};

class Plugin;
class EditorWindow;
struct ModuleContext;

class Module
{
public:
    // Loads a bundle folder ("<name>.vst3"). Throws HostError when the path is missing or is not a
    // VST3 bundle, or when the module refuses to start.
    static std::unique_ptr<Module> load (const std::string& bundlePath);
    ~Module();

    const std::string& path() const noexcept;
    FactoryInfo factoryInfo() const;
    std::vector<ClassInfo> classes (ClassInfoSource source = ClassInfoSource::unicode) const;

    // Creates the first "Audio Module Class" of the factory, or the class with this ID.
    std::unique_ptr<Plugin> createPlugin() const;
    std::unique_ptr<Plugin> createPlugin (const std::string& classId) const;

    // Asks the factory's "Plugin Compatibility Class" for its JSON text. Throws when the factory
    // has no such class.
    std::string compatibilityJson() const;

    // Services the plug-in's file descriptors and timers registered with the host's run loop:
    // runEventLoop for a while, or pumpEvents for whatever is ready now.
    void runEventLoop (std::chrono::milliseconds duration) const;
    void pumpEvents() const;

private:
    explicit Module (std::shared_ptr<ModuleContext>);
    std::shared_ptr<ModuleContext> context;
};

class Plugin
{
public:
    ~Plugin();

    const ClassInfo& classInfo() const noexcept;

    //==============================================================================================
    int busCount (MediaType, Direction) const;
    std::vector<BusInfo> buses (MediaType, Direction) const;

    // Asks for these channel counts on the audio buses (1 mono, 2 stereo, any other count as that
    // many discrete channels). Returns whether the plug-in accepted them.
    bool setBusArrangement (const std::vector<int>& inputChannels, const std::vector<int>& outputChannels);

    //==============================================================================================
    std::vector<ParameterInfo> parameters() const;
    ParameterInfo parameter (uint32_t id) const;

    // Finds a parameter by its title (case-insensitive, also with spaces and punctuation left
    // out, so "pingpong" finds "Ping-Pong") or by its decimal ID. Where titles collide, a
    // parameter of the plug-in's own wins over the wrapper-provided bypass and program switches.
    std::optional<ParameterInfo> findParameter (const std::string& nameOrId) const;

    std::string valueText (uint32_t id, double normalized) const;
    std::optional<double> valueFromText (uint32_t id, const std::string& text) const;
    double plainToNormalized (uint32_t id, double plain) const;
    double normalizedToPlain (uint32_t id, double normalized) const;

    // The parameter in its own units. When the controller maps plain values to themselves (so
    // that its "plain" range is 0 to 1) while its value texts show another range, the units are
    // those of the texts and values are converted through the controller's text conversion.
    UnitRange unitRange (uint32_t id) const;
    double unitToNormalized (uint32_t id, double value) const;

    double normalizedValue (uint32_t id) const;

    // Sets a parameter as a host does for a user's edit: on the controller, and queued for the
    // processor's next process() call at sample offset 0.
    void setParameter (uint32_t id, double normalized);

    //==============================================================================================
    std::vector<ProgramList> programLists() const;
    std::optional<uint32_t> programChangeParameter() const;

    // Selects a program of the first program list through the program-change parameter.
    void selectProgram (int index);

    //==============================================================================================
    std::vector<uint8_t> getState() const;

    // Loads state bytes into the component, then hands them to the controller.
    void setState (const std::vector<uint8_t>& state);

    // Hands bytes to the controller's own setState, as a host does with the controller state it
    // kept beside the component's. Returns whether the controller took them.
    bool setControllerState (const std::vector<uint8_t>& state);

    //==============================================================================================
    // setupProcessing, then setActive and setProcessing.
    void startProcessing (double sampleRate, int maxBlockSize, ProcessMode mode = ProcessMode::realtime);
    void stopProcessing();
    bool isProcessing() const noexcept;

    // Processes one block on the first audio input and output bus. Pending parameter changes go
    // with it at sample offset 0.
    void process (const float* const* inputs, int numInputChannels,
                  float* const* outputs, int numOutputChannels,
                  int numSamples);

    uint32_t tailSamples() const;

    //==============================================================================================
    // The host's run loop, shared by every plug-in of the module (see Module).
    void runEventLoop (std::chrono::milliseconds duration) const;
    void pumpEvents() const;

private:
    friend class Module;
    friend class EditorWindow;
    struct Impl;
    explicit Plugin (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};

// Formats a VST3 class ID (16 bytes) as 32 upper-case hex digits.
std::string classIdToString (const uint8_t (&bytes)[16]);

} // namespace orv::vst3
