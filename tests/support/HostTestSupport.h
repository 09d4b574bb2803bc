#pragma once

// Shared by the tests that drive the built bundle from outside: a test signal, and the same
// signal processed by an in-process DelayProcessor, which is what the bundle must reproduce.

#include "PluginProcessor.h"
#include "vst3host/AudioFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orv::test
{

// Noise with a few full-scale impulses, different on each channel, from a fixed seed.
inline vst3::Audio makeTestSignal (int numChannels, double sampleRate, size_t frames)
{
    vst3::Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign ((size_t) numChannels, std::vector<float> (frames));

    uint32_t seed = 12345;
    for (auto& channel : audio.channels)
        for (auto& s : channel)
        {
            seed = seed * 1664525u + 1013904223u;
            s = (float) ((double) (seed >> 8) / (double) (1u << 24) - 0.5) * 0.6f;
        }

    for (size_t c = 0; c < audio.channels.size(); ++c)
        for (size_t at : { (size_t) 100 + c * 37, frames / 3 + c * 1001, frames - 50 })
            if (at < frames)
                audio.channels[c][at] = c == 0 ? 1.0f : -1.0f;

    return audio;
}

struct InProcessSettings
{
    std::optional<int> program;
    std::vector<std::pair<std::string, float>> values; // parameter ID, value in its own units
};

// Processes `input` (followed by `tailFrames` of silence) through a stereo DelayProcessor in blocks
// of `blockSize`, the way the VST3 wrapper drives it. A mono input feeds both channels, as a DAW's
// mono track feeds a stereo insert; the result is stereo.
inline vst3::Audio renderInProcess (const vst3::Audio& input, const InProcessSettings& settings,
                                    int blockSize, size_t tailFrames = 0)
{
    DelayProcessor processor;
    const auto numChannels = 2;
    const auto inputChannel = [&input] (int c) -> const std::vector<float>&
    { return input.channels[std::min ((size_t) c, input.channels.size() - 1)]; };

    if (settings.program)
        processor.setCurrentProgram (*settings.program);

    for (const auto& [id, value] : settings.values)
    {
        auto* param = processor.apvts.getParameter (id);
        EXPECT_NE (param, nullptr) << id;
        if (param != nullptr)
            param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    processor.setRateAndBufferSizeDetails (input.sampleRate, blockSize);
    processor.prepareToPlay (input.sampleRate, blockSize);

    const auto total = input.frames() + tailFrames;
    vst3::Audio output;
    output.sampleRate = input.sampleRate;
    output.channels.assign ((size_t) numChannels, std::vector<float> (total));

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (size_t pos = 0; pos < total; pos += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, total - pos);
        buffer.setSize (numChannels, n, false, false, true);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, pos + (size_t) i < input.frames() ? inputChannel (c)[pos + (size_t) i] : 0.0f);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < numChannels; ++c)
            std::copy_n (buffer.getReadPointer (c), n, output.channels[(size_t) c].begin() + (std::ptrdiff_t) pos);
    }

    return output;
}

// Sample-for-sample equality, reporting where the first difference is rather than dumping buffers.
inline ::testing::AssertionResult sameAudio (const vst3::Audio& actual, const vst3::Audio& expected)
{
    if (actual.channels.size() != expected.channels.size())
        return ::testing::AssertionFailure() << actual.channels.size() << " channels, expected " << expected.channels.size();

    if (actual.frames() != expected.frames())
        return ::testing::AssertionFailure() << actual.frames() << " frames, expected " << expected.frames();

    for (size_t c = 0; c < actual.channels.size(); ++c)
    {
        size_t differences = 0, first = 0;

        for (size_t i = 0; i < actual.frames(); ++i)
            if (actual.channels[c][i] != expected.channels[c][i] && differences++ == 0)
                first = i;

        if (differences > 0)
            return ::testing::AssertionFailure() << differences << " samples differ on channel " << c << ", the first at "
                                                 << first << ": " << actual.channels[c][first] << " instead of "
                                                 << expected.channels[c][first];
    }

    return ::testing::AssertionSuccess();
}

// A bundle test's row: the settings, sample rate and block size to render at, and whether the
// plug-in is expected to change the signal. Named by `name` in the test's title.
struct AudioCase
{
    const char* name;
    double sampleRate;
    int blockSize;
    InProcessSettings settings;
    bool changesTheSignal;
};

inline void PrintTo (const AudioCase& c, std::ostream* os) { *os << c.name; }

} // namespace orv::test
