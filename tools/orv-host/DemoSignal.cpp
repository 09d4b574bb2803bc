// The demo's built-in test signal.

#include "Commands.h"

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

vst3::Audio makeDemoSignal()
{
    constexpr double sampleRate = 48000.0;
    constexpr size_t length = (size_t) (4.0 * sampleRate);

    vst3::Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign (2, std::vector<float> (length, 0.0f));

    // A fixed-seed generator, so that every run makes the same file.
    uint32_t seed = 0x2545F491u;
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
        const auto period = (size_t) std::lround (sampleRate / p.frequency);
        std::vector<float> loop (period);
        for (auto& s : loop)
            s = noise() * 0.5f;

        const auto start = (size_t) (p.time * sampleRate);
        const auto duration = (size_t) (0.8 * sampleRate);

        for (size_t i = 0; i < duration && start + i < length; ++i)
        {
            const auto k = i % period;
            const auto out = loop[k];
            loop[k] = 0.5f * (loop[k] + loop[(k + 1) % period]) * 0.996f;

            // A short fade at the end, so that the note does not stop with a click.
            const auto fade = std::min (1.0, (double) (duration - i) / (0.05 * sampleRate));
            audio.channels[0][start + i] += (float) (out * (1.0 - p.pan) * fade);
            audio.channels[1][start + i] += (float) (out * p.pan * fade);
        }
    }

    // Two clicks, one per side, whose echoes are easy to follow.
    const std::pair<double, int> clicks[] = { { 2.5, 0 }, { 3.0, 1 } };
    for (const auto& [time, channel] : clicks)
    {
        const auto start = (size_t) (time * sampleRate);
        for (size_t i = 0; i < 48; ++i)
            audio.channels[(size_t) channel][start + i] += (float) (0.8 * std::exp (-(double) i / 6.0));
    }

    return audio;
}

} // namespace orv::cli
