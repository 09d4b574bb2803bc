// The built LV2 bundle as an LV2 host finds and drives it, through the project's own host on lilv
// (tools/lv2host): what its description says, control ports that drive audio equal to the VST3
// bundle's sample for sample, presets, state through the LV2 state interface, a host that offers no
// feature at all, and its X11 UI writing to the host's ports. LV2_PATH is pointed at the build's
// artefacts (and the system's LV2 vocabulary bundles in /usr/lib/lv2), so an installed copy plays no part.

#include "support/HostTestSupport.h"
#include "lv2host/Lv2Host.h"
#include "lv2host/UiWindow.h"
#include "vst3host/EditorWindow.h"
#include "vst3host/Vst3Host.h"

#include "Presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace ids = Params::ids;

using namespace orv;

namespace
{
const std::string pluginUri = "urn:orv-audio:orv-delay";
const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
const std::string units = "http://lv2plug.in/ns/extensions/units#";
// The parameters in the order of their control ports.
const char* const parameterIds[] = { ids::time, ids::feedback, ids::damp, ids::width, ids::pingPong, ids::mix, ids::bypass };
constexpr uint32_t firstParameterPort = 9;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

const lv2::World& world()
{
    static const lv2::World w = []
    {
        setenv ("LV2_PATH", ORV_TEST_LV2_PATH ":/usr/lib/lv2", 1);
        return lv2::World();
    }();
    return w;
}

std::unique_ptr<lv2::Instance> instantiate (double sampleRate = 48000, int maxBlockLength = 512, lv2::HostFeatures features = {})
{
    return world().instantiate (pluginUri, sampleRate, maxBlockLength, features);
}

std::string presetUri (int program) { return pluginUri + ":preset" + std::to_string (program + 1); }

void runBlock (lv2::Instance& instance, int frames = 64) { lv2::render (instance, test::makeTestSignal (2, 48000, (size_t) frames), frames); }

void setPorts (lv2::Instance& instance, const std::vector<std::pair<std::string, float>>& values)
{
    for (const auto& [id, value] : values)
        instance.setControl (id, value);
}

std::map<std::string, float> portValues (const lv2::Instance& instance)
{
    std::map<std::string, float> values;
    for (const auto* id : parameterIds)
        values[id] = instance.control (id);
    return values;
}

std::map<std::string, float> valuesInBytes (const std::vector<uint8_t>& bytes)
{
    DelayProcessor reader;
    reader.setStateInformation (bytes.data(), (int) bytes.size());

    std::map<std::string, float> values;
    for (const auto* id : parameterIds)
        values[id] = reader.apvts.getRawParameterValue (id)->load();
    return values;
}

const std::string stateKey = pluginUri + ":StateString", stringType = "http://lv2plug.in/ns/ext/atom#String";

// The plug-in's own bytes in an LV2 state: the base64 text of its string property. Beside it, a
// boolean says that the parameters are on ports.
std::vector<uint8_t> pluginBytes (const lv2::Instance& instance)
{
    const auto stored = instance.storeState();
    EXPECT_EQ (stored.size(), 2u);
    EXPECT_EQ (stored.count (pluginUri + ":ParametersOnPorts"), 1u);
    const auto it = stored.find (stateKey);
    if (it == stored.end())
        return {};

    EXPECT_EQ (it->second.type, stringType);
    juce::MemoryBlock block;
    EXPECT_TRUE (block.fromBase64Encoding (juce::String (reinterpret_cast<const char*> (it->second.bytes.data()))));
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// The values the plug-in runs with, as its saved state holds them.
std::map<std::string, float> pluginValues (const lv2::Instance& instance) { return valuesInBytes (pluginBytes (instance)); }

std::map<std::string, float> programValues (int program)
{
    DelayProcessor processor;
    processor.setCurrentProgram (program);
    std::map<std::string, float> values;
    for (const auto* id : parameterIds)
        values[id] = processor.apvts.getRawParameterValue (id)->load();
    return values;
}

std::string readFile (const std::string& path)
{
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The state of a project that the first release saved (its values in the plug-in's text alone).
std::string firstReleaseState() { return readFile (ORV_TEST_FIXTURES "/lv2-state-0.1.0.ttl"); }

//==================================================================================================
TEST (Lv2Discovery, FindsThePluginByItsUriAndRequiresNoHostFeature)
{
    const auto uris = world().pluginUris();
    EXPECT_EQ (std::count (uris.begin(), uris.end(), pluginUri), 1);

    const auto d = world().describe (pluginUri);
    EXPECT_EQ (d.bundleUri, "file://" ORV_TEST_LV2_PATH "/ORV%20DELAY.lv2/");
    EXPECT_EQ (d.name, "ORV DELAY");
    EXPECT_EQ (d.author, "ORV Audio");
    EXPECT_EQ (d.classUri, lv2 + "DelayPlugin");
    EXPECT_EQ (d.classLabel, "Delay Plugin");
    // LV2 versions have no major number: the project version's last two parts.
    EXPECT_EQ (d.minorVersion, ORV_VERSION_MINOR);
    EXPECT_EQ (d.microVersion, ORV_VERSION_PATCH);
    // Hosts such as lv2apply offer no feature at all, and some skip plug-ins that require one.
    EXPECT_EQ (d.requiredFeatures, std::vector<std::string>());
    // A parameter that were also a property would show twice in hosts.
    EXPECT_EQ (d.properties, std::vector<std::string>());
    EXPECT_EQ (d.uiClasses, std::vector<std::string> { "http://lv2plug.in/ns/extensions/ui#X11UI" });

    // The author's homepage and address are left out rather than written as the description's own file.
    const auto dsp = readFile (ORV_TEST_LV2_PATH "/ORV DELAY.lv2/dsp.ttl");
    EXPECT_EQ (dsp.find ("foaf:homepage"), std::string::npos);
    EXPECT_EQ (dsp.find ("foaf:mbox"), std::string::npos);
}

TEST (Lv2Discovery, PortsKeepTheFirstReleasesIndicesAndAddOneControlPortPerParameter)
{
    using Type = lv2::Port::Type;
    struct Expected
    {
        const char* symbol;
        const char* name;
        Type type;
        bool isInput;
        std::string designation;
        float defaultValue = 0, minimum = 0, maximum = 0;
        std::string unit = {};
        bool toggled = false, integer = false, optional = false;
    };

    const std::string pg = "http://lv2plug.in/ns/ext/port-groups#";
    const Expected expected[] = {
        { "audio_in_1", "Audio In 1", Type::audio, true, pg + "left", nan, nan, nan },
        { "audio_in_2", "Audio In 2", Type::audio, true, pg + "right", nan, nan, nan },
        { "audio_out_1", "Audio Out 1", Type::audio, false, pg + "left", nan, nan, nan },
        { "audio_out_2", "Audio Out 2", Type::audio, false, pg + "right", nan, nan, nan },
        { "in", "In", Type::atom, true, lv2 + "control", nan, nan, nan, "", false, false, true },
        { "out", "Out", Type::atom, false, lv2 + "control", nan, nan, nan, "", false, false, true },
        { "latency", "Latency", Type::control, false, lv2 + "latency", nan, nan, nan, units + "frame", false, true, true },
        { "freeWheeling", "Free Wheeling", Type::control, true, lv2 + "freeWheeling", 0, 0, 1, "", true, false, true },
        { "enabled", "Enabled", Type::control, true, lv2 + "enabled", 1, 0, 1, "", true, false, true },
        { ids::time, "Time", Type::control, true, "", 350, 10, 2000, units + "ms" },
        { ids::feedback, "Feedback", Type::control, true, "", 35, 0, 98, units + "pc" },
        { ids::damp, "Damp", Type::control, true, "", 40, 0, 100, units + "pc" },
        { ids::width, "Width", Type::control, true, "", 100, 0, 200, units + "pc" },
        { ids::pingPong, "Ping-Pong", Type::control, true, "", 0, 0, 1, "", true, true },
        { ids::mix, "Mix", Type::control, true, "", 30, 0, 100, units + "pc" },
        { ids::bypass, "Bypass", Type::control, true, "", 0, 0, 1, "", true, true },
    };

    const auto ports = world().describe (pluginUri).ports;
    ASSERT_EQ (ports.size(), std::size (expected));

    const auto sameNumber = [] (float a, float b) { return (std::isnan (a) && std::isnan (b)) || a == b; };

    for (size_t i = 0; i < ports.size(); ++i)
    {
        const auto& e = expected[i];
        const auto& p = ports[i];
        SCOPED_TRACE (e.symbol);
        EXPECT_EQ (p.index, i);
        EXPECT_EQ (p.symbol, e.symbol);
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.type, e.type);
        EXPECT_EQ (p.isInput, e.isInput);
        EXPECT_EQ (p.designation, e.designation);
        EXPECT_PRED2 (sameNumber, p.defaultValue, e.defaultValue);
        EXPECT_PRED2 (sameNumber, p.minimum, e.minimum);
        EXPECT_PRED2 (sameNumber, p.maximum, e.maximum);
        EXPECT_EQ (p.unit, e.unit);
        EXPECT_EQ (p.toggled, e.toggled);
        EXPECT_EQ (p.integer, e.integer);
        EXPECT_EQ (p.connectionOptional, e.optional);
    }

    for (size_t i = 0; i < std::size (parameterIds); ++i)
        EXPECT_EQ (ports[firstParameterPort + i].symbol, parameterIds[i]);
}

TEST (Lv2Discovery, OffersTheFactoryProgramsAsPresetsWithTheirNames)
{
    const auto presets = world().describe (pluginUri).presets; // sorted by URI, which numbers them in program order
    const char* const names[] = { "Slap", "Quarter", "Ping-Pong", "Dub Echo", "Ambient" };
    ASSERT_EQ (presets.size(), std::size (names));

    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].uri, presetUri ((int) i));
        EXPECT_EQ (presets[i].label, names[i]);
    }
}

