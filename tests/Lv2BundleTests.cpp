// The built LV2 bundle as an LV2 host finds and drives it, through the project's own host on lilv
// (tools/lv2host): what its description says, audio that must equal the VST3 bundle's sample for
// sample, state through the LV2 state interface, and its X11 UI. LV2_PATH is pointed at the build's
// artefacts (and the system's LV2 vocabulary bundles in /usr/lib/lv2), so an installed copy plays no part.

#include "support/HostTestSupport.h"
#include "lv2host/Lv2Host.h"
#include "lv2host/UiWindow.h"
#include "vst3host/EditorWindow.h"
#include "vst3host/Vst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace ids = Params::ids;

using namespace orv;

namespace
{
const std::string pluginUri = "urn:orv-audio:orv-delay";
const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
const std::string units = "http://lv2plug.in/ns/extensions/units#";
const char* const parameterIds[] = { ids::time, ids::feedback, ids::damp, ids::width, ids::pingPong, ids::mix, ids::bypass };

std::string parameterUri (const std::string& id) { return pluginUri + ":" + id; }

const lv2::World& world()
{
    static const lv2::World w = []
    {
        setenv ("LV2_PATH", ORV_TEST_LV2_PATH ":/usr/lib/lv2", 1);
        return lv2::World();
    }();
    return w;
}

std::unique_ptr<lv2::Instance> instantiate (double sampleRate = 48000, int maxBlockLength = 512)
{
    return world().instantiate (pluginUri, sampleRate, maxBlockLength);
}

//==================================================================================================
TEST (Lv2Discovery, FindsThePluginByItsUriInTheBuiltBundle)
{
    const auto uris = world().pluginUris();
    EXPECT_EQ (std::count (uris.begin(), uris.end(), pluginUri), 1);

    const auto d = world().describe (pluginUri);
    EXPECT_EQ (d.bundleUri, "file://" ORV_TEST_LV2_PATH "/ORV%20DELAY.lv2/");
    EXPECT_EQ (d.name, "ORV DELAY");
    EXPECT_EQ (d.author, "ORV Audio");
    EXPECT_EQ (d.classUri, lv2 + "DelayPlugin");
    EXPECT_EQ (d.classLabel, "Delay Plugin");
    // LV2 versions have no major number: the wrapper writes the project version's last two parts.
    EXPECT_EQ (d.minorVersion, ORV_VERSION_MINOR);
    EXPECT_EQ (d.microVersion, ORV_VERSION_PATCH);
    EXPECT_EQ (std::set<std::string> (d.requiredFeatures.begin(), d.requiredFeatures.end()),
               (std::set<std::string> { "http://lv2plug.in/ns/ext/urid#map", "http://lv2plug.in/ns/ext/options#options",
                                        "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength" }));
    EXPECT_EQ (d.uiClasses, std::vector<std::string> { "http://lv2plug.in/ns/extensions/ui#X11UI" });
}

TEST (Lv2Discovery, HasStereoAudioInAndOutAndAnAtomPortEachWay)
{
    using Type = lv2::Port::Type;
    struct Expected
    {
        const char* symbol;
        Type type;
        bool isInput;
        std::string designation;
    };

    const std::string pg = "http://lv2plug.in/ns/ext/port-groups#";
    const Expected expected[] = {
        { "audio_in_1", Type::audio, true, pg + "left" },       { "audio_in_2", Type::audio, true, pg + "right" },
        { "audio_out_1", Type::audio, false, pg + "left" },     { "audio_out_2", Type::audio, false, pg + "right" },
        { "in", Type::atom, true, lv2 + "control" },            { "out", Type::atom, false, lv2 + "control" },
        { "latency", Type::control, false, lv2 + "latency" },   { "freeWheeling", Type::control, true, lv2 + "freeWheeling" },
        { "enabled", Type::control, true, lv2 + "enabled" },
    };

    const auto ports = world().describe (pluginUri).ports;
    ASSERT_EQ (ports.size(), std::size (expected));

    for (size_t i = 0; i < ports.size(); ++i)
    {
        SCOPED_TRACE (expected[i].symbol);
        EXPECT_EQ (ports[i].index, i);
        EXPECT_EQ (ports[i].symbol, expected[i].symbol);
        EXPECT_EQ (ports[i].type, expected[i].type);
        EXPECT_EQ (ports[i].isInput, expected[i].isInput);
        EXPECT_EQ (ports[i].designation, expected[i].designation);
    }
}

TEST (Lv2Discovery, DescribesTheSevenParametersWithRangesDefaultsAndUnits)
{
    struct Expected
    {
        const char* id;
        const char* label;
        float defaultValue, minimum, maximum;
        std::string unit;
        bool toggled;
    };

    const Expected expected[] = {
        { ids::bypass, "Bypass", 0, 0, 1, "", true },
        { ids::damp, "Damp", 40, 0, 100, units + "pc", false },
        { ids::feedback, "Feedback", 35, 0, 98, units + "pc", false },
        { ids::mix, "Mix", 30, 0, 100, units + "pc", false },
        { ids::pingPong, "Ping-Pong", 0, 0, 1, "", true },
        { ids::time, "Time", 350, 10, 2000, units + "ms", false },
        { ids::width, "Width", 100, 0, 200, units + "pc", false },
    };

    const auto parameters = world().describe (pluginUri).parameters; // sorted by URI
    ASSERT_EQ (parameters.size(), std::size (expected));

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& e = expected[i];
        const auto& p = parameters[i];
        SCOPED_TRACE (e.id);
        EXPECT_EQ (p.uri, parameterUri (e.id));
        EXPECT_EQ (p.label, e.label);
        EXPECT_EQ (p.defaultValue, e.defaultValue);
        EXPECT_EQ (p.minimum, e.minimum);
        EXPECT_EQ (p.maximum, e.maximum);
        EXPECT_EQ (p.unit, e.unit);
        EXPECT_EQ (p.toggled, e.toggled);
    }
}

