// The built bundle, loaded and driven through the project's own VST3 host exactly as a DAW loads
// it: what the factory lists, the buses, parameters, programs and state that the wrapper exposes,
// and audio that must match the processor run in-process.

#include "support/HostTestSupport.h"
#include "vst3host/Vst3Host.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace ids = Params::ids;

using namespace orv;
using vst3::Direction;
using vst3::MediaType;

namespace
{
std::unique_ptr<vst3::Module> loadBundle()
{
    return vst3::Module::load (ORV_TEST_BUNDLE);
}

// Fixture giving each test a freshly loaded module and one plug-in instance from it. Members
// initialise in declaration order, so the module exists before createPlugin is called on it. They
// are destroyed in reverse order, so the plug-in goes before its module.
class Bundle : public ::testing::Test
{
protected:
    std::unique_ptr<vst3::Module> module = loadBundle();
    std::unique_ptr<vst3::Plugin> plugin = module->createPlugin();

    // Finds a parameter by the string findParameter accepts, which may be an ID or a title. A miss
    // records a non-fatal failure naming it and returns 0, so the test can go on and report its
    // other failures.
    uint32_t idOf (const std::string& name) const
    {
        const auto p = plugin->findParameter (name);
        EXPECT_TRUE (p.has_value()) << name;
        return p ? p->id : 0;
    }

    // The wrapper's display text for the parameter's current normalized value.
    std::string textOf (const std::string& name) const
    {
        const auto id = idOf (name);
        return plugin->valueText (id, plugin->normalizedValue (id));
    }

    // Takes the value in plain units, for example 375 for a 375 ms time. It converts through the
    // plug-in's own unitToNormalized, so callers never work out normalized values themselves.
    void set (const std::string& name, double value)
    {
        const auto id = idOf (name);
        plugin->setParameter (id, plugin->unitToNormalized (id, value));
    }

