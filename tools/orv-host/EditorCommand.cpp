// snapshot: the editor opened in a window and saved as a picture.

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

// Loads the bundle, opens the plug-in, shows its editor at the given scale and writes one capture
// of the window as a PNG.
void snapshot (const std::string& bundle, const std::string& png, double scale)
{
    const auto module = vst3::Module::load (bundle);
    auto plugin = openPlugin (*module);

    vst3::EditorWindow window (*plugin, scale);
    // Runs the window for half a second before anything is read from it, so the size and the
    // capture below come after that time.
    window.run (std::chrono::milliseconds (500));

    std::cout << "view size: " << window.viewWidth() << "x" << window.viewHeight() << "\n";

    const auto image = window.capture();
    // The picture is written to the pending file's path; commit() is reached only if writePng
    // returns, so an exception while writing skips it.
    PendingFile pending (png);
    vst3::writePng (pending.path(), image);
    pending.commit();

    std::cout << "wrote " << png << " (" << image.width << "x" << image.height << ")\n";
}

} // namespace orv::cli