//==================================================================================================
// The same settings applied through each format's own means: LV2 presets and control ports with
// values in the parameters' units, VST3 programs and normalised parameter values.
using test::AudioCase;

vst3::Audio renderVst3 (const vst3::Audio& input, const test::InProcessSettings& settings, int blockSize)
{
    const auto module = vst3::Module::load (ORV_TEST_BUNDLE);
    auto plugin = module->createPlugin();

    if (settings.program)
        plugin->selectProgram (*settings.program);

    for (const auto& [id, value] : settings.values)
    {
        const auto p = plugin->findParameter (id)->id;
        plugin->setParameter (p, plugin->unitToNormalized (p, value));
    }

    module->pumpEvents();
    plugin->startProcessing (input.sampleRate, blockSize);

    vst3::Audio output;
    output.sampleRate = input.sampleRate;
    output.channels.assign (input.channels.size(), std::vector<float> (input.frames()));

    for (size_t pos = 0; pos < input.frames(); pos += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, input.frames() - pos);
        const float* in[] = { input.channels[0].data() + pos, input.channels[1].data() + pos };
        float* out[] = { output.channels[0].data() + pos, output.channels[1].data() + pos };
        plugin->process (in, 2, out, 2, n);
    }

    plugin->stopProcessing();
    return output;
}