    // The values that a DelayProcessor restores from the bundle's state bytes: a check of the
    // values that does not rely on the wrapper's value texts.
    std::map<std::string, float> valuesInState() const
    {
        const auto state = plugin->getState();
        DelayProcessor reader;
        reader.setStateInformation (state.data(), (int) state.size());

        std::map<std::string, float> values;
        // Only the seven plug-in parameters are read; the wrapper's added bypass and program
        // parameters get no entry. getRawParameterValue gives plain units, so time reads 375.0,
        // not a normalized fraction.
        for (const auto* id : { ids::time, ids::feedback, ids::damp, ids::width, ids::pingPong, ids::mix, ids::bypass })
            values[id] = reader.apvts.getRawParameterValue (id)->load();

        return values;
    }
};

//==================================================================================================
TEST (BundleIdentity, FactoryNamesTheVendorWithEmptyUrlAndEmail)
{
    // Factory information needs only the loaded module, not a plug-in instance.
    const auto info = loadBundle()->factoryInfo();
    EXPECT_EQ (info.vendor, "ORV Audio");
    EXPECT_EQ (info.url, "");
    EXPECT_EQ (info.email, "");
    EXPECT_EQ (info.flags, 16); // class information also in Unicode
}

TEST (BundleIdentity, ListsExactlyThreeClassesInOrderInBothEncodings)
{
    struct Expected
    {
        const char* category;
        const char* classId;
        const char* subCategories;
    };

    // Expected classes in factory order: processor, controller, then the compatibility class,
    // which alone has empty subcategories.
    const Expected expected[] = {
        { "Audio Module Class", "ABCDEF019182FAEB4F7276764F646C31", "Fx" },
        { "Component Controller Class", "ABCDEF011234ABCD4F7276764F646C31", "Fx" },
        { "Plugin Compatibility Class", "ABCDEF01C0DEF00D4F7276764F646C31", "" },
    };

    const auto module = loadBundle();

    // Both the ASCII and the Unicode queries of the factory must report identical data for every
    // class.
    for (auto source : { vst3::ClassInfoSource::ascii, vst3::ClassInfoSource::unicode })
    {
        SCOPED_TRACE (source == vst3::ClassInfoSource::ascii ? "PClassInfo2" : "PClassInfoW");
        const auto classes = module->classes (source);
        // A fatal assertion, so the loop below never indexes past a shorter list.
        ASSERT_EQ (classes.size(), 3u);

        for (size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (expected[i].category);
            EXPECT_EQ (classes[i].category, expected[i].category);
            EXPECT_EQ (classes[i].classId, expected[i].classId);
            EXPECT_EQ (classes[i].subCategories, expected[i].subCategories);
            EXPECT_EQ (classes[i].name, "ORV DELAY");
            EXPECT_EQ (classes[i].classFlags, 0u);
            EXPECT_EQ (classes[i].cardinality, 0x7FFFFFFF);
            EXPECT_EQ (classes[i].vendor, "ORV Audio");
            // ORV_VERSION comes from the build, so this check follows the project's version
            // without edits.
            EXPECT_EQ (classes[i].version, ORV_VERSION);
            EXPECT_EQ (classes[i].sdkVersion, "VST 3.7.12");
        }
    }
}

TEST (BundleIdentity, CompatibilityClassAnswersAnEmptyJsonArray)
{
    const auto text = loadBundle()->compatibilityJson();
    // Parsing with exceptions off turns malformed text into a discarded value instead of a throw,
    // so the assertion below can print the raw text.
    const auto json = nlohmann::json::parse (text, nullptr, false);
    ASSERT_FALSE (json.is_discarded()) << text;
    EXPECT_TRUE (json.is_array()) << text;
    EXPECT_TRUE (json.empty()) << text;
}

//==================================================================================================
TEST_F (Bundle, HasOneStereoAudioBusEachWayAndNoEventBuses)
{
    // No event buses in either direction, so the plug-in takes and sends no MIDI.
    EXPECT_EQ (plugin->busCount (MediaType::event, Direction::input), 0);
    EXPECT_EQ (plugin->busCount (MediaType::event, Direction::output), 0);

    const auto ins = plugin->buses (MediaType::audio, Direction::input);
    const auto outs = plugin->buses (MediaType::audio, Direction::output);
    ASSERT_EQ (ins.size(), 1u);
    ASSERT_EQ (outs.size(), 1u);
    EXPECT_EQ (ins[0].name, "Input");
    EXPECT_EQ (outs[0].name, "Output");
    EXPECT_EQ (ins[0].channelCount, 2);
    EXPECT_EQ (outs[0].channelCount, 2);
    EXPECT_TRUE (ins[0].isMain);
    EXPECT_TRUE (outs[0].isMain);
}

// Not the fixture: every case creates its own instance, so a refusal is checked against untouched
// buses, not against the arrangement an earlier case left.
TEST (BundleBuses, AcceptsStereoInAndOutOnly)
{
    struct Case
    {
        int in, out;
        bool accepted;
    };

    const auto module = loadBundle();

    // Only two in and two out is accepted. Mono, mixed stereo and mono, and six channels are all
    // refused.
    for (const auto& c : { Case { 2, 2, true }, Case { 1, 1, false }, Case { 1, 2, false },
                           Case { 2, 1, false }, Case { 6, 6, false } })
    {
        SCOPED_TRACE (std::to_string (c.in) + " in, " + std::to_string (c.out) + " out");
        auto plugin = module->createPlugin();
        // One channel count per bus, one bus each way.
        EXPECT_EQ (plugin->setBusArrangement ({ c.in }, { c.out }), c.accepted);

        // A refused arrangement leaves the buses stereo.
        EXPECT_EQ (plugin->buses (MediaType::audio, Direction::input)[0].channelCount, 2);
        EXPECT_EQ (plugin->buses (MediaType::audio, Direction::output)[0].channelCount, 2);
    }
}

//==================================================================================================
TEST_F (Bundle, ExposesTheSevenParametersWithRangesAndTexts)
{
    // Ranges are in plain units. The step count is 0 for the five continuous parameters and 1 for
    // the two switches.
    struct Expected
    {
        const char* id;
        const char* title;
        double minimum, maximum;
        int32_t steps;
        const char *defaultText, *minimumText, *maximumText;
    };

    const Expected expected[] = {
        { ids::time, "Time", 10, 2000, 0, "350 ms", "10 ms", "2000 ms" },
        { ids::feedback, "Feedback", 0, 98, 0, "35%", "0%", "98%" },
        { ids::damp, "Damp", 0, 100, 0, "40%", "0%", "100%" },
        { ids::width, "Width", 0, 200, 0, "100%", "0%", "200%" },
        { ids::pingPong, "Ping-Pong", 0, 1, 1, "Off", "Off", "On" },
        { ids::mix, "Mix", 0, 100, 0, "30%", "0%", "100%" },
        { ids::bypass, "Bypass", 0, 1, 1, "Off", "Off", "On" },
    };

    const auto all = plugin->parameters();
    // At least seven, since the wrapper's own parameters are listed after the plug-in's seven, as
    // the test further down checks.
    ASSERT_GE (all.size(), 7u);

    for (size_t i = 0; i < 7; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);

        // The host lists them in the plug-in's order, and finds each by its ID as by its title.
        EXPECT_EQ (all[i].title, e.title);
        const auto p = plugin->findParameter (e.id);
        ASSERT_TRUE (p.has_value());
        EXPECT_EQ (p->id, all[i].id);
        // Looking a parameter up by its title must land on the same ID as looking it up by its ID
        // string.
        EXPECT_EQ (plugin->findParameter (e.title)->id, p->id);

        EXPECT_EQ (p->stepCount, e.steps);
        EXPECT_EQ (p->units, "");
        EXPECT_TRUE (p->canAutomate());
        // Not even the plug-in's own bypass parameter is flagged as a bypass to the host.
        EXPECT_FALSE (p->isBypass());
        EXPECT_FALSE (p->isProgramChange());

        const auto range = plugin->unitRange (p->id);
        EXPECT_EQ (range.minimum, e.minimum);
        EXPECT_EQ (range.maximum, e.maximum);
        // The default text is checked twice: once from the declared default and once from the
        // current value. Together they show that a fresh instance starts at its default.
        EXPECT_EQ (plugin->valueText (p->id, p->defaultNormalized), e.defaultText);
        EXPECT_EQ (plugin->valueText (p->id, plugin->normalizedValue (p->id)), e.defaultText);
        // Normalized 0 and 1 must give the texts for the range's ends.
        EXPECT_EQ (plugin->valueText (p->id, 0.0), e.minimumText);
        EXPECT_EQ (plugin->valueText (p->id, 1.0), e.maximumText);
    }
}

