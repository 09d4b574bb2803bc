#pragma once

// WAV files through libsndfile, held as one float vector per channel.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace orv::vst3
{

struct Audio
{
    double sampleRate = 0;
    std::vector<std::vector<float>> channels;

    size_t frames() const noexcept { return channels.empty() ? 0 : channels.front().size(); }
};

// Reads any WAV that libsndfile reads (integer or float samples), scaled to -1..1. Throws
// HostError naming the file when it is missing or is not readable audio.
Audio readWav (const std::string& path);

// Writes a 32-bit float WAV frame by frame, so that long renders need not be held in memory.
class WavWriter
{
public:
    WavWriter (const std::string& path, double sampleRate, int numChannels);
    ~WavWriter();

    void write (const float* const* channels, size_t numFrames);
    void close(); // flushes and closes; throws HostError when the data cannot be written

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

void writeWav (const std::string& path, const Audio& audio);

} // namespace orv::vst3