vst3::Audio renderLv2 (const vst3::Audio& input, const test::InProcessSettings& settings, int blockSize)
{
    auto instance = instantiate (input.sampleRate, blockSize);

    if (settings.program)
        instance->loadPreset (presetUri (*settings.program));

    setPorts (*instance, settings.values);
    return lv2::render (*instance, input, blockSize);
}

class Lv2Audio : public ::testing::TestWithParam<AudioCase>
{
};

TEST_P (Lv2Audio, EqualsTheVst3BundleSampleForSample)
{
    const auto& c = GetParam();
    const auto input = test::makeTestSignal (2, c.sampleRate, 120000);

    const auto viaLv2 = renderLv2 (input, c.settings, c.blockSize);
    EXPECT_TRUE (test::sameAudio (viaLv2, test::renderInProcess (input, c.settings, c.blockSize)));
    EXPECT_EQ (! test::sameAudio (viaLv2, input), c.changesTheSignal) << "the settings did not act as the case expects";

    // JUCE's VST3 wrapper ignores a choice of the program that is already current, which in a new
    // instance is the first ("Slap") though the parameters hold their defaults; an LV2 preset sets
    // the ports and always applies.
    const auto viaVst3 = renderVst3 (input, c.settings, c.blockSize);
    if (c.settings.program == 0)
        EXPECT_FALSE (test::sameAudio (viaLv2, viaVst3));
    else
        EXPECT_TRUE (test::sameAudio (viaLv2, viaVst3));
}

