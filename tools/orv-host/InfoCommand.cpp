// info: what a host sees of the bundle, as text or JSON.

#include "Commands.h"
#include "CommandSupport.h"

#include "vst3host/AudioFile.h"
#include "vst3host/EditorWindow.h"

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

using vst3::HostError;
namespace fs = std::filesystem;

namespace
{
// Joins the names of the flags that are set with commas, e.g. an automatable hidden parameter
// gives "automatable,hidden"; with no flag set the result is "none".
std::string flagNames (const vst3::ParameterInfo& p)
{
    std::string names;
    // The comma goes in only once a name is already present, so the list never starts or ends with
    // a separator.
    const auto add = [&names] (bool on, const char* name) { if (on) names += (names.empty() ? "" : ",") + std::string (name); };
    add (p.canAutomate(), "automatable");
    add (p.isReadOnly(), "read-only");
    add (p.isBypass(), "bypass");
    add (p.isProgramChange(), "program-change");
    add (p.isHidden(), "hidden");
    return names.empty() ? "none" : names;
}

// Lists the display text of every step of a discrete parameter at the normalised values i /
// stepCount, e.g. stepCount 2 asks for 0, 0.5 and 1, which gives three texts. A continuous
// parameter (stepCount 0) or one with more than 32 steps gives an empty list, and callers then
// leave the values out.
std::vector<std::string> stepTexts (const vst3::Plugin& plugin, const vst3::ParameterInfo& p)
{
    std::vector<std::string> texts;

    if (p.stepCount > 0 && p.stepCount <= 32)
        for (int i = 0; i <= p.stepCount; ++i)
            texts.push_back (plugin.valueText (p.id, (double) i / p.stepCount));

    return texts;
}
} // namespace

// Gathers the factory, the classes, the parameters and the program lists once, then prints them
// either as indented JSON or as text; both forms hold the same facts.
void printInfo (const std::string& bundle, bool json)
{
    const auto module = vst3::Module::load (bundle);
    const auto factory = module->factoryInfo();
    const auto classes = module->classes();
    auto plugin = openPlugin (*module);

    std::string compatibility;
    // The compatibility JSON is optional: a HostError leaves the string empty, which shows up
    // later as null in JSON or "(none)" in text.
    try
    {
        compatibility = module->compatibilityJson();
    }
    catch (const HostError&)
    {
    }

    using vst3::Direction;
    using vst3::MediaType;
    const auto params = plugin->parameters();
    const auto programLists = plugin->programLists();

    if (json)
    {
        // ordered_json keeps keys in insertion order, so the output follows the order in which
        // they are set here.
        nlohmann::ordered_json j;
        j["bundle"] = module->path();
        j["factory"] = { { "vendor", factory.vendor }, { "url", factory.url }, { "email", factory.email }, { "flags", factory.flags } };

        j["classes"] = nlohmann::ordered_json::array();
        for (const auto& c : classes)
            j["classes"].push_back ({ { "category", c.category }, { "name", c.name }, { "classId", c.classId },
                                      { "flags", c.classFlags }, { "cardinality", c.cardinality },
                                      { "subCategories", c.subCategories }, { "vendor", c.vendor },
                                      { "version", c.version }, { "sdkVersion", c.sdkVersion } });

        // Asks the plug-in for the buses of one media type and direction on each call and turns
        // each bus into an object.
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
            // Gives the plain minimum and maximum, while the texts below come from the normalised
            // ends 0.0 and 1.0 and from the default.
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

            // valueTexts appears only for parameters that stepTexts lists, so continuous ones have
            // no such key.
            if (const auto texts = stepTexts (*plugin, p); ! texts.empty())
                entry["valueTexts"] = texts;

            j["parameters"].push_back (std::move (entry));
        }

        j["programLists"] = nlohmann::ordered_json::array();
        for (const auto& l : programLists)
            j["programLists"].push_back ({ { "id", l.id }, { "name", l.name }, { "programs", l.programNames } });

        // Parsing without exceptions: an empty string becomes "null" and so JSON null, and text
        // that is not valid JSON gives a discarded value instead of throwing.
        j["compatibility"] = nlohmann::ordered_json::parse (compatibility.empty() ? "null" : compatibility, nullptr, false);
        // Invalid JSON is kept as a plain string, so the output still shows what the module
        // returned.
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

    // Classes are numbered from 0, in the order the module lists them.
    for (size_t i = 0; i < classes.size(); ++i)
    {
        const auto& c = classes[i];
        out << "  " << i << ": \"" << c.name << "\", " << c.category << ", " << c.classId << "\n"
            << "     flags " << c.classFlags << ", cardinality " << c.cardinality << ", sub-categories \"" << c.subCategories
            << "\", vendor \"" << c.vendor << "\", version \"" << c.version << "\", SDK \"" << c.sdkVersion << "\"\n";
    }

    out << "\nBuses\n";
    const auto printBuses = [&] (MediaType t, Direction d, const char* label)
    {
        const auto list = plugin->buses (t, d);
        // An empty list prints a single "none" line; the loop below then prints nothing.
        if (list.empty())
            out << "  " << label << ": none\n";

        // A bus with one channel reads "1 channel", with two "2 channels"; a non-main bus is
        // marked "aux".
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
        // The units part appears only when the parameter has units.
        out << "  " << p.title << " (id " << p.id << ")" << (p.units.empty() ? "" : ", units \"" + p.units + "\"") << "\n"
            << "     range " << formatNumber (range.minimum) << " to " << formatNumber (range.maximum)
            << " (\"" << plugin->valueText (p.id, 0.0) << "\" to \"" << plugin->valueText (p.id, 1.0) << "\")"
            << ", default \"" << plugin->valueText (p.id, p.defaultNormalized) << "\" (normalised " << p.defaultNormalized << ")"
            << ", steps " << p.stepCount << ", flags " << flagNames (p) << "\n";

        if (const auto texts = stepTexts (*plugin, p); ! texts.empty())
        {
            out << "     values";
            // Prints one line such as: values 0 "a", 1 "b", with the first entry after a space and
            // the rest after commas.
            for (size_t i = 0; i < texts.size(); ++i)
                out << (i == 0 ? " " : ", ") << i << " \"" << texts[i] << "\"";
            out << "\n";
        }
    }

    out << "\nProgram lists (" << programLists.size() << ")\n";
    for (const auto& l : programLists)
    {
        out << "  \"" << l.name << "\" (id " << l.id << "):";
        // Program names are numbered from 0 within their list.
        for (size_t i = 0; i < l.programNames.size(); ++i)
            out << (i == 0 ? " " : ", ") << i << " \"" << l.programNames[i] << "\"";
        out << "\n";
    }

    out << "\nCompatibility JSON: " << (compatibility.empty() ? "(none)" : compatibility) << "\n";
}

} // namespace orv::cli
