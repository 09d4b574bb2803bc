/*
 * Loads a VST3 bundle, describes its factory and classes, and builds a Plugin from one class: the
 * component, its audio processor and an edit controller (the same object or a separate one),
 * connected and given the component's state. Plugin then serves buses, parameters (with name
 * lookup and unit conversion), programs, state, and block processing. An edit made through
 * setParameter reaches the controller at once and waits in the ComponentHandler's pending map,
 * which process() turns into input parameter changes for the next block. Module and every Plugin
 * share one ModuleContext, so the library and host application stay alive while any Plugin exists.
 * startProcessing must come before process(), and bus arrangements change only while not
 * processing.
 */
#include "HostContext.h"

#include "vst3host/X11Support.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/utility/stringconvert.h"
#include "pluginterfaces/base/iplugincompatibility.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace orv::vst3
{

namespace
{
std::string toUtf8 (const Vst::TChar* text)
{
    return Steinberg::Vst::StringConvert::convert (text);
}

// Factory fields are fixed-size char arrays that need not end in a null; strnlen stops at the
// capacity, so a completely full array still gives a bounded string.
std::string fixedString (const char* text, size_t capacity)
{
    return std::string (text, strnlen (text, capacity));
}

bool isOk (tresult r) noexcept
{
    return r == kResultOk; // kResultOk and kResultTrue are the same value
}

// Keeps letters and digits only, lower-cased: "Ping-Pong" and "ping pong" both become "pingpong".
std::string looseKey (const std::string& s)
{
    std::string out;

    // Each byte is cast to unsigned char before isalnum and tolower, because passing them a
    // negative char value is undefined.
    for (auto c : s)
        if (std::isalnum ((unsigned char) c))
            out += (char) std::tolower ((unsigned char) c);

    return out;
}

bool equalsIgnoringCase (const std::string& a, const std::string& b)
{
    // Sizes are compared first, so std::equal never reads past the end of b; folding is byte by
    // byte.
    return a.size() == b.size()
        && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y)
                       { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
}

// The number a value text starts with ("350 ms" gives 350), if it starts with one.
std::optional<double> leadingNumber (const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod skips leading white space and parses as far as it can. "-12.5 dB" gives -12.5 and
    // "Off" gives nothing. "inf" and "nan" also parse, which is why non-finite results are
    // refused.
    const auto value = std::strtod (begin, &end);

    if (end == begin || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

Vst::SpeakerArrangement arrangementFor (int channels)
{
    switch (channels)
    {
        case 0: return Vst::SpeakerArr::kEmpty;
        case 1: return Vst::SpeakerArr::kMono;
        case 2: return Vst::SpeakerArr::kStereo;
        // Beyond stereo there is one speaker bit per channel, from the lowest bit up: 3 channels
        // gives (1 << 3) - 1 = 7. At 64 or more every bit is set, because shifting a 64-bit value
        // by 64 is undefined.
        default: return (Vst::SpeakerArrangement) ((channels >= 64 ? ~0ull : (1ull << channels) - 1));
    }
}

ClassInfo toClassInfo (const VST3::Hosting::ClassInfo& in, const TUID cid)
{
    ClassInfo out;
    // The 16-byte TUID is viewed as a byte array so that classIdToString can render it;
    // createPlugin and compatibilityJson later parse the same string with VST3::UID::fromString.
    out.classId = classIdToString (reinterpret_cast<const uint8_t (&)[16]> (*cid));
    out.category = in.category();
    out.name = in.name();
    out.vendor = in.vendor();
    out.version = in.version();
    out.sdkVersion = in.sdkVersion();
    out.subCategories = in.subCategoriesString();
    out.classFlags = in.classFlags();
    out.cardinality = in.cardinality();
    return out;
}

std::string normaliseBundlePath (const std::string& path)
{
    namespace fs = std::filesystem;
    // absolute resolves against the current directory, and lexically_normal removes "." and ".."
    // elements without touching the file system.
    auto p = fs::absolute (fs::path (path)).lexically_normal();

    // The SDK takes the module's name from the last path element, which a trailing slash empties.
    auto text = p.string();
    // The size > 1 test keeps a lone "/" as the root.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();

    return text;
}
} // namespace

std::string classIdToString (const uint8_t (&bytes)[16])
{
    // Each byte becomes two upper-case hex digits, high nibble first: byte 0x3A gives "3A", so 16
    // bytes give 32 characters.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;

    for (auto b : bytes)
    {
        s += digits[b >> 4];
        s += digits[b & 15];
    }

    return s;
}

//==================================================================================================
bool ParameterInfo::canAutomate() const noexcept     { return (flags & Vst::ParameterInfo::kCanAutomate) != 0; }
bool ParameterInfo::isReadOnly() const noexcept      { return (flags & Vst::ParameterInfo::kIsReadOnly) != 0; }
bool ParameterInfo::isBypass() const noexcept        { return (flags & Vst::ParameterInfo::kIsBypass) != 0; }
bool ParameterInfo::isProgramChange() const noexcept { return (flags & Vst::ParameterInfo::kIsProgramChange) != 0; }
bool ParameterInfo::isHidden() const noexcept        { return (flags & Vst::ParameterInfo::kIsHidden) != 0; }

//==================================================================================================
std::unique_ptr<Module> Module::load (const std::string& bundlePath)
{
    // The path is normalised before the existence check, so the context and the SDK both get an
    // absolute path without a trailing slash; error messages still quote the caller's text.
    const auto path = normaliseBundlePath (bundlePath);

    if (! std::filesystem::exists (path))
        throw HostError ("no VST3 bundle at '" + bundlePath + "'");

    prepareXlib();

    auto context = std::make_shared<ModuleContext>();
    context->path = path;
    // owned adopts the reference the object is created with (refCount starts at 1), so the context
    // holds the only reference.
    context->host = owned (new HostApplication);

    std::string error;
    // On failure create returns null and fills error, which becomes part of the thrown message.
    context->module = VST3::Hosting::Module::create (path, error);

    if (context->module == nullptr)
        throw HostError ("cannot load VST3 bundle '" + bundlePath + "': " + error);

    // Plug-ins built with JUCE find the host's run loop through the factory's host context.
    context->module->getFactory().setHostContext (static_cast<Vst::IHostApplication*> (context->host.get()));

    return std::unique_ptr<Module> (new Module (std::move (context)));
}

Module::Module (std::shared_ptr<ModuleContext> c) : context (std::move (c)) {}
Module::~Module() = default;

const std::string& Module::path() const noexcept { return context->path; }

FactoryInfo Module::factoryInfo() const
{
    // info is zeroed first, so fields the factory leaves unset come out empty; any result other
    // than kResultOk throws.
    PFactoryInfo info {};

    if (! isOk (context->module->getFactory().get()->getFactoryInfo (&info)))
        throw HostError ("the factory gives no information about itself");

    FactoryInfo out;
    out.vendor = fixedString (info.vendor, sizeof (info.vendor));
    out.url = fixedString (info.url, sizeof (info.url));
    out.email = fixedString (info.email, sizeof (info.email));
    out.flags = info.flags;
    return out;
}

std::vector<ClassInfo> Module::classes (ClassInfoSource source) const
{
    // The first get() on the SDK's factory wrapper gives an IPtr, and the second gives the raw
    // pointer. The FUnknownPtr queries stay null when the factory lacks those newer versions.
    IPluginFactory* factory = context->module->getFactory().get().get();
    FUnknownPtr<IPluginFactory2> factory2 (factory);
    FUnknownPtr<IPluginFactory3> factory3 (factory);

    std::vector<ClassInfo> result;

    // For each class the richest description is tried first: the Unicode PClassInfoW, only when
    // the caller asks for it and the factory is version 3, then PClassInfo2, then the basic
    // PClassInfo. Only a failing basic call throws, and that ends the whole list.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        if (source == ClassInfoSource::unicode && factory3 != nullptr)
        {
            PClassInfoW info {};
            if (isOk (factory3->getClassInfoUnicode (i, &info)))
            {
                result.push_back (toClassInfo (VST3::Hosting::ClassInfo (info), info.cid));
                continue;
            }
        }

        if (factory2 != nullptr)
        {
            PClassInfo2 info {};
            if (isOk (factory2->getClassInfo2 (i, &info)))
            {
                result.push_back (toClassInfo (VST3::Hosting::ClassInfo (info), info.cid));
                continue;
            }
        }

        PClassInfo info {};
        if (! isOk (factory->getClassInfo (i, &info)))
            throw HostError ("the factory gives no information about class " + std::to_string (i));

        result.push_back (toClassInfo (VST3::Hosting::ClassInfo (info), info.cid));
    }

    return result;
}

std::unique_ptr<Plugin> Module::createPlugin() const
{
    // Takes the first class in factory order whose category is the audio-effect class.
    for (const auto& c : classes())
        if (c.category == kVstAudioEffectClass)
            return createPlugin (c.classId);

    // The category macro expands to a string literal, so the message is joined by the compiler.
    throw HostError ("the bundle has no \"" kVstAudioEffectClass "\"");
}

std::string Module::compatibilityJson() const
{
    for (const auto& c : classes())
    {
        if (c.category != kPluginCompatibilityClass)
            continue;

        // Parses back the string that classIdToString made from this factory's own class ID.
        const auto uid = VST3::UID::fromString (c.classId);
        auto compat = context->module->getFactory().createInstance<IPluginCompatibility> (*uid);

        if (compat == nullptr)
            throw HostError ("the compatibility class cannot be created");

        // The JSON is written into a memory stream and copied out as exactly getSize() bytes. Only
        // the first compatibility class is used.
        auto stream = owned (new MemoryStream);

        if (! isOk (compat->getCompatibilityJSON (stream)))
            throw HostError ("the compatibility class gives no JSON");

        return std::string (stream->getData(), (size_t) stream->getSize());
    }

    throw HostError ("the bundle has no \"" kPluginCompatibilityClass "\"");
}

void Module::runEventLoop (std::chrono::milliseconds duration) const { context->host->runLoop().runFor (duration); }
// A zero wait means only what is already ready gets dispatched before returning.
void Module::pumpEvents() const { context->host->runLoop().pump (std::chrono::milliseconds (0)); }

//==================================================================================================
Plugin::Impl::~Impl()
{
    // Teardown runs in this order: stop processing and deactivate, disconnect the connection
    // points, detach the handler, terminate the controller and the component, then drop the
    // interface pointers. The module in context is released only after all of this, because
    // context is declared first.
    if (processing)
    {
        processor->setProcessing (false);
        component->setActive (false);
    }

    disconnect();

    if (controller != nullptr)
    {
        controller->setComponentHandler (nullptr);

        // A single-object plug-in is its own controller, so only the component's terminate below
        // is called for it.
        if (! controllerIsComponent)
            controller->terminate();
    }

    if (component != nullptr)
        component->terminate();

    processor = nullptr;
    controller = nullptr;
    component = nullptr;
}

void Plugin::Impl::connect()
{
    // A single-object plug-in is not connected to itself.
    if (controllerIsComponent)
        return;

    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component);
    FUnknownPtr<Vst::IConnectionPoint> controllerPoint (controller);

    // Both sides must be connection points. Otherwise connected stays false and disconnect() does
    // nothing.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        connected = true;
    }
}

