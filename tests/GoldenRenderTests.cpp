// Golden renders: fixed renders through the built VST3 bundle, and some through the LV2 bundle,
// each pinned by a checksum of its output samples in tests/golden-renders.txt. Every build of the
// plug-in, on every architecture, must reproduce each one to the bit; a compiler that fuses or
// reorders the engine's floating-point arithmetic changes them. An LV2 row ("lv2-" and the name of
// a VST3 row) must also be its VST3 row to the bit: its values reach it through control ports.
//
// The table is written, deliberately, by the same renders on the reference build (x86_64):
//     ORV_WRITE_GOLDEN_RENDERS=1 build/bin/OrvBundleTests --gtest_filter='GoldenRenders.*'
// and committed with the change that explains why the sound changed.

#include "support/HostTestSupport.h"
#include "lv2host/Lv2Host.h"
#include "vst3host/Vst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace ids = Params::ids;

using namespace orv;

namespace
{
using Settings = std::vector<std::pair<std::string, double>>; // parameter ID, value in its own units

enum class Input
{
    stereo,     // the test signal, different on each channel
    mono,       // one signal on both inputs, as a host feeds a mono file or track to a stereo insert
    nonFinite,  // stereo, with a NaN and infinities among the samples
};

enum class Format
{
    vst3,
    lv2,
};

struct GoldenRender
{
    std::string name;
    double sampleRate;
    int blockSize;
    std::optional<int> program;
    Settings settings; // applied after the program
    Input input = Input::stereo;
    bool automated = false; // time, feedback and mix move every 100 ms, as host automation does
    Format format = Format::vst3;
};

// Short renders (0.75 s of signal and a 1.25 s tail) keep the table fast under an emulator, yet
// long enough for every program's signal to pass the feedback path at least once: a fused
// multiply-add may leave the first echo as it is and change only the ones after it.
constexpr double signalSeconds = 0.75, tailSeconds = 1.25;

const Settings moved { { ids::time, 240 }, { ids::feedback, 70 }, { ids::damp, 20 }, { ids::width, 160 }, { ids::mix, 60 } };
const Settings pingPong98 { { ids::time, 10 }, { ids::feedback, 98 }, { ids::damp, 0 }, { ids::width, 200 }, { ids::pingPong, 1 }, { ids::mix, 100 } };

std::vector<GoldenRender> goldenRenders()
{
    std::vector<GoldenRender> rows;
    const char* programs[] = { "slap", "quarter", "ping-pong", "dub-echo", "ambient" };

    for (int p = 0; p < 5; ++p)
        rows.push_back ({ std::string ("program-") + programs[p], 48000, 512, p, {} });

    for (auto rate : { 44100, 48000, 96000 })
        for (auto block : { 1, 37, 4096 })
            rows.push_back ({ "moved-" + std::to_string (rate) + "-block-" + std::to_string (block), (double) rate, block, {}, moved });

    rows.push_back ({ "defaults-44100-block-37", 44100, 37, {}, {} });
    rows.push_back ({ "mono-dub-echo-48000-block-37", 48000, 37, 3, {}, Input::mono });
    rows.push_back ({ "mono-moved-96000-block-4096", 96000, 4096, {}, moved, Input::mono });
    rows.push_back ({ "ping-pong-98-44100-block-37", 44100, 37, {}, pingPong98 });
    rows.push_back ({ "ping-pong-98-96000-block-1", 96000, 1, {}, pingPong98 });
    rows.push_back ({ "automated-48000-block-37", 48000, 37, {}, moved, Input::stereo, true });
    rows.push_back ({ "automated-ping-pong-98-44100-block-4096", 44100, 4096, {}, pingPong98, Input::stereo, true });
    rows.push_back ({ "non-finite-defaults-48000-block-37", 48000, 37, {}, {}, Input::nonFinite });
    rows.push_back ({ "non-finite-ping-pong-98-48000-block-1", 48000, 1, {}, pingPong98, Input::nonFinite });

    for (const auto* vst3Row : { "moved-48000-block-1", "moved-48000-block-37", "moved-48000-block-4096", "ping-pong-98-44100-block-37",
                                 "automated-48000-block-37", "automated-ping-pong-98-44100-block-4096" })
    {
        auto row = *std::find_if (rows.begin(), rows.end(), [vst3Row] (const auto& r) { return r.name == vst3Row; });
        row.name = "lv2-" + row.name;
        row.format = Format::lv2;
        rows.push_back (row);
    }
    return rows;
}

vst3::Audio makeInput (const GoldenRender& r)
{
    const auto signalFrames = (size_t) (r.sampleRate * signalSeconds);
    const auto frames = signalFrames + (size_t) (r.sampleRate * tailSeconds);
    auto audio = test::makeTestSignal (2, r.sampleRate, signalFrames);

    if (r.input == Input::mono)
        audio.channels[1] = audio.channels[0];

    if (r.input == Input::nonFinite)
    {
        audio.channels[0][1000] = std::numeric_limits<float>::quiet_NaN();
        audio.channels[1][1001] = std::numeric_limits<float>::infinity();
        audio.channels[0][signalFrames / 2] = -std::numeric_limits<float>::infinity();
    }

    for (auto& channel : audio.channels)
        channel.resize (frames, 0.0f);

    return audio;
}

// Moves parameters between blocks and processes one block, whatever the format.
struct Renderer
{
    std::function<void (const std::string&, double)> set;
    std::function<void (const float* const*, float* const*, int)> process;
};

vst3::Audio render (const GoldenRender& r, const Renderer& renderer)
{
    const auto& set = renderer.set;
    const auto input = makeInput (r);
    vst3::Audio output;
    output.sampleRate = r.sampleRate;
    output.channels.assign (2, std::vector<float> (input.frames()));

    const auto automationStep = (size_t) (r.sampleRate / 10);
    size_t nextMove = automationStep;
    int moves = 0;

    for (size_t pos = 0; pos < input.frames(); pos += (size_t) r.blockSize)
    {
        if (r.automated && pos >= nextMove)
        {
            ++moves;
            set (ids::time, 10.0 + 190.0 * (moves % 4));
            set (ids::feedback, moves % 2 == 0 ? 98.0 : 30.0);
            set (ids::mix, 20.0 * (moves % 6));
            nextMove += automationStep;
        }

        const auto n = (int) std::min ((size_t) r.blockSize, input.frames() - pos);
        const float* in[] = { input.channels[0].data() + pos, input.channels[1].data() + pos };
        float* out[] = { output.channels[0].data() + pos, output.channels[1].data() + pos };
        renderer.process (in, out, n);
    }

    return output;
}

vst3::Audio renderVst3 (const vst3::Module& module, const GoldenRender& r)
{
    auto plugin = module.createPlugin();
    const auto set = [&plugin] (const std::string& name, double value)
    {
        const auto id = plugin->findParameter (name)->id;
        plugin->setParameter (id, plugin->unitToNormalized (id, value));
    };

    if (r.program)
        plugin->selectProgram (*r.program);

    for (const auto& [name, value] : r.settings)
        set (name, value);

    module.pumpEvents();
    plugin->startProcessing (r.sampleRate, r.blockSize);
    auto output = render (r, { set, [&plugin] (const float* const* in, float* const* out, int n) { plugin->process (in, 2, out, 2, n); } });
    plugin->stopProcessing();
    return output;
}

// Values in their own units on the control ports, as any LV2 host sets them.
vst3::Audio renderLv2 (const GoldenRender& r)
{
    static const lv2::World world = []
    {
        setenv ("LV2_PATH", ORV_TEST_LV2_PATH ":/usr/lib/lv2", 1);
        return lv2::World();
    }();

    auto instance = world.instantiate ("urn:orv-audio:orv-delay", r.sampleRate, r.blockSize);
    const auto set = [&instance] (const std::string& name, double value) { instance->setControl (name, (float) value); };

    if (r.program)
        instance->loadPreset ("urn:orv-audio:orv-delay:preset" + std::to_string (*r.program + 1));

    for (const auto& [name, value] : r.settings)
        set (name, value);

    return render (r, { set, [&instance] (const float* const* in, float* const* out, int n) { instance->run (in, out, n); } });
}

// 64-bit FNV-1a over the output's float32 samples, channel after channel, each sample's IEEE 754
// bits in little-endian byte order whatever the machine's own order.
uint64_t checksum (const vst3::Audio& audio)
{
    uint64_t hash = 0xcbf29ce484222325ull;

    for (const auto& channel : audio.channels)
        for (auto sample : channel)
        {
            uint32_t bits;
            std::memcpy (&bits, &sample, sizeof (bits));

            for (int byte = 0; byte < 4; ++byte)
            {
                hash ^= (bits >> (8 * byte)) & 0xffu;
                hash *= 0x100000001b3ull;
            }
        }

    return hash;
}

std::string toHex (uint64_t value)
{
    char text[17];
    std::snprintf (text, sizeof (text), "%016" PRIx64, value);
    return text;
}

// The committed table: "<checksum> <name>" per line; '#' starts a comment.
std::map<std::string, std::string> readTable()
{
    std::map<std::string, std::string> table;
    std::ifstream file (ORV_GOLDEN_TABLE);
    std::string line;

    while (std::getline (file, line))
    {
        std::istringstream words (line);
        std::string sum, name;

        if (line.empty() || line[0] == '#' || ! (words >> sum >> name))
            continue;

        table[name] = sum;
    }

    return table;
}

void writeTable (const std::vector<std::pair<std::string, std::string>>& rows)
{
    std::ofstream file (ORV_GOLDEN_TABLE);
    file << "# Checksums (64-bit FNV-1a over the float32 output samples, little-endian, channel after channel)\n"
            "# of the renders in tests/GoldenRenderTests.cpp through the built VST3 bundle, and through the\n"
            "# LV2 bundle for the rows named lv2-. Written by\n"
            "#     ORV_WRITE_GOLDEN_RENDERS=1 build/bin/OrvBundleTests --gtest_filter='GoldenRenders.*'\n"
            "# on x86_64; every architecture must reproduce them.\n";

    for (const auto& [name, sum] : rows)
        file << sum << ' ' << name << '\n';
}

TEST (GoldenRenders, EveryRenderReproducesItsChecksum)
{
    const auto module = vst3::Module::load (ORV_TEST_BUNDLE);
    const auto rows = goldenRenders();
    std::vector<std::pair<std::string, std::string>> rendered;

    for (const auto& row : rows)
        rendered.emplace_back (row.name, toHex (checksum (row.format == Format::lv2 ? renderLv2 (row) : renderVst3 (*module, row))));

    const std::map<std::string, std::string> sums (rendered.begin(), rendered.end());
    for (const auto& row : rows)
        if (row.format == Format::lv2)
            EXPECT_EQ (sums.at (row.name), sums.at (row.name.substr (4))) << row.name << " differs from its VST3 row";

    if (std::getenv ("ORV_WRITE_GOLDEN_RENDERS") != nullptr)
    {
        writeTable (rendered);
        std::printf ("wrote %zu checksums to %s\n", rendered.size(), ORV_GOLDEN_TABLE);
        return;
    }

    const auto table = readTable();
    ASSERT_EQ (table.size(), rows.size()) << "the table " ORV_GOLDEN_TABLE " does not list the renders this test makes";
    int differing = 0;

    for (const auto& [name, sum] : rendered)
    {
        const auto expected = table.find (name);
        ASSERT_NE (expected, table.end()) << name << " is missing from " ORV_GOLDEN_TABLE;

        if (sum != expected->second)
        {
            ++differing;
            ADD_FAILURE() << name << ": checksum " << sum << ", expected " << expected->second;
        }
    }

    EXPECT_EQ (differing, 0) << differing << " of " << rows.size() << " renders differ from the golden table";
}
} // namespace