TEST (Lv2Discovery, OffersTheFactoryProgramsAsPresetsWithTheirNames)
{
    const auto presets = world().describe (pluginUri).presets; // sorted by URI, which numbers them in program order
    const char* const names[] = { "Slap", "Quarter", "Ping-Pong", "Dub Echo", "Ambient" };
    ASSERT_EQ (presets.size(), std::size (names));

    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].uri, pluginUri + ":preset" + std::to_string (i + 1));
        EXPECT_EQ (presets[i].label, names[i]);
    }
}

//==================================================================================================
// The same settings applied through each format's own means: LV2 presets and patch:Set messages
// with values in the parameters' units, VST3 programs and normalised parameter values.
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
        instance->loadPreset (pluginUri + ":preset" + std::to_string (*settings.program + 1));

    for (const auto& [id, value] : settings.values)
        instance->setParameter (parameterUri (id), value);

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
    // instance is the first ("Slap") though the parameters hold their defaults; an LV2 preset is a
    // state and always applies.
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
        AudioCase { "Dry", 48000, 512, { {}, { { ids::mix, 0 } } }, false },
        AudioCase { "Bypassed", 48000, 512, { {}, { { ids::bypass, 1 }, { ids::mix, 80 } } }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Lv2AudioHost, DisablingThroughTheEnabledPortPassesTheInputThrough)
{
    const auto input = test::makeTestSignal (2, 48000, 20000);
    auto instance = instantiate();
    instance->setParameter (parameterUri (ids::mix), 100);
    instance->setEnabled (false);
    EXPECT_TRUE (test::sameAudio (lv2::render (*instance, input, 512), input));

    instance->setEnabled (true);
    EXPECT_FALSE (test::sameAudio (lv2::render (*instance, input, 512), input));
}

TEST (Lv2AudioHost, ParameterChangesTakeEffectAtTheNextBlockAsInTheVst3Bundle)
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
            instance->setParameter (parameterUri (ids::time), 45);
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

//==================================================================================================
const std::vector<std::pair<std::string, float>> savedValues { { ids::time, 820 }, { ids::feedback, 61.5f }, { ids::damp, 12.5f },
                                                               { ids::width, 175 }, { ids::pingPong, 1 }, { ids::mix, 44.5f },
                                                               { ids::bypass, 0 } };

std::map<std::string, float> valuesInBytes (const std::vector<uint8_t>& bytes)
{
    DelayProcessor reader;
    reader.setStateInformation (bytes.data(), (int) bytes.size());

    std::map<std::string, float> values;
    for (const auto* id : parameterIds)
        values[id] = reader.apvts.getRawParameterValue (id)->load();
    return values;
}

