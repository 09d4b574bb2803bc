// state save and state load: the plug-in's state written to and read back from a file.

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
std::vector<uint8_t> readBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);

    // The message includes errno's text for the failed open.
    if (! in)
        throw HostError ("cannot read '" + path + "': " + std::strerror (errno));

    // Reads the whole file as raw bytes, up to its end.
    return std::vector<uint8_t> (std::istreambuf_iterator<char> (in), {});
}
} // namespace

void saveState (const std::string& bundle, const std::string& file, const Settings& settings)
{
    const auto module = vst3::Module::load (bundle);
    auto plugin = openPlugin (*module);
    // Settings are applied before getState, so the saved bytes include the chosen program and
    // values.
    applySettings (*plugin, settings);

    const auto state = plugin->getState();
    PendingFile pending (file);

    {
        std::ofstream out (pending.path(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (state.data()), (std::streamsize) state.size());
        out.close();

        // Checked after close, so a failure while flushing on close is caught too.
        if (! out)
            throw HostError ("cannot write '" + file + "'");
    }

    pending.commit();
    std::cout << "saved " << state.size() << " bytes of state to " << file << "\n";
}

void loadState (const std::string& bundle, const std::string& file)
{
    // The file is read before the bundle is loaded, so an unreadable file fails before the plug-in
    // is opened.
    const auto state = readBytes (file);
    const auto module = vst3::Module::load (bundle);
    auto plugin = openPlugin (*module);

    plugin->setState (state);
    plugin->pumpEvents();

    std::cout << "loaded " << state.size() << " bytes of state from " << file << "\n";

    for (const auto& p : plugin->parameters())
    {
        // Hidden parameters are left out of the listing.
        if (p.isHidden())
            continue;

        auto label = p.title;
        if (p.isBypass())
            label += " [bypass switch]";
        if (p.isProgramChange())
            label += " [program]";

        // The label is left-aligned in 24 columns; the value is the text of the parameter's
        // current normalised value after loading.
        std::printf ("  %-24s %s\n", label.c_str(), plugin->valueText (p.id, plugin->normalizedValue (p.id)).c_str());
    }
}

} // namespace orv::cli