void Plugin::Impl::disconnect()
{
    // Only reached after connect() succeeded, so both queries below find connection points again.
    if (! connected)
        return;

    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component);
    FUnknownPtr<Vst::IConnectionPoint> controllerPoint (controller);
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    connected = false;
}

Vst::SpeakerArrangement Plugin::Impl::arrangement (Vst::BusDirection dir, int32 index) const
{
    Vst::SpeakerArrangement arr = 0;
    // arr starts at 0, the empty arrangement, and stays 0 if the processor does not fill it; the
    // result code is ignored.
    processor->getBusArrangement (dir, index, arr);
    return arr;
}

std::unique_ptr<Plugin> Module::createPlugin (const std::string& classId) const
{
    // The class list is read again, so an unknown ID throws before anything is created.
    const auto known = classes();
    const auto found = std::find_if (known.begin(), known.end(), [&] (const ClassInfo& c) { return c.classId == classId; });

    if (found == known.end())
        throw HostError ("the bundle has no class " + classId);

    auto impl = std::make_unique<Plugin::Impl>();
    impl->context = context;
    impl->info = *found;

    const auto& factory = context->module->getFactory();
    // The host application is passed as IHostApplication, the same base used for the factory's
    // host context, so the plug-in sees one interface pointer.
    FUnknown* hostContext = static_cast<Vst::IHostApplication*> (context->host.get());

    impl->component = factory.createInstance<Vst::IComponent> (*VST3::UID::fromString (classId));

    if (impl->component == nullptr)
        throw HostError ("the factory cannot create the component " + classId);

    // A throw from here on destroys impl, and its destructor terminates the component and any
    // controller already created.
    if (! isOk (impl->component->initialize (hostContext)))
        throw HostError ("the component refuses to initialise");

    impl->processor = FUnknownPtr<Vst::IAudioProcessor> (impl->component);

    if (impl->processor == nullptr)
        throw HostError ("the component is not an audio processor");

    // A controller is either the component itself or a class of its own.
    if (FUnknownPtr<Vst::IEditController> single (impl->component); single != nullptr)
    {
        impl->controller = single;
        impl->controllerIsComponent = true;
    }
    else
    {
        TUID controllerId {};

        // If getControllerClassId fails, or the factory cannot create that class, controller stays
        // null and the check below throws.
        if (isOk (impl->component->getControllerClassId (controllerId)))
        {
            impl->controller = factory.createInstance<Vst::IEditController> (VST3::UID (controllerId));

            if (impl->controller != nullptr && ! isOk (impl->controller->initialize (hostContext)))
                throw HostError ("the edit controller refuses to initialise");
        }

        if (impl->controller == nullptr)
            throw HostError ("the plug-in has no edit controller");
    }

    // The handler is installed before connection and the state handoff, so any performEdit from
    // now on lands in pending.
    impl->controller->setComponentHandler (impl->handler);
    impl->connect();

    // Hosts hand the component's state to the controller so that both start out in agreement.
    auto stream = owned (new MemoryStream);
    if (isOk (impl->component->getState (stream)))
    {
        // getState leaves the stream positioned at its end, so it is rewound before the controller
        // reads it. If the component gives no state, the controller is not given one.
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        impl->controller->setComponentState (stream);
    }

    return std::unique_ptr<Plugin> (new Plugin (std::move (impl)));
}

