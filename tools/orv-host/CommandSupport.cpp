// The helpers that every command shares, and applying the settings given on the command line.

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
// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower (std::string s)
{
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return s;
}

// Accepts any text that strtod reads in full, with surrounding whitespace allowed: " 2.5 " gives
// 2.5, while "2x", "" and "inf" give nothing.
std::optional<double> parseNumber (const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const auto value = std::strtod (begin, &end);

    if (end == begin)
        return std::nullopt;

    while (*end != 0 && std::isspace ((unsigned char) *end))
        ++end;

    // Trailing text or a NaN or infinite value rejects the whole input.
    if (*end != 0 || ! std::isfinite (value))
        return std::nullopt;

    return value;
}


// Comma-separated titles of the parameters that are not hidden, for error messages; empty if all
// are hidden.
std::string knownParameterNames (const vst3::Plugin& plugin)
{
    std::string names;

    for (const auto& p : plugin.parameters())
        if (! p.isHidden())
            names += (names.empty() ? "" : ", ") + p.title;

    return names;
}


// Takes a program index or a name from the first program list only.
void selectProgram (vst3::Plugin& plugin, const std::string& wanted)
{
    const auto lists = plugin.programLists();

    if (lists.empty() || ! plugin.programChangeParameter())
        throw HostError ("the plug-in offers no programs");

    const auto& names = lists.front().programNames;
    std::optional<int> index;

    // A whole number such as "2" is an index; "2.5" is not whole and is matched as a name instead.
    if (const auto number = parseNumber (wanted); number && std::floor (*number) == *number)
    {
        if (*number < 0 || *number >= (double) names.size())
            throw HostError ("program " + wanted + " is out of range (0 to " + std::to_string (names.size() - 1) + ")");

        index = (int) *number;
    }
    else
    {
        // The match ignores case and does not stop at the first hit, so when two names match, the
        // later one is chosen.
        for (size_t i = 0; i < names.size(); ++i)
            if (lower (names[i]) == lower (wanted))
                index = (int) i;
    }

    if (! index)
    {
        std::string known;
        for (const auto& n : names)
            known += (known.empty() ? "" : ", ") + n;

        throw HostError ("unknown program '" + wanted + "' (programs: " + known + ")");
    }

    plugin.selectProgram (*index);
}

// The value is given in the parameter's unit range and converted to normalized form before it is
// set.
void setValue (vst3::Plugin& plugin, const std::string& name, const std::string& text)
{
    const auto param = plugin.findParameter (name);

    if (! param)
        throw HostError ("unknown parameter '" + name + "' (parameters: " + knownParameterNames (plugin) + ")");

    if (param->isReadOnly())
        throw HostError ("parameter " + param->title + " is read-only");

    const auto range = plugin.unitRange (param->id);
    const auto rangeText = formatNumber (range.minimum) + " to " + formatNumber (range.maximum);
    auto value = parseNumber (text);

    // A parameter with one step is a switch, so on/true/yes maps to its maximum and off/false/no
    // to its minimum. With a range of 0 to 1, "On" gives 1.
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

    // Stepped parameters take only whole values: with a range of 0 to 4, "2" is accepted and "2.5"
    // is rejected.
    if (param->stepCount > 0 && std::floor (*value) != *value)
        throw HostError ("parameter " + param->title + " takes whole numbers (" + rangeText + ")");

    plugin.setParameter (param->id, plugin.unitToNormalized (param->id, *value));
}
} // namespace

// Uses the stream's default six significant digits, so 0.1234567 prints as 0.123457.
std::string formatNumber (double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

std::unique_ptr<vst3::Plugin> openPlugin (const vst3::Module& module)
{
    auto plugin = module.createPlugin();
    module.pumpEvents();
    return plugin;
}

// The program is applied first and values after it, in the given order, so each value takes effect
// on top of what the program loaded. Events are pumped after every step.
void applySettings (vst3::Plugin& plugin, const Settings& settings)
{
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

} // namespace orv::cli