INSTANTIATE_TEST_SUITE_P (
    Settings, Lv2Audio,
    ::testing::Values (
        AudioCase { "Defaults", 48000, 512, {}, true },
        AudioCase { "PresetSlap", 48000, 256, { 0, {} }, true },
        AudioCase { "PresetQuarter", 48000, 512, { 1, {} }, true },
        AudioCase { "PresetPingPong", 44100, 441, { 2, {} }, true },
        AudioCase { "PresetDubEcho", 48000, 480, { 3, {} }, true },
        AudioCase { "PresetAmbient", 96000, 1024, { 4, {} }, true },
        AudioCase { "PresetThenOwnValues", 48000, 512, { 3, { { ids::time, 90 }, { ids::mix, 65 } } }, true },
        AudioCase { "PingPongWide", 48000, 256, { {}, { { ids::time, 120 }, { ids::feedback, 60 }, { ids::damp, 20 }, { ids::width, 180 }, { ids::pingPong, 1 }, { ids::mix, 50 } } }, true },
        AudioCase { "ShortestTimeMostFeedback", 48000, 64, { {}, { { ids::time, 10 }, { ids::feedback, 98 }, { ids::damp, 100 }, { ids::mix, 100 } } }, true },
        AudioCase { "LongestTimeNoDampWidest", 44100, 1024, { {}, { { ids::time, 2000 }, { ids::feedback, 98 }, { ids::damp, 0 }, { ids::width, 200 }, { ids::mix, 100 } } }, true },
        AudioCase { "NarrowestFullyWet", 48000, 333, { {}, { { ids::time, 10 }, { ids::width, 0 }, { ids::mix, 100 }, { ids::pingPong, 1 } } }, true },
        AudioCase { "ValuesBetweenSteps", 48000, 512, { {}, { { ids::time, 432.6f }, { ids::feedback, 55.55f }, { ids::width, 99.5f }, { ids::mix, 33.33f } } }, true },
        AudioCase { "Dry", 48000, 512, { {}, { { ids::mix, 0 } } }, false },
        AudioCase { "Bypassed", 48000, 512, { {}, { { ids::bypass, 1 }, { ids::mix, 80 } } }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Lv2AudioHost, DisablingThroughTheEnabledPortPassesTheInputThrough)
{
    const auto input = test::makeTestSignal (2, 48000, 20000);
    auto instance = instantiate();
    instance->setControl (ids::mix, 100);
    instance->setControl ("enabled", 0);
    EXPECT_TRUE (test::sameAudio (lv2::render (*instance, input, 512), input));

    instance->setControl ("enabled", 1);
    EXPECT_FALSE (test::sameAudio (lv2::render (*instance, input, 512), input));
}

TEST (Lv2AudioHost, PortChangesTakeEffectAtTheNextBlockAsInTheVst3Bundle)
{
    // A change in the middle of a render: both hosts deliver it with the block that follows.
    const auto input = test::makeTestSignal (2, 48000, 48000);
    const int block = 400;
    const size_t changeAt = 24000;

    auto instance = instantiate (48000, block);
    const auto module = vst3::Module::load (ORV_TEST_BUNDLE);
    auto plugin = module->createPlugin();
    plugin->startProcessing (48000, block);
    const auto time = plugin->findParameter (ids::time)->id;

    vst3::Audio viaLv2 = input, viaVst3 = input;
    for (size_t pos = 0; pos < input.frames(); pos += block)
    {
        if (pos == changeAt)
        {
            instance->setControl (ids::time, 45);
            plugin->setParameter (time, plugin->unitToNormalized (time, 45));
        }

        const float* in[] = { input.channels[0].data() + pos, input.channels[1].data() + pos };
        float* outLv2[] = { viaLv2.channels[0].data() + pos, viaLv2.channels[1].data() + pos };
        float* outVst3[] = { viaVst3.channels[0].data() + pos, viaVst3.channels[1].data() + pos };
        instance->run (in, outLv2, block);
        plugin->process (in, 2, outVst3, 2, block);
    }

    plugin->stopProcessing();
    EXPECT_TRUE (test::sameAudio (viaLv2, viaVst3));
}

// lv2apply offers no feature and connects only audio and control ports; a host without a block
// length bound may run any number of frames at once. The plug-in then processes in chunks of the
// block size it prepared for, which must not change a sample; nor may a host that gives each
// input and its output one buffer.
TEST (Lv2AudioHost, RunsWithoutHostFeaturesAndAnyRunLengthSampleForSample)
{
    const struct
    {
        const char* what;
        lv2::HostFeatures features;
        int maxBlockLength, runLength;
        bool inPlace = false;
    } rows[] = {
        { "no feature, one frame a run (lv2apply)", lv2::HostFeatures::none(), 512, 1 },
        { "no feature, runs longer than the default chunk", lv2::HostFeatures::none(), 512, 10007 },
        { "no feature, in place, runs longer than the default chunk", lv2::HostFeatures::none(), 512, 10007, true },
        { "a map and options but no bound", { true, true, false, true }, 256, 1000 },
        { "every feature, runs at the bound", {}, 4096, 4096 },
        { "every feature, in place", {}, 512, 512, true },
    };

    const auto input = test::makeTestSignal (2, 48000, 30000);
    const std::vector<std::pair<std::string, float>> values { { ids::time, 80 }, { ids::feedback, 70 }, { ids::pingPong, 1 }, { ids::mix, 60 } };
    const auto expected = test::renderInProcess (input, { {}, values }, 512);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto instance = instantiate (48000, row.maxBlockLength, row.features);
        setPorts (*instance, values);
        EXPECT_TRUE (test::sameAudio (lv2::render (*instance, input, row.runLength, row.inPlace), expected));
    }
}

// Hosts do write NaN and values outside a port's range: out of range is clamped, non-finite
// changes nothing, and the audio stays finite.
TEST (Lv2AudioHost, OutOfRangeAndNonFinitePortValuesAreClampedOrIgnored)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* id;
        float before, written, expected;
    } rows[] = {
        { ids::time, 500, 5, 10 },           { ids::time, 500, 1.0e9f, 2000 },   { ids::time, 500, nan, 500 },
        { ids::time, 500, -inf, 500 },       { ids::feedback, 50, 120, 98 },     { ids::feedback, 50, -3, 0 },
        { ids::damp, 60, inf, 60 },          { ids::width, 80, 999, 200 },       { ids::mix, 40, -0.5f, 0 },
        { ids::pingPong, 0, 0.7f, 1 },       { ids::pingPong, 1, 0.2f, 0 },      { ids::bypass, 0, 5, 1 },
        { ids::bypass, 1, nan, 1 },          { ids::time, 500, 432.6f, 433 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.id) + " " + std::to_string (row.written));
        auto instance = instantiate();
        instance->setControl (row.id, row.before);
        runBlock (*instance);
        instance->setControl (row.id, row.written);
        const auto out = lv2::render (*instance, test::makeTestSignal (2, 48000, 4096), 512);

        EXPECT_EQ (pluginValues (*instance).at (row.id), row.expected);
        for (const auto& channel : out.channels)
            EXPECT_TRUE (std::all_of (channel.begin(), channel.end(), [] (float s) { return std::isfinite (s); }));
    }
}