// Texts truncate rather than round: 35.7 shows "35%" and 99.9 shows "99%". Each value goes from
// units to normalized and back to text, so 1000 must come back as exactly "1000 ms".
TEST_F (Bundle, ValuesGivenInUnitsShowTruncatedTexts)
{
    struct Case
    {
        const char* id;
        double value;
        const char* text;
    };

    for (const auto& c : { Case { ids::time, 1000, "1000 ms" }, Case { ids::time, 10, "10 ms" },
                           Case { ids::feedback, 35.7, "35%" }, Case { ids::mix, 99.9, "99%" },
                           Case { ids::width, 200, "200%" }, Case { ids::pingPong, 1, "On" } })
    {
        SCOPED_TRACE (std::string (c.id) + "=" + std::to_string (c.value));
        const auto id = idOf (c.id);
        EXPECT_EQ (plugin->valueText (id, plugin->unitToNormalized (id, c.value)), c.text);
    }
}

TEST_F (Bundle, WrapperAddsItsOwnBypassSwitchAndProgramParameter)
{
    std::vector<vst3::ParameterInfo> bypassSwitches, programParams;

    for (const auto& p : plugin->parameters())
    {
        if (p.isBypass())
            bypassSwitches.push_back (p);
        if (p.isProgramChange())
            programParams.push_back (p);
    }

    ASSERT_EQ (bypassSwitches.size(), 1u);
    EXPECT_NE (bypassSwitches[0].id, idOf (ids::bypass)); // the plug-in's "bypass" stays an ordinary parameter

    ASSERT_EQ (programParams.size(), 1u);
    // Five programs, so the program parameter has four steps between its first and last entries.
    EXPECT_EQ (programParams[0].stepCount, 4);
    EXPECT_EQ (plugin->programChangeParameter(), programParams[0].id);
}

