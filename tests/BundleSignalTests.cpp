// Signals and host calls that no validator sends, through the built bundle: the call sequence of a
// DAW's mono track, and samples or parameter values that are not finite numbers.

#include "support/HostTestSupport.h"
#include "vst3host/Vst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace ids = Params::ids;

using namespace orv;
using vst3::Direction;
using vst3::MediaType;

namespace
{
// Non-finite values, injected both as samples and as parameter changes.
constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();
constexpr double rate = 48000.0;
// 512-frame blocks at 48 kHz. Block 4 starts at frame 4 × 512 = 2048.
constexpr int blockSize = 512;

using Settings = std::vector<std::pair<std::string, double>>; // parameter ID, value in its own units

class BundleSignals : public ::testing::Test
{
protected:
    // Every test loads the bundle anew through this initialiser, so no instance or module state
    // carries over between tests.
    std::unique_ptr<vst3::Module> module = vst3::Module::load (ORV_TEST_BUNDLE);

    uint32_t idOf (const vst3::Plugin& plugin, const std::string& name) const
    {
        const auto p = plugin.findParameter (name);
        // EXPECT rather than ASSERT, so a missing name is reported and the test goes on, with id 0
        // passed to the plug-in.
        EXPECT_TRUE (p.has_value()) << name;
        return p ? p->id : 0;
    }

    // A new instance with `settings`, processing stereo.
    std::unique_ptr<vst3::Plugin> start (const Settings& settings) const
    {
        auto plugin = module->createPlugin();
        for (const auto& [name, value] : settings)
        {
            const auto id = idOf (*plugin, name);
            plugin->setParameter (id, plugin->unitToNormalized (id, value));
        }
        // The module's events are pumped after the parameter changes and before processing starts.
        module->pumpEvents();
        plugin->startProcessing (rate, blockSize);
        return plugin;
    }

    // Streams `input` through `plugin` in stereo blocks, calling beforeBlock (plugin, index) ahead
    // of each block.
    static vst3::Audio stream (vst3::Plugin& plugin, const vst3::Audio& input,
                               const std::function<void (vst3::Plugin&, int)>& beforeBlock = {})
    {
        vst3::Audio output;
        output.sampleRate = input.sampleRate;
        output.channels.assign (2, std::vector<float> (input.frames()));

        // pos moves one block at a time and index counts blocks, so beforeBlock sees index 4 just
        // before frame 2048 is processed.
        for (size_t pos = 0, index = 0; pos < input.frames(); pos += blockSize, ++index)
        {
            if (beforeBlock)
                beforeBlock (plugin, (int) index);

            // The last block can be short. For example, 24000 frames are 46 full blocks (23552
            // frames) plus one of 448.
            const auto n = (int) std::min ((size_t) blockSize, input.frames() - pos);
            // Reads input channels 0 and 1, so the input must have at least two channels.
            const float* in[] = { input.channels[0].data() + pos, input.channels[1].data() + pos };
            float* out[] = { output.channels[0].data() + pos, output.channels[1].data() + pos };
            plugin.process (in, 2, out, 2, n);
        }
        return output;
    }

    vst3::Audio render (const Settings& settings, const vst3::Audio& input,
                        const std::function<void (vst3::Plugin&, int)>& beforeBlock = {}) const
    {
        // Each render starts a fresh instance, so two renders with equal settings begin from equal
        // state. The sameAudio comparisons below depend on that.
        auto plugin = start (settings);
        auto output = stream (*plugin, input, beforeBlock);
        plugin->stopProcessing();
        return output;
    }