#ifdef ORV_TEST_ORV_HOST
// lv2apply, lilv's own "apply a plug-in to a file" host, with a port set by symbol on its command
// line: the same samples as orv-host's render through the VST3 bundle with the same value.
TEST (Lv2AudioHost, Lv2ApplyRendersAsOrvHostRendersTheVst3Bundle)
{
    const std::string work = ORV_TEST_ARTEFACTS "/lv2apply-test";
    std::system (("rm -rf '" + work + "' && mkdir -p '" + work + "'").c_str());
    auto input = test::makeTestSignal (2, 48000, 48000);
    for (auto& channel : input.channels)
        channel.resize (96000, 0.0f);
    vst3::writeWav (work + "/in.wav", input);

    const auto lv2apply = "LV2_PATH='" ORV_TEST_LV2_PATH ":/usr/lib/lv2' lv2apply -i '" + work + "/in.wav' -o '" + work
                          + "/lv2apply.wav' -c time 500 -c pingpong 1 -c mix 55 " + pluginUri;
    const auto orvHost = "'" ORV_TEST_ORV_HOST "' --plugin '" ORV_TEST_BUNDLE "' render '" + work + "/in.wav' '" + work
                         + "/orv-host.wav' --set time=500 --set pingpong=1 --set mix=55";
    ASSERT_EQ (std::system (lv2apply.c_str()), 0) << lv2apply;
    ASSERT_EQ (std::system (orvHost.c_str()), 0) << orvHost;

    const auto viaLv2apply = vst3::readWav (work + "/lv2apply.wav");
    EXPECT_TRUE (test::sameAudio (viaLv2apply, vst3::readWav (work + "/orv-host.wav")));
    EXPECT_FALSE (test::sameAudio (viaLv2apply, input));
}
#endif

//==================================================================================================
TEST (Lv2Presets, EachPresetSetsItsProgramsValuesThroughThePortsAndLeavesBypass)
{
    const auto& factory = Presets::getFactoryPresets();

    for (int program = 0; program < (int) factory.size(); ++program)
    {
        SCOPED_TRACE (factory[(size_t) program].name.toStdString());
        auto instance = instantiate();
        instance->setControl (ids::bypass, 1);
        runBlock (*instance);
        instance->loadPreset (presetUri (program));
        runBlock (*instance);

        // The host's ports and the plug-in hold the VST3 program's values, bypass as it was.
        auto expected = programValues (program);
        expected[ids::bypass] = 1;
        EXPECT_EQ (portValues (*instance), expected);
        EXPECT_EQ (pluginValues (*instance), expected);
    }
}

// A project of the first release plays values that its ports, at their defaults, do not show. A
// preset then sets every value, also those equal to the default the port already held ("Quarter"
// has the default mix and ping-pong off), which a port write of an unchanged value would not.
TEST (Lv2Presets, APresetSetsEveryValueOverAProjectOfTheFirstRelease)
{
    auto instance = instantiate();
    instance->restoreState (firstReleaseState());
    runBlock (*instance);
    instance->loadPreset (presetUri (1));
    runBlock (*instance);

    EXPECT_EQ (portValues (*instance), programValues (1));
    EXPECT_EQ (pluginValues (*instance), programValues (1));
}

//==================================================================================================
const std::vector<std::pair<std::string, float>> savedValues { { ids::time, 820 }, { ids::feedback, 61.5f }, { ids::damp, 12.5f },
                                                               { ids::width, 175 }, { ids::pingPong, 1 }, { ids::mix, 44.5f },
                                                               { ids::bypass, 0 } };
const std::map<std::string, float> savedMap (savedValues.begin(), savedValues.end());
const std::vector<std::pair<std::string, float>> otherValues { { ids::time, 130 }, { ids::feedback, 5 }, { ids::damp, 90 },
                                                               { ids::width, 20 }, { ids::pingPong, 0 }, { ids::mix, 90 },
                                                               { ids::bypass, 1 } };