//==================================================================================================
Plugin::Plugin (std::unique_ptr<Impl> i) : impl (std::move (i)) {}

Plugin::~Plugin() = default;

const ClassInfo& Plugin::classInfo() const noexcept { return impl->info; }

// Any media type other than audio maps to kEvent, and any direction other than input maps to
// kOutput.
static Vst::MediaType toVst (MediaType t) { return t == MediaType::audio ? Vst::kAudio : Vst::kEvent; }
static Vst::BusDirection toVst (Direction d) { return d == Direction::input ? Vst::kInput : Vst::kOutput; }

int Plugin::busCount (MediaType type, Direction dir) const
{
    return impl->component->getBusCount (toVst (type), toVst (dir));
}

std::vector<BusInfo> Plugin::buses (MediaType type, Direction dir) const
{
    std::vector<BusInfo> result;

    for (int32 i = 0; i < busCount (type, dir); ++i)
    {
        Vst::BusInfo info {};

        if (! isOk (impl->component->getBusInfo (toVst (type), toVst (dir), i, info)))
            throw HostError ("the component gives no information about bus " + std::to_string (i));

        // isMain means busType is kMain, and defaultActive comes from the kDefaultActive flag.
        result.push_back ({ toUtf8 (info.name), info.channelCount, info.busType == Vst::kMain,
                            (info.flags & Vst::BusInfo::kDefaultActive) != 0 });
    }

    return result;
}