//==================================================================================================
TEST_F (Bundle, OffersTheFactoryPresetsAsOneProgramList)
{
    const auto lists = plugin->programLists();
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].name, "Factory Presets");
    // Names in factory order; index 2, "Ping-Pong", is the program the next test selects.
    EXPECT_EQ (lists[0].programNames, (std::vector<std::string> { "Slap", "Quarter", "Ping-Pong", "Dub Echo", "Ambient" }));

    // The program-change parameter shows the same names.
    const auto id = *plugin->programChangeParameter();
    // Each program index, converted by the host's plainToNormalized, must show the same name as
    // the program list.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (plugin->valueText (id, plugin->plainToNormalized (id, i)), lists[0].programNames[(size_t) i]);
}

TEST_F (Bundle, ChoosingAProgramThroughTheProgramParameterSetsItsValues)
{
    // Bypass is turned on first so that the expected bypass value of 1.0 shows the program did not
    // overwrite it.
    set (ids::bypass, 1); // a program leaves bypass alone
    // Index 2 is "Ping-Pong".
    plugin->selectProgram (2);
    module->pumpEvents();

    // Plain units, as valuesInState returns them.
    const std::map<std::string, float> expected { { ids::time, 375.0f }, { ids::feedback, 55.0f }, { ids::damp, 50.0f },
                                                  { ids::width, 140.0f }, { ids::pingPong, 1.0f }, { ids::mix, 35.0f },
                                                  { ids::bypass, 1.0f } };
    EXPECT_EQ (valuesInState(), expected);

    // The controller shows them too, as the host's generic editor would.
    EXPECT_EQ (textOf (ids::time), "375 ms");
    EXPECT_EQ (textOf (ids::feedback), "55%");
    EXPECT_EQ (textOf (ids::damp), "50%");
    EXPECT_EQ (textOf (ids::width), "140%");
    EXPECT_EQ (textOf (ids::pingPong), "On");
    EXPECT_EQ (textOf (ids::mix), "35%");
    EXPECT_EQ (textOf (ids::bypass), "On");
    EXPECT_EQ (plugin->valueText (*plugin->programChangeParameter(), plugin->normalizedValue (*plugin->programChangeParameter())),
               "Ping-Pong");

    // Processing a block delivers the change to the processor side as well; nothing reverts.
    plugin->startProcessing (48000, 64);
    std::vector<float> silence (64), l (64), r (64);
    const float* in[] = { silence.data(), silence.data() };
    float* out[] = { l.data(), r.data() };
    plugin->process (in, 2, out, 2, 64);
    plugin->stopProcessing();
    module->pumpEvents();
    // The same map after processing, so the processor did not push its older values back over the
    // program's.
    EXPECT_EQ (valuesInState(), expected);
}

//==================================================================================================
TEST_F (Bundle, FreshStateIsTheTreeFollowedByTheWrapperTrailer)
{
    const auto state = plugin->getState();
    // The exact byte count of a fresh instance's state is pinned.
    ASSERT_EQ (state.size(), 343u);

    const std::vector<uint8_t> header { 0x50, 0x41, 0x52, 0x41, 0x4D, 0x45, 0x54, 0x45, 0x52, 0x53, 0x00, 0x00, 0x01, 0x07 };
    // The first 14 bytes of the state must equal this fixed header.
    EXPECT_EQ (std::vector<uint8_t> (state.begin(), state.begin() + 14), header);

    const std::string trailer = "JUCEPrivateData";
    // The state's last bytes must spell the trailer text, taken from the end by the trailer's
    // length.
    EXPECT_EQ (std::string (state.end() - (std::ptrdiff_t) trailer.size(), state.end()), trailer);
}