TEST (Lv2State, AHostsSavedStateRestoresPluginAndPortsAlikeOverOtherValues)
{
    auto saved = instantiate();
    setPorts (*saved, savedValues);
    runBlock (*saved);
    const auto turtle = saved->saveState();

    // Restored into an instance whose ports and plug-in hold other values, as when a project is
    // reopened over an instance already in use.
    auto reopened = instantiate();
    setPorts (*reopened, otherValues);
    runBlock (*reopened);
    reopened->restoreState (turtle);
    runBlock (*reopened);

    EXPECT_EQ (portValues (*reopened), savedMap);
    EXPECT_EQ (pluginValues (*reopened), savedMap);
    EXPECT_EQ (pluginBytes (*reopened), pluginBytes (*saved));

    // And it sounds as an instance given the values directly.
    const auto input = test::makeTestSignal (2, 48000, 60000);
    auto direct = instantiate();
    setPorts (*direct, savedValues);
    auto fresh = instantiate();
    fresh->restoreState (turtle);
    EXPECT_TRUE (test::sameAudio (lv2::render (*fresh, input, 512), lv2::render (*direct, input, 512)));
}

// A host may save while the plug-in has not run since a port moved (a plug-in that is switched off,
// a stopped engine): the plug-in's own values lag the port then. The host restores both, and the
// ports' values win, also where a port went back to its default.
TEST (Lv2State, AStateSavedBeforeThePluginRanRestoresThePortsValues)
{
    auto saved = instantiate();
    setPorts (*saved, savedValues);
    runBlock (*saved);
    saved->setControl (ids::mix, 30);     // its default
    saved->setControl (ids::pingPong, 0); // its default
    saved->setControl (ids::time, 600);
    const auto turtle = saved->saveState();

    auto expected = savedMap;
    expected[ids::mix] = 30;
    expected[ids::pingPong] = 0;
    expected[ids::time] = 600;

    auto reopened = instantiate();
    reopened->restoreState (turtle);
    runBlock (*reopened);
    EXPECT_EQ (portValues (*reopened), expected);
    EXPECT_EQ (pluginValues (*reopened), expected);
}

// The first release kept the values in the plug-in's own state only, its parameters being no
// ports. Hosts reopen such a project with the ports at their defaults: the state's values stand.
TEST (Lv2State, AProjectOfTheFirstReleaseLoadsItsValues)
{
    auto instance = instantiate();
    instance->restoreState (firstReleaseState());
    const auto input = test::makeTestSignal (2, 48000, 60000);
    const auto out = lv2::render (*instance, input, 512);

    EXPECT_EQ (pluginValues (*instance), savedMap);
    EXPECT_TRUE (test::sameAudio (out, test::renderInProcess (input, { {}, savedValues }, 512)));

    // A port the host moves afterwards takes over from the state.
    instance->setControl (ids::mix, 12);
    runBlock (*instance);
    EXPECT_EQ (pluginValues (*instance).at (ids::mix), 12.0f);
    EXPECT_EQ (pluginValues (*instance).at (ids::time), 820.0f);
}

TEST (Lv2State, PluginBytesAreTheVst3BundlesStateWithoutItsWrapperTrailer)
{
    auto instance = instantiate();
    const auto module = vst3::Module::load (ORV_TEST_BUNDLE);
    auto plugin = module->createPlugin();

    for (const auto& [id, value] : savedValues)
    {
        instance->setControl (id, value);
        const auto p = plugin->findParameter (id)->id;
        plugin->setParameter (p, plugin->unitToNormalized (p, value));
    }
    runBlock (*instance);
    module->pumpEvents();

    const auto lv2Bytes = pluginBytes (*instance);
    const auto vst3State = plugin->getState();
    ASSERT_FALSE (lv2Bytes.empty());
    ASSERT_GT (vst3State.size(), lv2Bytes.size());
    EXPECT_TRUE (std::equal (lv2Bytes.begin(), lv2Bytes.end(), vst3State.begin()));
}

TEST (Lv2State, WithoutAUridMapTheStateInterfaceRefusesPolitely)
{
    auto instance = instantiate (48000, 512, lv2::HostFeatures::none());
    EXPECT_THROW (instance->storeState(), lv2::HostError);
    EXPECT_EQ (instance->retrieveState ({ { stateKey, { stringType, { '1', '.', 0 } } } }), 4); // LV2_STATE_ERR_NO_FEATURE

    // Presets set ports, which need no map.
    instance->loadPreset (presetUri (3));
    EXPECT_EQ (instance->control (ids::time), 600.0f);
}

