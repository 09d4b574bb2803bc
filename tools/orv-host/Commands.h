#pragma once

#include "vst3host/AudioFile.h"
#include "vst3host/Vst3Host.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::cli
{

// Parameter values and a program chosen on the command line, applied as a user would in a DAW:
// first the program, then each value in the order given.
struct Settings
{
    std::optional<std::string> program;
    std::vector<std::pair<std::string, std::string>> values; // parameter name or ID, value text
};

struct RenderOptions
{
    Settings settings;
    bool tail = false;
    int blockSize = 512;
    bool progress = false;
};

void applySettings (vst3::Plugin& plugin, const Settings& settings);

// Renders a WAV file through the plug-in into a 32-bit float WAV of the same rate and layout.
// The output appears only when the whole render succeeded.
void renderFile (const std::string& bundle, const std::string& input, const std::string& output,
                 const RenderOptions& options);

void printInfo (const std::string& bundle, bool json);
void saveState (const std::string& bundle, const std::string& file, const Settings& settings);
void loadState (const std::string& bundle, const std::string& file);
// Opens the editor in an X11 window, at a content scale (1.5 for a display at 150 %) given to the
// view before it is attached, and saves what the window shows.
void snapshot (const std::string& bundle, const std::string& png, double scale = 1.0);
void demo (const std::string& bundle, const std::string& folder);

// The built-in test signal of the demo: plucked tones and clicks, stereo, 48 kHz.
vst3::Audio makeDemoSignal();

} // namespace orv::cli
