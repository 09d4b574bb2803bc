/*
 * Implements the tool's commands: rendering a WAV file through a plug-in, printing what a plug-in
 * reports, saving and loading its state, capturing its editor, and a demo that chains these. Each
 * command loads the bundle's module and opens the plug-in with openPlugin, so events the plug-in
 * posted at start-up are handled first. Where the user chose a program or values, applySettings
 * resolves names and checks ranges before anything is set. Written files go first to a PendingFile
 * and are renamed into place only after the whole job succeeded, so a throw midway leaves the
 * target untouched.
 */
#include "Commands.h"

#include "orvhost/AudioFile.h"
#include "orvhost/EditorWindow.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::cli
{

using host::HostError;
namespace fs = std::filesystem;

namespace
{
//==================================================================================================
// A temporary file beside the target that replaces the target only on commit(), so that a failed
// run never leaves a half-written file under the target's name.
class PendingFile
{
public:
    // Throws before creating anything if the target's folder is missing. A bare name such as
    // "out.wav" has an empty parent path and is treated as the current folder.
    explicit PendingFile (const std::string& targetIn) : target (targetIn)
    {
        auto folder = fs::path (target).parent_path();
        if (folder.empty())
            folder = ".";

        if (! fs::is_directory (folder))
            throw HostError ("cannot write '" + target + "': the folder '" + folder.string() + "' does not exist");

        // The temporary name is hidden and sits in the target's own folder, so the later rename
        // stays within one file system. For "mix/out.wav" the pattern is
        // "mix/.out.wav.tmp-XXXXXX", whose six X's mkstemp replaces in place with a unique suffix.
        auto pattern = (folder / ("." + fs::path (target).filename().string() + ".tmp-XXXXXX")).string();
        // mkstemp creates the file exclusively; the descriptor is closed at once because writers
        // reopen the file through path().
        const auto fd = ::mkstemp (pattern.data());

        if (fd < 0)
            throw HostError ("cannot write in '" + folder.string() + "': " + std::strerror (errno));

        ::close (fd);
        temp = pattern;
    }

    // Removes the temporary file whenever the object dies uncommitted, including during unwinding
    // after a throw, so a failed run leaves neither a target nor a stray temporary file.
    ~PendingFile()
    {
        if (! committed)
            ::unlink (temp.c_str());
    }

    // Writers must close their handle on this path before commit() renames it.
    const std::string& path() const noexcept { return temp; }

    // The umask can only be read by setting it, so it is set to zero and restored at once; with
    // the common mask 022 the file ends up 0644. rename replaces an existing target in one step,
    // and committed is set only after it succeeded, so a failed rename still lets the destructor
    // remove the temporary file.
    void commit()
    {
        // mkstemp makes the file private to its owner; give it the permissions a new file gets.
        const auto mask = ::umask (0);
        ::umask (mask);
        fs::permissions (temp, static_cast<fs::perms> (0666 & ~mask));

        if (std::rename (temp.c_str(), target.c_str()) != 0)
            throw HostError ("cannot create '" + target + "': " + std::strerror (errno));

        committed = true;
    }

private:
    std::string target, temp;
    bool committed = false;
};

//==================================================================================================
std::string lower (std::string s)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127; each byte is lowered on
    // its own.
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return s;
}

// Accepts text only if strtod consumed something and nothing but whitespace follows. "2.5 "
// parses; "2.5dB", "" and anything that is not finite, such as "inf", give no value. Leading
// whitespace is skipped by strtod itself.
std::optional<double> parseNumber (const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const auto value = std::strtod (begin, &end);

    if (end == begin)
        return std::nullopt;

    while (*end != 0 && std::isspace ((unsigned char) *end))
        ++end;

    if (*end != 0 || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// Uses the stream's default formatting of six significant digits, so 0.5 prints as "0.5", 20000 as
// "20000" and 1000000 as "1e+06".
std::string formatNumber (double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Comma-separated titles of the visible parameters, used in the error for an unknown parameter
// name.
std::string knownParameterNames (const host::Plugin& plugin)
{
    std::string names;

    for (const auto& p : plugin.parameters())
        if (! p.isHidden())
            names += (names.empty() ? "" : ", ") + p.title;

    return names;
}

// Pumping the module's events right after creation handles what the plug-in posted while starting,
// before any command talks to it.
std::unique_ptr<host::Plugin> openPlugin (const host::Module& module)
{
    auto plugin = module.createPlugin();
    module.pumpEvents();
    return plugin;
}

// Only the first program list is searched, and a program-change parameter must exist or the
// request is refused.
void selectProgram (host::Plugin& plugin, const std::string& wanted)
{
    const auto lists = plugin.programLists();

    if (lists.empty() || ! plugin.programChangeParameter())
        throw HostError ("the plug-in offers no programs");

    const auto& names = lists.front().programNames;
    std::optional<int> index;

    // A whole number is taken as an index, anything else as a name. "3" selects index 3 if the
    // list has at least four entries; "3.5" or "dub echo" are matched against the names, ignoring
    // case.
    if (const auto number = parseNumber (wanted); number && std::floor (*number) == *number)
    {
        if (*number < 0 || *number >= (double) names.size())
            throw HostError ("program " + wanted + " is out of range (0 to " + std::to_string (names.size() - 1) + ")");

        index = (int) *number;
    }
    else
    {
        // Every name is compared, so if several match ignoring case, the last of them is chosen.
        for (size_t i = 0; i < names.size(); ++i)
            if (lower (names[i]) == lower (wanted))
                index = (int) i;
    }

    // The error lists all program names so the user can see what is offered.
    if (! index)
    {
        std::string known;
        for (const auto& n : names)
            known += (known.empty() ? "" : ", ") + n;

        throw HostError ("unknown program '" + wanted + "' (programs: " + known + ")");
    }

    plugin.selectProgram (*index);
}

// Checks run in order: the parameter must exist and be writable, the text must read as a number
// or, for a two-state switch, as an on/off word, the number must lie in the unit range, and a
// stepped parameter needs a whole number. Only then is it converted to the normalised scale and
// set.
void setValue (host::Plugin& plugin, const std::string& name, const std::string& text)
{
    const auto param = plugin.findParameter (name);

    if (! param)
        throw HostError ("unknown parameter '" + name + "' (parameters: " + knownParameterNames (plugin) + ")");

    if (param->isReadOnly())
        throw HostError ("parameter " + param->title + " is read-only");

    const auto range = plugin.unitRange (param->id);
    const auto rangeText = formatNumber (range.minimum) + " to " + formatNumber (range.maximum);
    auto value = parseNumber (text);

    // Words are accepted only when stepCount is 1, that is, two states. "On", "true" and "yes"
    // give the range maximum, "off", "false" and "no" the minimum, case ignored.
    if (! value && param->stepCount == 1)
    {
        const auto word = lower (text);
        if (word == "on" || word == "true" || word == "yes")
            value = range.maximum;
        else if (word == "off" || word == "false" || word == "no")
            value = range.minimum;
    }

    if (! value)
        throw HostError ("'" + text + "' is not a value for parameter " + param->title + " (" + rangeText + ")");

    if (*value < range.minimum || *value > range.maximum)
        throw HostError ("value " + text + " for parameter " + param->title + " is out of range (" + rangeText + ")");

    // For a stepped parameter with range 0 to 4, 2 passes and 2.5 is rejected; parameters without
    // steps take any value in range.
    if (param->stepCount > 0 && std::floor (*value) != *value)
        throw HostError ("parameter " + param->title + " takes whole numbers (" + rangeText + ")");

    plugin.setParameter (param->id, plugin.unitToNormalized (param->id, *value));
}

//==================================================================================================
class ProgressBar
{
public:
    // total is at least 1, so the percentage below never divides by zero, even for an empty
    // render.
    ProgressBar (bool enabledIn, uint64_t totalIn) : enabled (enabledIn), total (std::max<uint64_t> (totalIn, 1)) {}

    void update (uint64_t done)
    {
        if (! enabled)
            return;

        // Redraws only when the whole percentage changes, so at most 101 times. With total 1000
        // and done 333 this gives 33 percent and 13 of 40 cells filled; the leading carriage
        // return redraws the same line.
        const auto percent = (int) (done * 100 / total);
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        constexpr int width = 40;
        const auto filled = percent * width / 100;
        std::fprintf (stderr, "\rrendering [%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), '.').c_str(), percent);
        std::fflush (stderr);
    }

    // Ends the line only if a bar was drawn, so a disabled or never-updated bar prints nothing.
    void finish()
    {
        if (enabled && lastPercent >= 0)
            std::fputs ("\n", stderr);
    }

private:
    bool enabled;
    uint64_t total;
    int lastPercent = -1;
};

// Reads the whole file into memory; errno gives the reason when opening fails.
std::vector<uint8_t> readBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        throw HostError ("cannot read '" + path + "': " + std::strerror (errno));

    return std::vector<uint8_t> (std::istreambuf_iterator<char> (in), {});
}

// Comma-joined names of the flags that are set, or "none", for the text listing.
std::string flagNames (const host::ParameterInfo& p)
{
    std::string names;
    const auto add = [&names] (bool on, const char* name) { if (on) names += (names.empty() ? "" : ",") + std::string (name); };
    add (p.canAutomate(), "automatable");
    add (p.isReadOnly(), "read-only");
    add (p.isBypass(), "bypass");
    add (p.isProgramChange(), "program-change");
    add (p.isHidden(), "hidden");
    return names.empty() ? "none" : names;
}

// Display text of each step for parameters with 1 to 32 steps; step i is asked at i divided by
// stepCount, so a 2-step parameter is asked at 0, 0.5 and 1. Other parameters give an empty list,
// which callers take as nothing to show.
std::vector<std::string> stepTexts (const host::Plugin& plugin, const host::ParameterInfo& p)
{
    std::vector<std::string> texts;

    if (p.stepCount > 0 && p.stepCount <= 32)
        for (int i = 0; i <= p.stepCount; ++i)
            texts.push_back (plugin.valueText (p.id, (double) i / p.stepCount));

    return texts;
}
} // namespace

//==================================================================================================
void applySettings (host::Plugin& plugin, const Settings& settings)
{
    // The program goes first because selecting it can change other parameters, which the explicit
    // values then override. Events are pumped after each step so the plug-in's reaction to one
    // change is handled before the next.
    if (settings.program)
    {
        selectProgram (plugin, *settings.program);
        plugin.pumpEvents();
    }

    for (const auto& [name, text] : settings.values)
    {
        setValue (plugin, name, text);
        plugin.pumpEvents();
    }
}

void renderFile (const std::string& bundle, const std::string& input, const std::string& output,
                 const RenderOptions& options)
{
    // Checked before any file or plug-in is touched, so a bad option costs nothing.
    if (options.blockSize < 1 || options.blockSize > 65536)
        throw UsageError ("--block must be between 1 and 65536");

    const auto audio = host::readWav (input);
    const auto fileChannels = audio.channels.size();

    // Only one or two channels are accepted; the loop below maps them onto the two plug-in inputs.
    if (fileChannels != 1 && fileChannels != 2)
        throw HostError ("'" + input + "' has " + std::to_string (fileChannels) + " channels; only mono and stereo files can be rendered");

    // The plug-in is a stereo insert: like a DAW's mono track, a mono file feeds both inputs and
    // the result is stereo.
    const size_t numChannels = 2;
    const auto module = host::Module::load (bundle);
    auto plugin = openPlugin (*module);

    // The arrangement must be set before processing starts; a plug-in refusing stereo in and
    // stereo out stops the render here.
    if (! plugin->setBusArrangement ({ (int) numChannels }, { (int) numChannels }))
        throw HostError ("the plug-in does not accept stereo in and out");

    applySettings (*plugin, options.settings);

    const auto blockSize = options.blockSize;
    // Processing runs offline at the file's own sample rate with the checked block size as the
    // maximum.
    plugin->startProcessing (audio.sampleRate, blockSize, host::ProcessMode::offline);

    // With a tail, the render runs past the input by the reported tail length, feeding silence so
    // that decaying sound reaches the file. UINT32_MAX means an endless tail and is cut to 60
    // seconds, 2,880,000 frames at 48 kHz.
    uint64_t tail = 0;
    if (options.tail)
    {
        const auto reported = plugin->tailSamples();
        // An endless tail is cut at a minute.
        tail = reported == UINT32_MAX ? (uint64_t) (60 * audio.sampleRate) : reported;
    }

    const uint64_t total = audio.frames() + tail;
    // The temporary file is created only once the plug-in is set up, so setup errors never make
    // one.
    PendingFile pending (output);
    host::WavWriter writer (pending.path(), audio.sampleRate, (int) numChannels);
    ProgressBar progress (options.progress, total);

    // One block per channel, reused for every block; the pointer arrays are built once because
    // these vectors are never resized.
    std::vector<std::vector<float>> in (numChannels, std::vector<float> ((size_t) blockSize)),
                                    out (numChannels, std::vector<float> ((size_t) blockSize));
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;

    for (size_t c = 0; c < numChannels; ++c)
    {
        inPointers.push_back (in[c].data());
        outPointers.push_back (out[c].data());
    }

    for (uint64_t pos = 0; pos < total; pos += (uint64_t) blockSize)
    {
        // The last block may be short: 1000 frames with block 512 give blocks of 512 and 488.
        const auto n = (int) std::min<uint64_t> ((uint64_t) blockSize, total - pos);

        for (size_t c = 0; c < numChannels; ++c)
        {
            // Clearing first makes everything past the end of the file, and the whole tail,
            // silence.
            std::fill (in[c].begin(), in[c].end(), 0.0f);

            if (pos < audio.frames())
            {
                // For a mono file fileChannels - 1 is 0, so both inputs read the same channel; for
                // stereo, channel c reads c.
                const auto& source = audio.channels[std::min (c, fileChannels - 1)];
                // Copies only what is left of the file: with pos 512, 700 frames and n 512, 188
                // frames are copied and the rest stays zero.
                const auto available = std::min<uint64_t> ((uint64_t) n, audio.frames() - pos);
                std::copy_n (source.begin() + (std::ptrdiff_t) pos, available, in[c].begin());
            }
        }

        plugin->process (inPointers.data(), (int) numChannels, outPointers.data(), (int) numChannels, n);
        writer.write (outPointers.data(), (size_t) n);
        progress.update (pos + (uint64_t) n);
    }

    // The writer is closed before commit so the file is complete when it takes the target's name.
    progress.finish();
    plugin->stopProcessing();
    writer.close();
    pending.commit();

    std::cout << "wrote " << output << " (" << total << " frames, " << audio.sampleRate << " Hz, stereo"
              << (fileChannels == 1 ? " from a mono input" : "") << (tail > 0 ? ", " + std::to_string (tail) + " frames of tail" : std::string())
              << ")\n";
}

//==================================================================================================
void printInfo (const std::string& bundle, bool json)
{
    const auto module = host::Module::load (bundle);
    const auto factory = module->factoryInfo();
    const auto classes = module->classes();
    auto plugin = openPlugin (*module);

    // A missing or failing compatibility JSON is not an error; the empty string becomes null in
    // JSON and "(none)" in text.
    std::string compatibility;
    try
    {
        compatibility = module->compatibilityJson();
    }
    catch (const HostError&)
    {
    }

    using host::Direction;
    using host::MediaType;
    const auto params = plugin->parameters();
    const auto programLists = plugin->programLists();

    if (json)
    {
        // ordered_json keeps keys in insertion order, so the output follows the order written
        // here.
        nlohmann::ordered_json j;
        j["bundle"] = module->path();
        j["factory"] = { { "vendor", factory.vendor }, { "url", factory.url }, { "email", factory.email }, { "flags", factory.flags } };

        j["classes"] = nlohmann::ordered_json::array();
        for (const auto& c : classes)
            j["classes"].push_back ({ { "category", c.category }, { "name", c.name }, { "classId", c.classId },
                                      { "flags", c.classFlags }, { "cardinality", c.cardinality },
                                      { "subCategories", c.subCategories }, { "vendor", c.vendor },
                                      { "version", c.version }, { "sdkVersion", c.sdkVersion } });

        const auto busList = [&] (MediaType t, Direction d)
        {
            auto list = nlohmann::ordered_json::array();
            for (const auto& b : plugin->buses (t, d))
                list.push_back ({ { "name", b.name }, { "channels", b.channelCount }, { "main", b.isMain }, { "defaultActive", b.defaultActive } });
            return list;
        };

        j["buses"] = { { "audioInputs", busList (MediaType::audio, Direction::input) },
                       { "audioOutputs", busList (MediaType::audio, Direction::output) },
                       { "eventInputs", busList (MediaType::event, Direction::input) },
                       { "eventOutputs", busList (MediaType::event, Direction::output) } };

        j["parameters"] = nlohmann::ordered_json::array();
        for (const auto& p : params)
        {
            const auto range = plugin->unitRange (p.id);
            nlohmann::ordered_json entry = {
                { "id", p.id }, { "title", p.title }, { "shortTitle", p.shortTitle }, { "units", p.units },
                { "stepCount", p.stepCount }, { "defaultNormalized", p.defaultNormalized },
                { "defaultText", plugin->valueText (p.id, p.defaultNormalized) },
                { "minimum", range.minimum }, { "maximum", range.maximum },
                { "minimumText", plugin->valueText (p.id, 0.0) }, { "maximumText", plugin->valueText (p.id, 1.0) },
                { "flags", p.flags }, { "canAutomate", p.canAutomate() }, { "isBypass", p.isBypass() },
                { "isProgramChange", p.isProgramChange() }, { "isReadOnly", p.isReadOnly() }
            };

            if (const auto texts = stepTexts (*plugin, p); ! texts.empty())
                entry["valueTexts"] = texts;

            j["parameters"].push_back (std::move (entry));
        }

        j["programLists"] = nlohmann::ordered_json::array();
        for (const auto& l : programLists)
            j["programLists"].push_back ({ { "id", l.id }, { "name", l.name }, { "programs", l.programNames } });

        // Parsing without exceptions yields a discarded value for invalid text, in which case the
        // raw string is stored instead; an empty string becomes null.
        j["compatibility"] = nlohmann::ordered_json::parse (compatibility.empty() ? "null" : compatibility, nullptr, false);
        if (j["compatibility"].is_discarded())
            j["compatibility"] = compatibility;

        std::cout << j.dump (2) << "\n";
        return;
    }

    auto& out = std::cout;
    out << "Bundle: " << module->path() << "\n\n"
        << "Factory\n"
        << "  vendor \"" << factory.vendor << "\", url \"" << factory.url << "\", email \"" << factory.email
        << "\", flags " << factory.flags << "\n\n"
        << "Classes (" << classes.size() << ")\n";

    for (size_t i = 0; i < classes.size(); ++i)
    {
        const auto& c = classes[i];
        out << "  " << i << ": \"" << c.name << "\", " << c.category << ", " << c.classId << "\n"
            << "     flags " << c.classFlags << ", cardinality " << c.cardinality << ", sub-categories \"" << c.subCategories
            << "\", vendor \"" << c.vendor << "\", version \"" << c.version << "\", SDK \"" << c.sdkVersion << "\"\n";
    }

    out << "\nBuses\n";
    // A direction with no buses prints one "none" line so every section is present.
    const auto printBuses = [&] (MediaType t, Direction d, const char* label)
    {
        const auto list = plugin->buses (t, d);
        if (list.empty())
            out << "  " << label << ": none\n";

        for (size_t i = 0; i < list.size(); ++i)
            out << "  " << label << " " << i << ": \"" << list[i].name << "\", " << list[i].channelCount << " channel"
                << (list[i].channelCount == 1 ? "" : "s") << (list[i].isMain ? ", main" : ", aux")
                << (list[i].defaultActive ? ", active by default" : "") << "\n";
    };
    printBuses (MediaType::audio, Direction::input, "audio in");
    printBuses (MediaType::audio, Direction::output, "audio out");
    printBuses (MediaType::event, Direction::input, "event in");
    printBuses (MediaType::event, Direction::output, "event out");

    out << "\nParameters (" << params.size() << ")\n";
    for (const auto& p : params)
    {
        const auto range = plugin->unitRange (p.id);
        // The range is shown in plain units, followed by the plug-in's own texts at normalised 0
        // and 1 and at the default.
        out << "  " << p.title << " (id " << p.id << ")" << (p.units.empty() ? "" : ", units \"" + p.units + "\"") << "\n"
            << "     range " << formatNumber (range.minimum) << " to " << formatNumber (range.maximum)
            << " (\"" << plugin->valueText (p.id, 0.0) << "\" to \"" << plugin->valueText (p.id, 1.0) << "\")"
            << ", default \"" << plugin->valueText (p.id, p.defaultNormalized) << "\" (normalised " << p.defaultNormalized << ")"
            << ", steps " << p.stepCount << ", flags " << flagNames (p) << "\n";

        if (const auto texts = stepTexts (*plugin, p); ! texts.empty())
        {
            out << "     values";
            for (size_t i = 0; i < texts.size(); ++i)
                out << (i == 0 ? " " : ", ") << i << " \"" << texts[i] << "\"";
            out << "\n";
        }
    }

    out << "\nProgram lists (" << programLists.size() << ")\n";
    for (const auto& l : programLists)
    {
        out << "  \"" << l.name << "\" (id " << l.id << "):";
        for (size_t i = 0; i < l.programNames.size(); ++i)
            out << (i == 0 ? " " : ", ") << i << " \"" << l.programNames[i] << "\"";
        out << "\n";
    }

    out << "\nCompatibility JSON: " << (compatibility.empty() ? "(none)" : compatibility) << "\n";
}

//==================================================================================================
void saveState (const std::string& bundle, const std::string& file, const Settings& settings)
{
    const auto module = host::Module::load (bundle);
    auto plugin = openPlugin (*module);
    // Settings are applied before the state is read, so the saved state includes them.
    applySettings (*plugin, settings);

    const auto state = plugin->getState();
    PendingFile pending (file);

    {
        // The stream is closed inside the block so the check below covers both writing and
        // flushing, before the commit.
        std::ofstream out (pending.path(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (state.data()), (std::streamsize) state.size());
        out.close();

        if (! out)
            throw HostError ("cannot write '" + file + "'");
    }

    pending.commit();
    std::cout << "saved " << state.size() << " bytes of state to " << file << "\n";
}

void loadState (const std::string& bundle, const std::string& file)
{
    // Reading the state file first means a missing file fails before the plug-in is loaded.
    const auto state = readBytes (file);
    const auto module = host::Module::load (bundle);
    auto plugin = openPlugin (*module);

    plugin->setState (state);
    // Events are pumped after setState so the values printed below reflect the loaded state.
    plugin->pumpEvents();

    std::cout << "loaded " << state.size() << " bytes of state from " << file << "\n";

    for (const auto& p : plugin->parameters())
    {
        if (p.isHidden())
            continue;

        auto label = p.title;
        if (p.isBypass())
            label += " [bypass switch]";
        if (p.isProgramChange())
            label += " [program]";

        // Labels are padded to 24 columns so the values line up.
        std::printf ("  %-24s %s\n", label.c_str(), plugin->valueText (p.id, plugin->normalizedValue (p.id)).c_str());
    }
}

//==================================================================================================
void snapshot (const std::string& bundle, const std::string& png, double scale)
{
    const auto module = host::Module::load (bundle);
    auto plugin = openPlugin (*module);

    host::EditorWindow window (*plugin, scale);
    // The window runs for half a second before capture, giving the editor time to draw.
    window.run (std::chrono::milliseconds (500));

    std::cout << "view size: " << window.viewWidth() << "x" << window.viewHeight() << "\n";

    const auto image = window.capture();
    // The temporary file is created only after capture, so a failed capture writes nothing.
    PendingFile pending (png);
    host::writePng (pending.path(), image);
    pending.commit();

    std::cout << "wrote " << png << " (" << image.width << "x" << image.height << ")\n";
}

//==================================================================================================
host::Audio makeDemoSignal()
{
    constexpr double sampleRate = 48000.0;
    // Four seconds at 48 kHz, 192,000 frames per channel.
    constexpr size_t length = (size_t) (4.0 * sampleRate);

    host::Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign (2, std::vector<float> (length, 0.0f));

    // A fixed-seed generator, so that every run makes the same file.
    uint32_t seed = 0x2545F491u;
    // A 32-bit generator that wraps on overflow; the top 24 bits are scaled into the range -1 up
    // to just under 1.
    const auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (float) ((double) (seed >> 8) / (double) (1u << 24) * 2.0 - 1.0);
    };

    // Plucked strings (Karplus-Strong): a burst of noise circulating in a short averaging loop.
    struct Pluck { double time, frequency, pan; };
    const Pluck plucks[] = { { 0.00, 220.00, 0.25 }, { 0.50, 277.18, 0.75 },
                             { 1.00, 329.63, 0.30 }, { 1.50, 440.00, 0.70 } };

    for (const auto& p : plucks)
    {
        // At 220 Hz the period is 48000 / 220 = 218.18, rounded to 218 samples, which sets the
        // note's pitch.
        const auto period = (size_t) std::lround (sampleRate / p.frequency);
        std::vector<float> loop (period);
        for (auto& s : loop)
            s = noise() * 0.5f;

        const auto start = (size_t) (p.time * sampleRate);
        const auto duration = (size_t) (0.8 * sampleRate);

        // Each note lasts 0.8 s, 38,400 frames, and stops early at the end of the buffer.
        for (size_t i = 0; i < duration && start + i < length; ++i)
        {
            const auto k = i % period;
            const auto out = loop[k];
            // Averaging each sample with its neighbour and scaling by 0.996 makes the note darken
            // and decay as it circulates.
            loop[k] = 0.5f * (loop[k] + loop[(k + 1) % period]) * 0.996f;

            // A short fade at the end, so that the note does not stop with a click.
            const auto fade = std::min (1.0, (double) (duration - i) / (0.05 * sampleRate));
            // fade is 1 until the last 50 ms, 2400 frames, then falls to 0. A pan of 0.25 sends
            // three quarters of the note to the left and one quarter to the right.
            audio.channels[0][start + i] += (float) (out * (1.0 - p.pan) * fade);
            audio.channels[1][start + i] += (float) (out * p.pan * fade);
        }
    }

    // Two clicks, one per side, whose echoes are easy to follow.
    const std::pair<double, int> clicks[] = { { 2.5, 0 }, { 3.0, 1 } };
    // Each click is 48 samples of 0.8 times exp(-i/6), at frame 120,000 on the left and frame
    // 144,000 on the right.
    for (const auto& [time, channel] : clicks)
    {
        const auto start = (size_t) (time * sampleRate);
        for (size_t i = 0; i < 48; ++i)
            audio.channels[(size_t) channel][start + i] += (float) (0.8 * std::exp (-(double) i / 6.0));
    }

    return audio;
}

void demo (const std::string& bundle, const std::string& folder)
{
    std::error_code error;
    // An existing folder is not an error; only a failure to create it stops the demo.
    fs::create_directories (folder, error);

    if (error)
        throw HostError ("cannot create the folder '" + folder + "': " + error.message());

    const auto input = (fs::path (folder) / "demo-input.wav").string();
    const auto output = (fs::path (folder) / "demo-dub-echo.wav").string();
    const auto png = (fs::path (folder) / "editor.png").string();

    {
        // The input file is written through a PendingFile too, and committed before renderFile
        // reads it.
        PendingFile pending (input);
        host::writeWav (pending.path(), makeDemoSignal());
        pending.commit();
    }
    std::cout << "test signal: " << input << "\n";

    RenderOptions options;
    options.settings.program = "Dub Echo";
    options.tail = true;
    // The bar is shown only when stderr is a terminal, since its carriage-return redraws would
    // clutter a log.
    options.progress = ::isatty (STDERR_FILENO) != 0;
    renderFile (bundle, input, output, options);
    std::cout << "rendered with \"Dub Echo\": " << output << "\n";

    const char* display = std::getenv ("DISPLAY");
    // Without a display, the demo ends after the render with only a note about the missing
    // screenshot.
    if (display == nullptr || *display == 0)
    {
        std::cout << "no editor screenshot: DISPLAY is not set\n";
        return;
    }

    snapshot (bundle, png);
    std::cout << "editor screenshot: " << png << "\n";
}

} // namespace orv::cli