// The plug-in keeps its bytes as base64 text with the byte count in front ("283.xxxx"), and the
// framework decodes that count before it looks at the text. Damaged text must neither crash the
// host nor cost more than its length: it loads what the text holds, or changes nothing.
TEST (Lv2State, DamagedStateTextLoadsWhatItHoldsOrChangesNothing)
{
    auto saved = instantiate();
    setPorts (*saved, savedValues);
    runBlock (*saved);
    const auto intact = saved->storeState().at (stateKey);
    const std::string text (intact.bytes.begin(), std::find (intact.bytes.begin(), intact.bytes.end(), 0));
    const auto encoded = text.substr (text.find ('.') + 1);

    enum class Result
    {
        loads,          // every saved value
        changesNothing, // every value as it was
        loadsSome       // each value either saved or as it was
    };
    struct Case
    {
        std::string name, text;
        Result result;
        std::string type = stringType;
        bool terminated = true;
    };
    const std::vector<Case> cases {
        { "intact", text, Result::loads },
        { "intact without its terminating zero", text, Result::loads, stringType, false },
        { "count of 2^31 - 1", "2147483647." + encoded, Result::loads },
        { "count wrapping around 2^32", "99999999999999999999." + encoded, Result::loadsSome },
        { "negative count", "-1." + encoded, Result::changesNothing },
        { "count of INT_MIN", "-2147483648." + encoded, Result::changesNothing },
        { "count without text", "2000000000.", Result::changesNothing },
        { "no count", encoded, Result::changesNothing },
        { "empty", "", Result::changesNothing },
        { "text cut short", text.substr (0, text.size() / 2), Result::loadsSome },
        { "not a string", text, Result::changesNothing, "http://lv2plug.in/ns/ext/atom#Int" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = instantiate();
        instance->setControl (ids::mix, 70);
        runBlock (*instance);
        const auto before = pluginValues (*instance);

        std::vector<uint8_t> bytes (c.text.begin(), c.text.end());
        if (c.terminated)
            bytes.push_back (0);
        instance->retrieveState ({ { stateKey, { c.type, bytes } } });

        const auto after = pluginValues (*instance);
        if (c.result == Result::loads)
            EXPECT_EQ (after, savedMap);
        else if (c.result == Result::changesNothing)
            EXPECT_EQ (after, before);
        else
            for (const auto& [id, value] : after)
                EXPECT_TRUE (value == savedMap.at (id) || value == before.at (id)) << id << " = " << value;

        // It goes on producing finite audio.
        const auto out = lv2::render (*instance, test::makeTestSignal (2, 48000, 256), 256);
        for (const auto& channel : out.channels)
            EXPECT_TRUE (std::all_of (channel.begin(), channel.end(), [] (float s) { return std::isfinite (s); }));
    }
}

TEST (Lv2State, StateTextThatDoesNotParseIsRefusedByTheHostNotThePlugin)
{
    auto instance = instantiate();
    EXPECT_THROW (instance->restoreState ("this is not turtle"), lv2::HostError);
    EXPECT_EQ (pluginValues (*instance).at (ids::time), 350.0f);
}

//==================================================================================================
// The UI opens in a window on an X display.
class Lv2Ui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no X display (DISPLAY is not set)";
    }
};

TEST_F (Lv2Ui, OpensAsAnX11UiOf760x400ShowingTheVst3BundlesEditor)
{
    auto instance = instantiate();
    lv2::UiWindow window (*instance);
    window.run (std::chrono::milliseconds (500));

    EXPECT_EQ (window.widgetWidth(), 760);
    EXPECT_EQ (window.widgetHeight(), 400);
    EXPECT_EQ (window.requestedWidth(), 760);
    EXPECT_EQ (window.requestedHeight(), 400);

    const auto image = window.capture();
    EXPECT_EQ (image.width, 760);
    EXPECT_EQ (image.height, 400);

    // Kept in the build folder for people to look at.
    vst3::writePng (ORV_TEST_ARTEFACTS "/editor-view-lv2.png", image);

    // A UI that painted shows many colours; an empty host window shows one.
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        colours.insert ((uint32_t) image.rgb[i] << 16 | (uint32_t) image.rgb[i + 1] << 8 | image.rgb[i + 2]);
    EXPECT_GT (colours.size(), 50u);

    // It is the VST3 bundle's editor, pixel for pixel.
    const auto module = vst3::Module::load (ORV_TEST_BUNDLE);
    auto plugin = module->createPlugin();
    vst3::EditorWindow vst3Window (*plugin);
    vst3Window.run (std::chrono::milliseconds (500));
    const auto vst3Image = vst3Window.capture();
    EXPECT_EQ (vst3Image.width, image.width);
    EXPECT_EQ (vst3Image.height, image.height);
    // The anti-aliased corners of the meters' troughs can come out one level apart depending on
    // whether a meter was last painted with the whole window or on its own; nothing else may differ.
    ASSERT_EQ (vst3Image.rgb.size(), image.rgb.size());
    int furthestApart = 0;
    size_t valuesApart = 0;
    for (size_t i = 0; i < image.rgb.size(); ++i)
        if (const auto apart = std::abs ((int) image.rgb[i] - (int) vst3Image.rgb[i]); apart > 0)
            furthestApart = std::max (furthestApart, apart), ++valuesApart;
    EXPECT_LE (furthestApart, 1) << "the LV2 UI and the VST3 editor differ";
    EXPECT_LE (valuesApart, 16u) << "the LV2 UI and the VST3 editor differ in " << valuesApart << " colour values";
}

