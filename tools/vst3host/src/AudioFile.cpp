/*
 * Reads a sound file whole into one float vector per channel, and writes 32-bit float WAV files
 * either as a stream through WavWriter or all at once through writeWav. Reading goes through
 * libsndfile in blocks of up to 4096 frames, which are split from interleaved order into the
 * channel vectors. Writing does the reverse: each block is interleaved into a buffer that the
 * writer keeps between calls. Every failure is thrown as HostError with the path in its message.
 */
#include "vst3host/AudioFile.h"
#include "vst3host/Vst3Host.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace orv::vst3
{

Audio readWav (const std::string& path)
{
    struct stat st {};
    // Checked before libsndfile is tried, so that a missing or unreadable path is reported with
    // the system's own reason from errno.
    if (::stat (path.c_str(), &st) != 0)
        throw HostError ("cannot read '" + path + "': " + std::strerror (errno));

    SF_INFO info {};
    auto* file = sf_open (path.c_str(), SFM_READ, &info);

    if (file == nullptr)
        throw HostError ("cannot read '" + path + "' as audio: " + sf_strerror (nullptr));

    if (info.channels <= 0 || info.samplerate <= 0)
    {
        sf_close (file);
        throw HostError ("'" + path + "' holds no audio channels");
    }

    Audio audio;
    audio.sampleRate = info.samplerate;
    // Every channel is sized to the full frame count up front, so the loop below writes by index
    // and never grows a vector.
    audio.channels.assign ((size_t) info.channels, std::vector<float> ((size_t) info.frames));

    std::vector<float> interleaved (4096 * (size_t) info.channels);
    sf_count_t done = 0;

    while (done < info.frames)
    {
        // Each read asks for at most 4096 frames, so a file of 10000 frames comes in as 4096, 4096
        // and 1808.
        const auto got = sf_readf_float (file, interleaved.data(), std::min<sf_count_t> (4096, info.frames - done));

        // A read that yields nothing ends the loop early; the check after closing turns the
        // shortfall into an error.
        if (got <= 0)
            break;

        // Frame f of channel c sits at f * channels + c in the interleaved block: for stereo, the
        // right sample of frame 3 is at index 7.
        for (sf_count_t f = 0; f < got; ++f)
            for (int c = 0; c < info.channels; ++c)
                audio.channels[(size_t) c][(size_t) (done + f)] = interleaved[(size_t) (f * info.channels + c)];

        done += got;
    }

    // The error state is taken before sf_close, because the handle is gone afterwards.
    const auto error = sf_error (file);
    sf_close (file);

    if (done != info.frames || error != SF_ERR_NO_ERROR)
        throw HostError ("'" + path + "' is damaged: only " + std::to_string (done) + " of "
                         + std::to_string (info.frames) + " frames could be read");

    return audio;
}

//==================================================================================================
struct WavWriter::Impl
{
    SNDFILE* file = nullptr;
    std::string path;
    int numChannels = 0;
    std::vector<float> interleaved;
};

WavWriter::WavWriter (const std::string& path, double sampleRate, int numChannels)
    : impl (std::make_unique<Impl>())
{
    SF_INFO info {};
    // libsndfile takes an integer rate, so a fractional rate is cut: 44100.9 becomes 44100.
    info.samplerate = (int) sampleRate;
    info.channels = numChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

    impl->path = path;
    impl->numChannels = numChannels;
    impl->file = sf_open (path.c_str(), SFM_WRITE, &info);

    if (impl->file == nullptr)
        throw HostError ("cannot write '" + path + "': " + sf_strerror (nullptr));

    // libsndfile stamps the optional PEAK chunk of float WAVs with the wall-clock time, so that two
    // renders of one job would differ in those bytes. Without it, a file depends only on the job.
    sf_command (impl->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

// Closes without reporting failure; only close() reports one.
WavWriter::~WavWriter()
{
    if (impl->file != nullptr)
        sf_close (impl->file);
}

void WavWriter::write (const float* const* channels, size_t numFrames)
{
    // The buffer is kept between calls and only resized, so blocks of the same or smaller size
    // reuse its storage.
    impl->interleaved.resize (numFrames * (size_t) impl->numChannels);

    for (size_t f = 0; f < numFrames; ++f)
        for (int c = 0; c < impl->numChannels; ++c)
            impl->interleaved[f * (size_t) impl->numChannels + (size_t) c] = channels[c][f];

    if (sf_writef_float (impl->file, impl->interleaved.data(), (sf_count_t) numFrames) != (sf_count_t) numFrames)
        throw HostError ("cannot write '" + impl->path + "': " + sf_strerror (impl->file));
}

// The handle is set to null once closed, so a second call and the destructor do nothing.
void WavWriter::close()
{
    if (impl->file == nullptr)
        return;

    sf_write_sync (impl->file);
    const auto result = sf_close (impl->file);
    impl->file = nullptr;

    if (result != 0)
        throw HostError ("cannot finish '" + impl->path + "': " + sf_error_number (result));
}

void writeWav (const std::string& path, const Audio& audio)
{
    WavWriter writer (path, audio.sampleRate, (int) audio.channels.size());
    std::vector<const float*> pointers;

    for (const auto& c : audio.channels)
        pointers.push_back (c.data());

    writer.write (pointers.data(), audio.frames());
    writer.close();
}

} // namespace orv::vst3