TEST_F (Bundle, StateRoundTripRestoresAllSevenValues)
{
    // Fractional values such as 61.5, 12.3 and 44.4 check that a restore keeps the parts between
    // whole units. The other set differs from this one in every value, both switches included.
    const std::vector<std::pair<std::string, double>> saved { { ids::time, 820 }, { ids::feedback, 61.5 }, { ids::damp, 12.3 },
                                                              { ids::width, 175 }, { ids::pingPong, 1 }, { ids::mix, 44.4 },
                                                              { ids::bypass, 0 } };
    const std::vector<std::pair<std::string, double>> other { { ids::time, 40 }, { ids::feedback, 5 }, { ids::damp, 90 },
                                                              { ids::width, 20 }, { ids::pingPong, 0 }, { ids::mix, 100 },
                                                              { ids::bypass, 1 } };
    for (const auto& [name, value] : saved)
        set (name, value);

    const auto state = plugin->getState();
    const auto savedValues = valuesInState();
    // Float comparison, since 44.4 passes through normalization and float storage on its way in.
    EXPECT_FLOAT_EQ (savedValues.at (ids::time), 820.0f);
    EXPECT_FLOAT_EQ (savedValues.at (ids::mix), 44.4f);

    for (const auto& [name, value] : other)
        set (name, value);
    // Fatal if the second set failed to move anything, because a restore check would then prove
    // nothing.
    ASSERT_NE (valuesInState(), savedValues);

    plugin->setState (state);
    module->pumpEvents();
    EXPECT_EQ (valuesInState(), savedValues);
    // Restoring and then saving again must give the identical bytes.
    EXPECT_EQ (plugin->getState(), state);

    // A new instance given the bytes, as when a project is reopened, agrees on both sides.
    auto reopened = module->createPlugin();
    reopened->setState (state);
    module->pumpEvents();
    EXPECT_EQ (reopened->getState(), state);
    for (const auto& [name, value] : saved)
    {
        const auto id = reopened->findParameter (name)->id;
        // Exact equality of the controller-side normalized values between the original instance
        // and the reopened one.
        EXPECT_EQ (reopened->normalizedValue (id), plugin->normalizedValue (id)) << name;
    }
}

// A switch holds whatever normalised value a host gave it (0.3 means "off" as much as 0 does). After
// a state is restored, a host reading the switch back must get exactly the restored value, as
// pluginval's state-restoration test checks with random values.
TEST_F (Bundle, RestoredSwitchesReadBackExactlyTheRestoredValue)
{
    // saved is the raw normalized value stored in the state. setBeforeRestoring is a different
    // value applied before the restore; it lies on the same side of 0.5 in some cases and the
    // opposite side in others.
    struct Case
    {
        double saved, setBeforeRestoring;
    };

    // Runs one silent block so that controller-side changes reach the processor before the state
    // is taken or replaced.
    const auto deliverToProcessor = [] (vst3::Plugin& p)
    {
        p.startProcessing (48000, 64);
        std::vector<float> silence (64), l (64), r (64);
        const float* in[] = { silence.data(), silence.data() };
        float* out[] = { l.data(), r.data() };
        p.process (in, 2, out, 2, 64);
        p.stopProcessing();
    };

    for (const auto* name : { ids::pingPong, ids::bypass })
        for (const auto& c : { Case { 0.0, 0.30347 }, Case { 0.0, 0.49 }, Case { 1.0, 0.7 }, Case { 1.0, 0.0 } })
        {
            SCOPED_TRACE (std::string (name) + " saved as " + std::to_string (c.saved) + ", set to "
                          + std::to_string (c.setBeforeRestoring));
            // A fresh instance for each case, so nothing carries over; assigning destroys the
            // previous instance.
            plugin = module->createPlugin();
            const auto id = idOf (name);
            plugin->setParameter (id, c.saved);
            deliverToProcessor (*plugin);
            const auto state = plugin->getState();

            // Time is moved to 0.9 as well. Its check below shows that a non-switch parameter also
            // returns to the value the state holds, which here is its default.
            plugin->setParameter (id, c.setBeforeRestoring);
            plugin->setParameter (idOf (ids::time), 0.9);
            deliverToProcessor (*plugin);
            plugin->setState (state);
            module->pumpEvents();

            // Exact equality, not merely a value on the same side of 0.5: 0.0 must read back as
            // 0.0, not as 0.49.
            EXPECT_EQ (plugin->normalizedValue (id), c.saved);
            EXPECT_EQ (plugin->normalizedValue (idOf (ids::time)), plugin->parameter (idOf (ids::time)).defaultNormalized);
        }
}