bool Plugin::setBusArrangement (const std::vector<int>& inputChannels, const std::vector<int>& outputChannels)
{
    // Arrangements change only while the component is inactive, so this refuses during processing.
    if (impl->processing)
        throw HostError ("bus arrangements cannot change while processing");

    // Each bus i takes the wanted channel count if one is given, and otherwise keeps the
    // processor's current arrangement. With two input buses and inputChannels {1}, bus 0 becomes
    // mono and bus 1 stays as it was; entries beyond the bus count are ignored.
    const auto build = [this] (const std::vector<int>& wanted, Vst::BusDirection dir, int32 count)
    {
        std::vector<Vst::SpeakerArrangement> arrangements;

        for (int32 i = 0; i < count; ++i)
            arrangements.push_back (i < (int32) wanted.size() ? arrangementFor (wanted[(size_t) i])
                                                              : impl->arrangement (dir, i));
        return arrangements;
    };

    auto ins = build (inputChannels, Vst::kInput, busCount (MediaType::audio, Direction::input));
    auto outs = build (outputChannels, Vst::kOutput, busCount (MediaType::audio, Direction::output));

    // Only kResultTrue counts as accepted; any other answer, such as kResultFalse for an
    // unsupported layout, returns false.
    return impl->processor->setBusArrangements (ins.data(), (int32) ins.size(), outs.data(), (int32) outs.size()) == kResultTrue;
}

