// render: a WAV file through the plug-in; demo: the built-in signal rendered with "Dub Echo".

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
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::cli
{

using vst3::HostError;
namespace fs = std::filesystem;

namespace
{
class ProgressBar
{
public:
    // total is at least 1, so update never divides by zero when there is nothing to render.
    ProgressBar (bool enabledIn, uint64_t totalIn) : enabled (enabledIn), total (std::max<uint64_t> (totalIn, 1)) {}

    void update (uint64_t done)
    {
        if (! enabled)
            return;

        // Progress in whole percent, e.g. 250 of 1000 frames done gives 25.
        const auto percent = (int) (done * 100 / total);
        // Redraws only when the percent changes, so small blocks do not flood stderr.
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        constexpr int width = 40;
        // With 25 % and a width of 40, 10 cells are '#' and 30 are '.'.
        const auto filled = percent * width / 100;
        // The carriage return brings the cursor back to the start of the same line, so each update
        // overwrites the last.
        std::fprintf (stderr, "\rrendering [%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), '.').c_str(), percent);
        std::fflush (stderr);
    }

    void finish()
    {
        // Ends the bar's line only if a bar was drawn.
        if (enabled && lastPercent >= 0)
            std::fputs ("\n", stderr);
    }

private:
    bool enabled;
    uint64_t total;
    // -1 means nothing has been drawn yet; it also forces the first update to draw.
    int lastPercent = -1;
};
} // namespace

void renderFile (const std::string& bundle, const std::string& input, const std::string& output,
                 const RenderOptions& options)
{
    if (options.blockSize < 1 || options.blockSize > 65536)
        throw std::invalid_argument ("the block size must be from 1 to 65536");

    const auto audio = vst3::readWav (input);
    const auto fileChannels = audio.channels.size();

    if (fileChannels != 1 && fileChannels != 2)
        throw HostError ("'" + input + "' has " + std::to_string (fileChannels) + " channels; only mono and stereo files can be rendered");

    // The plug-in is a stereo insert: like a DAW's mono track, a mono file feeds both inputs and
    // the result is stereo.
    const size_t numChannels = 2;
    const auto module = vst3::Module::load (bundle);
    auto plugin = openPlugin (*module);

    // Both buses are asked for two channels; a refusal stops the render before anything is
    // written.
    if (! plugin->setBusArrangement ({ (int) numChannels }, { (int) numChannels }))
        throw HostError ("the plug-in does not accept stereo in and out");

    // Settings are applied before processing starts.
    applySettings (*plugin, options.settings);

    const auto blockSize = options.blockSize;
    plugin->startProcessing (audio.sampleRate, blockSize, vst3::ProcessMode::offline);

    uint64_t tail = 0;
    if (options.tail)
    {
        const auto reported = plugin->tailSamples();
        // An endless tail is cut at a minute.
        tail = reported == UINT32_MAX ? (uint64_t) (60 * audio.sampleRate) : reported;
    }

    const uint64_t total = audio.frames() + tail;
    PendingFile pending (output);
    vst3::WavWriter writer (pending.path(), audio.sampleRate, (int) numChannels);
    ProgressBar progress (options.progress, total);

    std::vector<std::vector<float>> in (numChannels, std::vector<float> ((size_t) blockSize)),
                                    out (numChannels, std::vector<float> ((size_t) blockSize));
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;

    for (size_t c = 0; c < numChannels; ++c)
    {
        inPointers.push_back (in[c].data());
        outPointers.push_back (out[c].data());
    }

    // The last block is shorter: 1000 frames in blocks of 512 are processed as 512 and then 488.
    for (uint64_t pos = 0; pos < total; pos += (uint64_t) blockSize)
    {
        const auto n = (int) std::min<uint64_t> ((uint64_t) blockSize, total - pos);

        for (size_t c = 0; c < numChannels; ++c)
        {
            // Clearing first makes the tail, and any part of a block past the end of the file,
            // silent input.
            std::fill (in[c].begin(), in[c].end(), 0.0f);

            if (pos < audio.frames())
            {
                // A mono file has one channel, so both inputs read channel 0.
                const auto& source = audio.channels[std::min (c, fileChannels - 1)];
                const auto available = std::min<uint64_t> ((uint64_t) n, audio.frames() - pos);
                std::copy_n (source.begin() + (std::ptrdiff_t) pos, available, in[c].begin());
            }
        }

        plugin->process (inPointers.data(), (int) numChannels, outPointers.data(), (int) numChannels, n);
        writer.write (outPointers.data(), (size_t) n);
        progress.update (pos + (uint64_t) n);
    }

    // The output is committed only after the writer's close, which throws if the data cannot be
    // written, so a failed render does not reach commit().
    progress.finish();
    plugin->stopProcessing();
    writer.close();
    pending.commit();

    std::cout << "wrote " << output << " (" << total << " frames, " << audio.sampleRate << " Hz, stereo"
              << (fileChannels == 1 ? " from a mono input" : "") << (tail > 0 ? ", " + std::to_string (tail) + " frames of tail" : std::string())
              << ")\n";
}

void demo (const std::string& bundle, const std::string& folder)
{
    // create_directories is called with an error code, so a failure becomes a HostError naming the
    // folder instead of a filesystem exception.
    std::error_code error;
    fs::create_directories (folder, error);

    if (error)
        throw HostError ("cannot create the folder '" + folder + "': " + error.message());

    const auto input = (fs::path (folder) / "demo-input.wav").string();
    const auto output = (fs::path (folder) / "demo-dub-echo.wav").string();
    const auto png = (fs::path (folder) / "editor.png").string();

    {
        PendingFile pending (input);
        vst3::writeWav (pending.path(), makeDemoSignal());
        pending.commit();
    }
    std::cout << "test signal: " << input << "\n";

    RenderOptions options;
    options.settings.program = "Dub Echo";
    options.tail = true;
    // The bar is shown only when stderr is a terminal.
    options.progress = ::isatty (STDERR_FILENO) != 0;
    renderFile (bundle, input, output, options);
    std::cout << "rendered with \"Dub Echo\": " << output << "\n";

    const char* display = std::getenv ("DISPLAY");
    // Without a display the editor cannot be opened; the demo ends normally after the render.
    if (display == nullptr || *display == 0)
    {
        std::cout << "no editor screenshot: DISPLAY is not set\n";
        return;
    }

    snapshot (bundle, png);
    std::cout << "editor screenshot: " << png << "\n";
}

} // namespace orv::cli