//==================================================================================================
using test::AudioCase;

class BundleAudio : public ::testing::TestWithParam<AudioCase>
{
};

TEST_P (BundleAudio, EqualsTheProcessorRunInProcess)
{
    const auto& c = GetParam();
    // 100000 stereo frames. The reference renders the same input with the same settings and block
    // size through the processor in-process.
    const auto input = test::makeTestSignal (2, c.sampleRate, 100000);
    const auto expected = test::renderInProcess (input, c.settings, c.blockSize);

    const auto module = loadBundle();
    auto plugin = module->createPlugin();
    ASSERT_TRUE (plugin->setBusArrangement ({ 2 }, { 2 }));

    // The program is applied before the listed values, so any listed value would win over the
    // program's.
    if (c.settings.program)
        plugin->selectProgram (*c.settings.program);

    for (const auto& [name, value] : c.settings.values)
    {
        const auto id = plugin->findParameter (name)->id;
        plugin->setParameter (id, plugin->unitToNormalized (id, value));
    }

    // Queued events are run before processing starts, so the first block already sees the
    // settings.
    module->pumpEvents();
    plugin->startProcessing (c.sampleRate, c.blockSize);

    vst3::Audio actual;
    actual.sampleRate = c.sampleRate;
    actual.channels.assign (2, std::vector<float> (input.frames()));

    // The signal is fed in blocks of blockSize with a shorter last block. At 512, 195 full blocks
    // cover 99840 frames and a final block has 160. At 1024 the final block has 672; at 64 it has
    // 32.
    for (size_t pos = 0; pos < input.frames(); pos += (size_t) c.blockSize)
    {
        const auto n = (int) std::min ((size_t) c.blockSize, input.frames() - pos);
        std::vector<const float*> in;
        std::vector<float*> out;

        for (int ch = 0; ch < 2; ++ch)
        {
            // Pointers into the full-length buffers at pos, so the plug-in reads and writes in
            // place with no copying.
            in.push_back (input.channels[(size_t) ch].data() + pos);
            out.push_back (actual.channels[(size_t) ch].data() + pos);
        }

        plugin->process (in.data(), 2, out.data(), 2, n);
    }

    plugin->stopProcessing();

    EXPECT_TRUE (test::sameAudio (actual, expected));
    // Guards each case's meaning. Bypassed must leave the input unchanged, and every other case
    // must alter it, so a setting that silently did nothing cannot pass just by matching the
    // reference.
    EXPECT_EQ (! test::sameAudio (actual, input), c.changesTheSignal) << "the settings did not act as the case expects";
}

// Each case's name becomes its test name. In the settings, the first field is the optional program
// index and the second is the list of unit values. "Bypassed" pairs bypass with a nonzero mix, so
// bypass must override the mix.
INSTANTIATE_TEST_SUITE_P (
    Settings, BundleAudio,
    ::testing::Values (
        AudioCase { "Defaults", 48000, 512, {}, true },
        AudioCase { "PingPongWide", 48000, 256, { {}, { { ids::time, 120 }, { ids::feedback, 60 }, { ids::damp, 20 }, { ids::width, 180 }, { ids::pingPong, 1 }, { ids::mix, 50 } } }, true },
        AudioCase { "Feedback98ShortTime", 48000, 64, { {}, { { ids::time, 10 }, { ids::feedback, 98 }, { ids::damp, 100 }, { ids::mix, 100 } } }, true },
        AudioCase { "LongTimeNarrowAt44k1", 44100, 1024, { {}, { { ids::time, 2000 }, { ids::width, 0 }, { ids::mix, 100 } } }, true },
        AudioCase { "ProgramDubEcho", 48000, 480, { 3, {} }, true },
        AudioCase { "Bypassed", 48000, 512, { {}, { { ids::bypass, 1 }, { ids::mix, 80 } } }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