//==================================================================================================
std::vector<ParameterInfo> Plugin::parameters() const
{
    std::vector<ParameterInfo> result;

    // Parameters are listed in the controller's index order, and one failing index throws for the
    // whole list.
    for (int32 i = 0; i < impl->controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (! isOk (impl->controller->getParameterInfo (i, info)))
            throw HostError ("the controller gives no information about parameter " + std::to_string (i));

        ParameterInfo p;
        p.id = info.id;
        p.title = toUtf8 (info.title);
        p.shortTitle = toUtf8 (info.shortTitle);
        p.units = toUtf8 (info.units);
        p.stepCount = info.stepCount;
        p.defaultNormalized = info.defaultNormalizedValue;
        p.flags = info.flags;
        p.unitId = info.unitId;
        result.push_back (std::move (p));
    }

    return result;
}

ParameterInfo Plugin::parameter (uint32_t id) const
{
    // A linear search over a freshly built list, so each call asks the controller about every
    // parameter.
    for (auto& p : parameters())
        if (p.id == id)
            return p;

    throw HostError ("the plug-in has no parameter with ID " + std::to_string (id));
}

std::optional<ParameterInfo> Plugin::findParameter (const std::string& nameOrId) const
{
    const auto all = parameters();
    const auto key = looseKey (nameOrId);
    std::vector<ParameterInfo> matches;

    // A title matches either exactly (ignoring case) or by looseKey, so "Dry/Wet" matches "dry
    // wet". A name with no letters or digits gives an empty key and can only match exactly.
    for (const auto& p : all)
        if (equalsIgnoringCase (p.title, nameOrId) || (! key.empty() && looseKey (p.title) == key))
            matches.push_back (p);

    if (matches.empty())
    {
        // Only when no title matches is the text read as a decimal ID: "42" finds ID 42, while
        // "42a" or an empty string does not.
        char* end = nullptr;
        const auto number = std::strtoull (nameOrId.c_str(), &end, 10);

        if (! nameOrId.empty() && *end == 0)
            for (const auto& p : all)
                if (p.id == number)
                    return p;

        return std::nullopt;
    }

    // Among several title matches, the first that is neither bypass nor program change wins; if
    // every match is one of those, the first match is returned.
    const auto own = std::find_if (matches.begin(), matches.end(), [] (const ParameterInfo& p)
                                   { return ! p.isBypass() && ! p.isProgramChange(); });

    return own != matches.end() ? *own : matches.front();
}

std::string Plugin::valueText (uint32_t id, double normalized) const
{
    // Zero-filled so that an untouched buffer converts as empty. A failing controller yields an
    // empty string rather than an error.
    Vst::String128 text {};

    if (! isOk (impl->controller->getParamStringByValue (id, normalized, text)))
        return {};

    return toUtf8 (text);
}

std::optional<double> Plugin::valueFromText (uint32_t id, const std::string& text) const
{
    // The UTF-8 text becomes UTF-16, and wide stays alive through the call. The controller's
    // signature takes a non-const pointer, hence the casts.
    std::u16string wide = Steinberg::Vst::StringConvert::convert (text);
    Vst::ParamValue value = 0;

    if (! isOk (impl->controller->getParamValueByString (id, const_cast<Vst::TChar*> (reinterpret_cast<const Vst::TChar*> (wide.c_str())), value)))
        return std::nullopt;

    return value;
}

double Plugin::plainToNormalized (uint32_t id, double plain) const { return impl->controller->plainParamToNormalized (id, plain); }
double Plugin::normalizedToPlain (uint32_t id, double normalized) const { return impl->controller->normalizedParamToPlain (id, normalized); }

UnitRange Plugin::unitRange (uint32_t id) const
{
    const auto info = parameter (id);
    // Starts from the controller's plain range. For a continuous parameter whose plain range is
    // exactly 0 to 1, the displayed texts at both ends are parsed instead: "20 Hz" and "20000 Hz"
    // give 20 to 20000. The parsed range is kept only if both ends parse and low < high.
    UnitRange range { normalizedToPlain (id, 0.0), normalizedToPlain (id, 1.0), info.stepCount };

    if (info.stepCount == 0 && range.minimum == 0.0 && range.maximum == 1.0)
    {
        const auto low = leadingNumber (valueText (id, 0.0));
        const auto high = leadingNumber (valueText (id, 1.0));

        if (low && high && *low < *high)
        {
            range.minimum = *low;
            range.maximum = *high;
        }
    }

    return range;
}