// The plug-in's own bytes in an LV2 state: the base64 text of its one string property.
std::vector<uint8_t> pluginBytes (const lv2::Instance& instance)
{
    const auto stored = instance.storeState();
    EXPECT_EQ (stored.size(), 1u);
    const auto it = stored.find (pluginUri + ":StateString");
    if (it == stored.end())
        return {};

    EXPECT_EQ (it->second.type, "http://lv2plug.in/ns/ext/atom#String");
    juce::MemoryBlock block;
    EXPECT_TRUE (block.fromBase64Encoding (juce::String (reinterpret_cast<const char*> (it->second.bytes.data()))));
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

TEST (Lv2State, SavedStateRestoresTheSameValuesInANewInstance)
{
    const auto silence = test::makeTestSignal (2, 48000, 256);

    auto saved = instantiate();
    for (const auto& [id, value] : savedValues)
        saved->setParameter (parameterUri (id), value);
    lv2::render (*saved, silence, 256);
    const auto turtle = saved->saveState();

    auto reopened = instantiate();
    reopened->restoreState (turtle);
    lv2::render (*reopened, silence, 256);

    // The new instance tells the host every restored value that differs from its default, as a
    // host's generic controls then show it.
    std::map<std::string, float> defaults;
    for (const auto& p : world().describe (pluginUri).parameters)
        defaults[p.uri] = p.defaultValue;

    const auto& announced = reopened->announcedValues();
    for (const auto& [id, value] : savedValues)
    {
        const auto it = announced.find (parameterUri (id));
        if (value == defaults[parameterUri (id)])
            EXPECT_EQ (it, announced.end()) << id;
        else if (it == announced.end())
            ADD_FAILURE() << id << " was not announced";
        else
            EXPECT_NEAR (it->second, value, 1e-4f) << id;
    }

    // It stores the same bytes, which hold the values that were set.
    const auto bytes = pluginBytes (*reopened);
    EXPECT_EQ (bytes, pluginBytes (*saved));
    EXPECT_EQ (valuesInBytes (bytes), (std::map<std::string, float> (savedValues.begin(), savedValues.end())));

    // And sounds as an instance given the values directly.
    const auto input = test::makeTestSignal (2, 48000, 60000);
    auto direct = instantiate();
    for (const auto& [id, value] : savedValues)
        direct->setParameter (parameterUri (id), value);
    auto fresh = instantiate();
    fresh->restoreState (turtle);
    EXPECT_TRUE (test::sameAudio (lv2::render (*fresh, input, 512), lv2::render (*direct, input, 512)));
}

TEST (Lv2State, PluginBytesAreTheVst3BundlesStateWithoutItsWrapperTrailer)
{
    auto instance = instantiate();
    const auto module = vst3::Module::load (ORV_TEST_BUNDLE);
    auto plugin = module->createPlugin();

    for (const auto& [id, value] : savedValues)
    {
        instance->setParameter (parameterUri (id), value);
        const auto p = plugin->findParameter (id)->id;
        plugin->setParameter (p, plugin->unitToNormalized (p, value));
    }
    lv2::render (*instance, test::makeTestSignal (2, 48000, 64), 64);
    module->pumpEvents();

    const auto lv2Bytes = pluginBytes (*instance);
    const auto vst3State = plugin->getState();
    ASSERT_FALSE (lv2Bytes.empty());
    ASSERT_GT (vst3State.size(), lv2Bytes.size());
    EXPECT_TRUE (std::equal (lv2Bytes.begin(), lv2Bytes.end(), vst3State.begin()));
}

TEST (Lv2State, LoadingAPresetAnnouncesItsValuesToTheHost)
{
    auto instance = instantiate();
    instance->setParameter (parameterUri (ids::bypass), 1); // a program leaves bypass alone
    instance->loadPreset (pluginUri + ":preset3");       // "Ping-Pong"
    lv2::render (*instance, test::makeTestSignal (2, 48000, 64), 64);

    const std::map<std::string, float> expected { { parameterUri (ids::time), 375 }, { parameterUri (ids::feedback), 55 },
                                                  { parameterUri (ids::damp), 50 },  { parameterUri (ids::width), 140 },
                                                  { parameterUri (ids::pingPong), 1 }, { parameterUri (ids::mix), 35 } };
    ASSERT_EQ (instance->announcedValues().size(), expected.size());
    for (const auto& [uri, value] : expected)
        EXPECT_NEAR (instance->announcedValues().at (uri), value, 1e-4f) << uri;
    EXPECT_EQ (valuesInBytes (pluginBytes (*instance)).at (ids::bypass), 1.0f);
}

// The plug-in keeps its bytes as base64 text with the byte count in front ("283.xxxx"), and the
// framework decodes that count before it looks at the text. Damaged text must neither crash the
// host nor cost more than its length: it loads what the text holds, or changes nothing.
TEST (Lv2State, DamagedStateTextLoadsWhatItHoldsOrChangesNothing)
{
    static const std::string stringType = "http://lv2plug.in/ns/ext/atom#String", key = pluginUri + ":StateString";

    auto saved = instantiate();
    for (const auto& [id, value] : savedValues)
        saved->setParameter (parameterUri (id), value);
    lv2::render (*saved, test::makeTestSignal (2, 48000, 64), 64);
    const auto intact = saved->storeState().at (key);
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
    };
    const std::vector<Case> cases {
        { "intact", text, Result::loads },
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

    const std::map<std::string, float> savedMap (savedValues.begin(), savedValues.end());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = instantiate();
        instance->setParameter (parameterUri (ids::mix), 70);
        lv2::render (*instance, test::makeTestSignal (2, 48000, 64), 64);
        const auto before = valuesInBytes (pluginBytes (*instance));

        std::vector<uint8_t> bytes (c.text.begin(), c.text.end());
        bytes.push_back (0);
        instance->retrieveState ({ { key, { c.type, bytes } } });

        const auto after = valuesInBytes (pluginBytes (*instance));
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
    EXPECT_EQ (valuesInBytes (pluginBytes (*instance)).at (ids::time), 350.0f);
}

//==================================================================================================
TEST (Lv2Ui, OpensAsAnX11UiOf760x400ShowingTheVst3BundlesEditor)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";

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
} // namespace