    static bool allFinite (const vst3::Audio& audio)
    {
        for (const auto& channel : audio.channels)
            for (auto s : channel)
                if (! std::isfinite (s))
                    return false;
        // Reached only when no sample in any channel is a NaN or an infinity.
        return true;
    }
};

//==================================================================================================
// Ardour 7 on a mono track asks for mono in and out, and whatever the answer, hands each bus the
// channel count it saw when scanning (two). Refusing mono keeps the plug-in stereo, so the
// track's one channel on the first input is delayed like any stereo signal.
TEST_F (BundleSignals, AMonoTrackAsArdourDrivesItHearsTheEchoes)
{
    auto plugin = module->createPlugin();
    // Returning false means the mono request is refused, and both buses keep their two channels.
    EXPECT_FALSE (plugin->setBusArrangement ({ 1 }, { 1 }));
    EXPECT_EQ (plugin->buses (MediaType::audio, Direction::input)[0].channelCount, 2);
    EXPECT_EQ (plugin->buses (MediaType::audio, Direction::output)[0].channelCount, 2);

    // All wet, one echo and no repeats, so the output is the input delayed. At 48 kHz, 100 ms is
    // 4800 frames.
    const Settings wetOnly { { ids::mix, 100 }, { ids::time, 100 }, { ids::feedback, 0 } };
    for (const auto& [name, value] : wetOnly)
        plugin->setParameter (idOf (*plugin, name), plugin->unitToNormalized (idOf (*plugin, name), value));
    module->pumpEvents();
    plugin->startProcessing (rate, blockSize);

    auto input = test::makeTestSignal (2, rate, 48000);
    // Only the first input channel carries signal, as on a mono track.
    std::fill (input.channels[1].begin(), input.channels[1].end(), 0.0f);
    const auto output = stream (*plugin, input);
    plugin->stopProcessing();

    // Silence for 100 ms, then the first input's signal, its full-scale impulse at frame 100 too.
    const auto& left = output.channels[0];
    EXPECT_TRUE (std::all_of (left.begin(), left.begin() + 4800, [] (float s) { return s == 0.0f; }));
    // Sample-exact delay: from frame 4800 on, the output equals the input from frame 0. The last
    // 4800 input frames fall past the end of the render.
    EXPECT_TRUE (std::equal (left.begin() + 4800, left.end(), input.channels[0].begin()));
    // The impulse at input frame 100 lands at output frame 4900.
    EXPECT_EQ (left[100 + 4800], 1.0f);
    EXPECT_TRUE (test::sameAudio (output, test::renderInProcess (input, { {}, { wetOnly.begin(), wetOnly.end() } }, blockSize)));
}

//==================================================================================================
TEST_F (BundleSignals, NonFiniteSamplesAreTreatedAsSilence)
{
    // Each row damages one sample: the first frame, the last frame of the first block, the first
    // frame of the fourth block (1536), and frames inside later blocks.
    const struct
    {
        float value;
        int channel;
        size_t frame;
    } rows[] = {
        { nan, 0, 0 }, { inf, 1, 777 }, { -inf, 0, blockSize - 1 }, { nan, 1, 3 * blockSize }, { -inf, 1, 20000 },
    };
    // Runs at the defaults and at a long-sustaining ping-pong setting, so every damaged sample is
    // checked under both.
    const Settings settingRows[] = {
        {},
        { { ids::time, 10 }, { ids::feedback, 98 }, { ids::damp, 0 }, { ids::pingPong, 1 }, { ids::width, 200 }, { ids::mix, 100 } },
    };

    for (const auto& settings : settingRows)
        for (const auto& row : rows)
        {
            SCOPED_TRACE (std::to_string (row.value) + " on channel " + std::to_string (row.channel) + " at "
                          + std::to_string (row.frame) + (settings.empty() ? ", defaults" : ", ping-pong at 98 %"));
            auto damaged = test::makeTestSignal (2, rate, 24000);
            auto clean = damaged;
            damaged.channels[(size_t) row.channel][row.frame] = row.value;
            // The two inputs differ only at this sample, which is zero in the clean one. Equal
            // outputs therefore mean the non-finite value was processed exactly as silence.
            clean.channels[(size_t) row.channel][row.frame] = 0.0f;

            const auto output = render (settings, damaged);
            EXPECT_TRUE (allFinite (output));
            EXPECT_TRUE (test::sameAudio (output, render (settings, clean)));
        }
}

TEST_F (BundleSignals, HugeFiniteSamplesKeepTheOutputFinite)
{
    auto input = test::makeTestSignal (2, rate, 24000);
    // Near-maximum floats on three frames in a row and on both channels, plus a large negative
    // value at frame 9000.
    for (auto frame : { 1000, 1001, 1002, 9000 })
        for (auto& channel : input.channels)
            channel[(size_t) frame] = frame == 9000 ? -1.0e30f : 3.4e38f;

    const Settings loudest { { ids::time, 10 }, { ids::feedback, 98 }, { ids::damp, 0 }, { ids::width, 200 }, { ids::mix, 100 } };
    for (const auto& settings : { Settings {}, loudest })
    {
        const auto output = render (settings, input);
        EXPECT_TRUE (allFinite (output));
        // The output must also match the same input and settings rendered by renderInProcess, not
        // just stay finite.
        EXPECT_TRUE (test::sameAudio (output, test::renderInProcess (input, { {}, { settings.begin(), settings.end() } }, blockSize)));
    }
}

//==================================================================================================
// Parameter changes that are not numbers, sent as a host sends automation. The wrapper hands a NaN
// on to the parameter as it is, and clamps infinities to the ends of the range.
TEST_F (BundleSignals, ParameterChangesThatAreNotNumbersLeaveTheValueInForce)
{
    const Settings moved { { ids::time, 40 }, { ids::feedback, 70 }, { ids::damp, 20 }, { ids::width, 150 }, { ids::pingPong, 1 }, { ids::mix, 60 } };
    const auto input = test::makeTestSignal (2, rate, 24000);
    // Builds a callback that sends one normalized value only before block 4, so the change takes
    // effect from frame 2048.
    const auto sendAtBlock4 = [this] (const std::string& name, double normalized)
    {
        return [this, name, normalized] (vst3::Plugin& plugin, int block)
        {
            if (block == 4)
                plugin.setParameter (idOf (plugin, name), normalized);
        };
    };
    const auto unchanged = render (moved, input);
    // ASSERT, because every comparison below uses this reference.
    ASSERT_TRUE (allFinite (unchanged));

    for (const auto& [name, value] : moved)
    {
        SCOPED_TRACE (name);
        // A NaN must leave the output identical to never sending a change at all.
        EXPECT_TRUE (test::sameAudio (render (moved, input, sendAtBlock4 (name, nan)), unchanged)) << "NaN";

        // +inf is compared with sending 1.0 and -inf with sending 0.0, the ends of the normalized
        // range.
        for (const auto [infinity, end] : { std::pair { (double) inf, 1.0 }, std::pair { -(double) inf, 0.0 } })
        {
            const auto output = render (moved, input, sendAtBlock4 (name, infinity));
            EXPECT_TRUE (allFinite (output));
            EXPECT_TRUE (test::sameAudio (output, render (moved, input, sendAtBlock4 (name, end)))) << infinity;
        }
    }
}

TEST_F (BundleSignals, ABypassChangeThatIsNotANumberBypasses)
{
    const auto input = test::makeTestSignal (2, rate, 24000);
    // All wet with a 10 ms delay, so while the effect runs, the output differs from the input.
    const auto output = render ({ { ids::mix, 100 }, { ids::time, 10 } }, input, [this] (vst3::Plugin& plugin, int block)
    {
        if (block == 4)
            plugin.setParameter (idOf (plugin, ids::bypass), nan);
    });

    for (size_t c = 0; c < 2; ++c)
    {
        // The last frame before the change is still processed.
        EXPECT_NE (output.channels[c][4 * blockSize - 1], input.channels[c][4 * blockSize - 1]);
        // From block 4 on, the output is the input exactly: the NaN change bypasses.
        EXPECT_TRUE (std::equal (output.channels[c].begin() + 4 * blockSize, output.channels[c].end(),
                                 input.channels[c].begin() + 4 * blockSize));
    }
}
} // namespace