double Plugin::unitToNormalized (uint32_t id, double value) const
{
    const auto info = parameter (id);
    const auto plain = UnitRange { normalizedToPlain (id, 0.0), normalizedToPlain (id, 1.0), info.stepCount };
    const auto units = unitRange (id);

    // When unitRange kept the plain range, the value is a plain value and the controller's own
    // conversion applies. Otherwise it is in displayed units, such as 350 for "350 ms".
    if (units.minimum == plain.minimum && units.maximum == plain.maximum)
        return plainToNormalized (id, value);

    // Typing the number into the controller is how a user gives a value in these units.
    char text[64];
    // %.17g keeps enough significant digits for any double to convert back unchanged, so 0.1
    // prints as 0.10000000000000001.
    std::snprintf (text, sizeof (text), "%.17g", value);

    if (auto normalized = valueFromText (id, text))
        return *normalized;

    throw HostError ("the plug-in does not accept the value " + std::string (text) + " for parameter " + info.title);
}

double Plugin::normalizedValue (uint32_t id) const { return impl->controller->getParamNormalized (id); }

void Plugin::setParameter (uint32_t id, double normalized)
{
    // The value is clamped to 0..1 first. The controller is set at once, so normalizedValue and
    // valueText reflect it. The value then waits in pending until the next process(); a second
    // call for the same ID before then overwrites it.
    normalized = std::clamp (normalized, 0.0, 1.0);
    impl->controller->setParamNormalized (id, normalized);
    impl->handler->pending[id] = normalized;
}

//==================================================================================================
std::vector<ProgramList> Plugin::programLists() const
{
    // IUnitInfo is looked for on the controller first, then on the component; with neither, there
    // are no program lists.
    FUnknownPtr<Vst::IUnitInfo> units (impl->controller);

    if (units == nullptr)
        units = FUnknownPtr<Vst::IUnitInfo> (impl->component);

    std::vector<ProgramList> result;

    if (units == nullptr)
        return result;

    for (int32 i = 0; i < units->getProgramListCount(); ++i)
    {
        Vst::ProgramListInfo info {};

        // A list whose info cannot be read is skipped rather than thrown. Name results are not
        // checked, so a name the plug-in does not fill converts from the zeroed buffer as empty.
        if (! isOk (units->getProgramListInfo (i, info)))
            continue;

        ProgramList list { info.id, toUtf8 (info.name), {} };

        for (int32 p = 0; p < info.programCount; ++p)
        {
            Vst::String128 name {};
            units->getProgramName (info.id, p, name);
            list.programNames.push_back (toUtf8 (name));
        }

        result.push_back (std::move (list));
    }

    return result;
}

std::optional<uint32_t> Plugin::programChangeParameter() const
{
    // Returns the first parameter flagged as a program change, in index order.
    for (const auto& p : parameters())
        if (p.isProgramChange())
            return p.id;

    return std::nullopt;
}

void Plugin::selectProgram (int index)
{
    const auto id = programChangeParameter();

    if (! id)
        throw HostError ("the plug-in has no program-change parameter");

    const auto info = parameter (*id);

    // Programs run from 0 to stepCount, so a stepCount of 9 allows indices 0 to 9, ten programs.
    // The index is converted as a plain value and then goes through setParameter like any edit,
    // reaching the processor with the next block.
    if (index < 0 || index > info.stepCount)
        throw HostError ("program " + std::to_string (index) + " is out of range (0 to " + std::to_string (info.stepCount) + ")");

    setParameter (*id, plainToNormalized (*id, index));
}

//==================================================================================================
std::vector<uint8_t> Plugin::getState() const
{
    // Holds the component's state only; the controller's own state is not included.
    auto stream = owned (new MemoryStream);

    if (! isOk (impl->component->getState (stream)))
        throw HostError ("the component gives no state");

    const auto* data = reinterpret_cast<const uint8_t*> (stream->getData());
    return std::vector<uint8_t> (data, data + stream->getSize());
}

namespace
{
    // The bytes as a stream a plug-in reads from the start, as hosts hand back what they kept.
    IPtr<MemoryStream> streamOf (const std::vector<uint8_t>& bytes)
    {
        auto stream = owned (new MemoryStream);
        int32 written = 0;
        // write takes a non-const pointer. The stream is rewound afterwards so the plug-in reads
        // from byte 0.
        stream->write (const_cast<uint8_t*> (bytes.data()), (int32) bytes.size(), &written);
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        return stream;
    }
} // namespace