// Where the editor's TIME knob sits in its 760 x 400 window.
constexpr int timeKnobX = 82, timeKnobY = 200;

TEST_F (Lv2Ui, AKnobTurnedInTheEditorReachesTheHostsPortWithTheRawValue)
{
    auto instance = instantiate();
    lv2::UiWindow window (*instance);
    window.run (std::chrono::milliseconds (300));
    window.clearWrites();

    window.scrollWheel (timeKnobX, timeKnobY, true);
    window.run (std::chrono::milliseconds (300));

    const auto timeNow = pluginValues (*instance).at (ids::time);
    EXPECT_GT (timeNow, 350.0f) << "the wheel did not turn the TIME knob";
    ASSERT_EQ (window.writes().size(), 1u);
    EXPECT_EQ (window.writes()[0].port, firstParameterPort); // time
    EXPECT_EQ (window.writes()[0].value, timeNow);
    EXPECT_EQ (instance->control (ids::time), timeNow);

    // The host's next runs keep the new value, and nothing more is written.
    window.clearWrites();
    runBlock (*instance);
    window.run (std::chrono::milliseconds (100));
    EXPECT_EQ (pluginValues (*instance).at (ids::time), timeNow);
    EXPECT_TRUE (window.writes().empty());
}

TEST_F (Lv2Ui, HostPortChangesMoveTheEditorAndAreNotWrittenBack)
{
    auto instance = instantiate();
    lv2::UiWindow window (*instance);
    window.run (std::chrono::milliseconds (200));
    window.clearWrites();

    // Automation: a new value on every port every block, the UI idling in between.
    for (int block = 0; block < 20; ++block)
    {
        for (size_t i = 0; i < otherValues.size(); ++i)
            instance->setControl (otherValues[i].first, block % 2 == 0 ? otherValues[i].second : savedValues[i].second);
        runBlock (*instance);
        window.sendControlValues();
        window.run (std::chrono::milliseconds (20));
    }

    EXPECT_TRUE (window.writes().empty()) << window.writes().size() << " host values were written back";
    EXPECT_EQ (pluginValues (*instance), savedMap);
    EXPECT_EQ (portValues (*instance), savedMap);

    // Then the editor writes last, and wins.
    window.scrollWheel (timeKnobX, timeKnobY, false);
    window.run (std::chrono::milliseconds (300));
    runBlock (*instance);
    window.run (std::chrono::milliseconds (100));
    ASSERT_EQ (window.writes().size(), 1u);
    EXPECT_LT (instance->control (ids::time), 820.0f);
    EXPECT_EQ (pluginValues (*instance).at (ids::time), instance->control (ids::time));
}

// A state restored while the editor is open -- here one of the first release, which holds no port
// values for the host to restore -- reaches the host's ports through the editor, so that plug-in
// and ports agree.
TEST_F (Lv2Ui, AStateRestoredWithTheEditorOpenReachesTheHostsPorts)
{
    auto instance = instantiate();
    setPorts (*instance, otherValues);
    runBlock (*instance);
    lv2::UiWindow window (*instance);
    window.run (std::chrono::milliseconds (200));
    window.clearWrites();

    instance->restoreState (firstReleaseState());
    window.run (std::chrono::milliseconds (200));
    runBlock (*instance);

    EXPECT_EQ (window.writes().size(), savedValues.size());
    EXPECT_EQ (portValues (*instance), savedMap);
    EXPECT_EQ (pluginValues (*instance), savedMap);
}

// A project of the first release opened with no editor leaves the host's ports at their defaults
// while the plug-in plays the state's values; opening the editor sets the ports right.
TEST_F (Lv2Ui, OpeningTheEditorSetsPortsThatDisagreeWithThePlugin)
{
    auto instance = instantiate();
    instance->restoreState (firstReleaseState());
    runBlock (*instance);

    lv2::UiWindow window (*instance);
    window.run (std::chrono::milliseconds (300));
    runBlock (*instance);

    // Every value but bypass, which the state holds at its default.
    EXPECT_EQ (window.writes().size(), savedValues.size() - 1);
    EXPECT_EQ (portValues (*instance), savedMap);
    EXPECT_EQ (pluginValues (*instance), savedMap);
}
} // namespace