void Plugin::setState (const std::vector<uint8_t>& state)
{
    const auto stream = streamOf (state);

    if (! isOk (impl->component->setState (stream)))
        throw HostError ("the component refuses the state");

    // The same stream is rewound after the component reads it and handed to the controller as the
    // component state, so both agree. The controller's result is not checked.
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    impl->controller->setComponentState (stream);
}

bool Plugin::setControllerState (const std::vector<uint8_t>& state)
{
    // Controller-only state, separate from setState; a refusal returns false instead of throwing.
    return isOk (impl->controller->setState (streamOf (state)));
}

//==================================================================================================
void Plugin::startProcessing (double sampleRate, int maxBlockSize, ProcessMode mode)
{
    if (impl->processing)
        throw HostError ("already processing");

    // Order matters: reset and fill the setup, check 32-bit support, call setupProcessing,
    // activate buses and size the spare buffers, then setActive and setProcessing.
    impl->setup = {};
    impl->setup.processMode = mode == ProcessMode::offline ? Vst::kOffline : Vst::kRealtime;
    impl->setup.symbolicSampleSize = Vst::kSample32;
    impl->setup.maxSamplesPerBlock = maxBlockSize;
    impl->setup.sampleRate = sampleRate;

    if (impl->processor->canProcessSampleSize (Vst::kSample32) != kResultTrue)
        throw HostError ("the plug-in cannot process 32-bit samples");

    if (! isOk (impl->processor->setupProcessing (impl->setup)))
        throw HostError ("the plug-in refuses a sample rate of " + std::to_string ((int) sampleRate)
                         + " Hz with blocks of " + std::to_string (maxBlockSize));

    // Bus 0 is always activated; other buses are activated only if they are main or active by
    // default. Every bus after the first gets spare channels of maxBlockSize samples, sized by its
    // current arrangement, so spares[i - 1] belongs to bus i. For example, a stereo input bus 1
    // with blocks of 512 gives spareInputs[0] two vectors of 512 floats.
    const auto prepareSpares = [this, maxBlockSize] (Direction dir, auto& spares)
    {
        spares.clear();
        const auto vstDir = toVst (dir);
        const auto infos = buses (MediaType::audio, dir);

        for (int32 i = 0; i < (int32) infos.size(); ++i)
        {
            if (i == 0 || infos[(size_t) i].isMain || infos[(size_t) i].defaultActive)
                impl->component->activateBus (Vst::kAudio, vstDir, i, true);

            if (i > 0)
                spares.emplace_back ((size_t) Vst::SpeakerArr::getChannelCount (impl->arrangement (vstDir, i)),
                                     std::vector<float> ((size_t) maxBlockSize));
        }
    };

    prepareSpares (Direction::input, impl->spareInputs);
    prepareSpares (Direction::output, impl->spareOutputs);

    if (! isOk (impl->component->setActive (true)))
        throw HostError ("the component refuses to become active");

    const auto r = impl->processor->setProcessing (true);

    // kNotImplemented is accepted as success. Any other failure undoes setActive before throwing,
    // so processing stays off.
    if (r != kResultOk && r != kNotImplemented)
    {
        impl->component->setActive (false);
        throw HostError ("the processor refuses to start processing");
    }

    // Project time restarts at sample 0 with each start.
    impl->projectTime = 0;
    impl->processing = true;
}

void Plugin::stopProcessing()
{
    // A second call returns here without touching the plug-in.
    if (! impl->processing)
        return;

    impl->processor->setProcessing (false);
    impl->component->setActive (false);
    impl->processing = false;
}

bool Plugin::isProcessing() const noexcept { return impl->processing; }

void Plugin::process (const float* const* inputs, int numInputChannels,
                      float* const* outputs, int numOutputChannels,
                      int numSamples)
{
    if (! impl->processing)
        throw HostError ("process() before startProcessing()");

    // The block must lie in 0..maxSamplesPerBlock, the size the spare buffers were allocated to:
    // with 512 prepared, 513 throws.
    if (numSamples < 0 || numSamples > impl->setup.maxSamplesPerBlock)
        throw HostError ("a block of " + std::to_string (numSamples) + " samples is larger than the prepared maximum");

    const auto checkChannels = [this] (Vst::BusDirection dir, int given)
    {
        // Only bus 0, which is fed by the caller's arrays, is checked. Its expected count comes
        // from the current arrangement, so stereo expects 2.
        const auto expected = Vst::SpeakerArr::getChannelCount (impl->arrangement (dir, 0));
        if (expected != given)
            throw HostError ("the " + std::string (dir == Vst::kInput ? "input" : "output") + " bus has "
                             + std::to_string (expected) + " channels, not " + std::to_string (given));
    };

    const auto numIns = busCount (MediaType::audio, Direction::input);
    const auto numOuts = busCount (MediaType::audio, Direction::output);

    if (numIns > 0)
        checkChannels (Vst::kInput, numInputChannels);
    if (numOuts > 0)
        checkChannels (Vst::kOutput, numOutputChannels);

    // Builds one AudioBusBuffers per bus: bus 0 points at the given channel arrays, and later
    // buses point at their spares. The pointer arrays live in the caller's pointers vectors, which
    // stay alive until process() returns.
    const auto makeBuses = [numSamples] (int count, float* const* first, int firstChannels,
                                         std::vector<std::vector<std::vector<float>>>& spares,
                                         std::vector<std::vector<float*>>& pointers)
    {
        std::vector<Vst::AudioBusBuffers> buses ((size_t) count);
        pointers.assign ((size_t) count, {});

        for (int b = 0; b < count; ++b)
        {
            if (b == 0)
            {
                pointers[0].assign (first, first + firstChannels);
            }
            else
            {
                for (auto& channel : spares[(size_t) b - 1])
                {
                    // Spares are zeroed over this block's length each time, so extra input buses
                    // read silence and extra outputs start from zero.
                    std::fill (channel.begin(), channel.begin() + numSamples, 0.0f);
                    pointers[(size_t) b].push_back (channel.data());
                }
            }

            buses[(size_t) b].numChannels = (int32) pointers[(size_t) b].size();
            buses[(size_t) b].silenceFlags = 0;
            buses[(size_t) b].channelBuffers32 = pointers[(size_t) b].data();
        }

        return buses;
    };

    // Hosts hand inputs to plug-ins as writable buffers; the caller's stay untouched.
    std::vector<std::vector<float>> inputCopy ((size_t) numInputChannels);
    std::vector<float*> inputPointers;
    for (int c = 0; c < numInputChannels; ++c)
    {
        inputCopy[(size_t) c].assign (inputs[c], inputs[c] + numSamples);
        inputPointers.push_back (inputCopy[(size_t) c].data());
    }

    std::vector<std::vector<float*>> inPtrs, outPtrs;
    auto inBuses = makeBuses (numIns, inputPointers.data(), numInputChannels, impl->spareInputs, inPtrs);
    auto outBuses = makeBuses (numOuts, outputs, numOutputChannels, impl->spareOutputs, outPtrs);

    impl->inputChanges.clear();
    impl->outputChanges.clear();

    // Each pending edit becomes one queue with a single point at sample offset 0, so it applies
    // from the start of the block. The map holds one value per ID, so each parameter gets one
    // queue.
    for (const auto& [id, value] : impl->handler->pending)
    {
        int32 queueIndex = 0, pointIndex = 0;
        impl->inputChanges.addParameterData (id, queueIndex)->addPoint (0, value, pointIndex);
    }

    // Cleared after copying, so each edit reaches exactly one block.
    impl->handler->pending.clear();

    // The transport is reported as playing, with project time in samples counted since
    // startProcessing; tempo and the other zero-initialised fields stay zero.
    Vst::ProcessContext timing {};
    timing.state = Vst::ProcessContext::kPlaying;
    timing.sampleRate = impl->setup.sampleRate;
    timing.projectTimeSamples = impl->projectTime;

    Vst::ProcessData data;
    data.processMode = impl->setup.processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = numIns;
    data.numOutputs = numOuts;
    data.inputs = inBuses.data();
    data.outputs = outBuses.data();
    data.inputParameterChanges = &impl->inputChanges;
    data.outputParameterChanges = &impl->outputChanges;
    data.processContext = &timing;

    // A failing block throws before projectTime advances.
    if (! isOk (impl->processor->process (data)))
        throw HostError ("the plug-in failed to process a block");

    // After blocks of 512 and 256, the next block starts at sample 768.
    impl->projectTime += numSamples;
}

uint32_t Plugin::tailSamples() const { return impl->processor->getTailSamples(); }

// Drives the same run loop as the module, reached through the shared context.
void Plugin::runEventLoop (std::chrono::milliseconds duration) const { impl->context->host->runLoop().runFor (duration); }
void Plugin::pumpEvents() const { impl->context->host->runLoop().pump (std::chrono::milliseconds (0)); }

} // namespace orv::vst3
