// Damaged state handed to the built bundle as a host hands back a project's bytes: to the
// component's setState, where the framework's wrapper takes its trailer off before the plug-in
// reads the rest, then to the controller's setComponentState, and to the controller's own
// setState. Whatever the bytes, nothing crashes or reads outside them (the sanitizer build runs
// these too), a trailer whose sizes do not fit leaves every value as it was, and a damaged
// private section leaves the wrapper's bypass switch alone while the plug-in's bytes still load.

#include "support/StateSupport.h"
#include "vst3host/Vst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace ids = Params::ids;

using namespace orv;

namespace
{
using test::Bytes;
using test::appendInt64;
using test::withWrapperTrailer;
using test::wrapperPrivateTree;
using test::wrapperPrivateTreeWith;

const auto& trailerId = test::wrapperTrailerId;
constexpr auto trailerOverhead = test::wrapperTrailerOverhead;
constexpr uint8_t varArray = 7, varBinary = 8; // the value-tree stream's type markers

// A private tree holding the bypass value, then children nested inside one another until the
// section is `size` bytes long: each level is a node "n" with no properties and one child.
Bytes deeplyNestedPrivateTree (size_t size, bool bypass)
{
    auto bytes = wrapperPrivateTree (bypass);
    bytes.pop_back(); // the root's child count of 0 becomes 1, then one more level per 5 bytes
    while (bytes.size() + 5 + 1 <= size)
        bytes.insert (bytes.end(), { 0x01, 0x01, 'n', 0x00, 0x00 });
    bytes.insert (bytes.end(), { 0x00 });
    return bytes;
}

struct DamageCase
{
    std::string name;
    std::function<Bytes (const Bytes& pluginBytes, bool bypass)> make; // bypass: the value the private tree holds
    bool pluginBytesLoad;   // otherwise every parameter keeps its value
    bool bypassSwitchTaken; // otherwise the wrapper's bypass switch keeps its value
};

std::ostream& operator<< (std::ostream& os, const DamageCase& c) { return os << c.name; }

const std::vector<DamageCase> damageCases {
    { "intact", [] (const Bytes& p, bool bypass) { return withWrapperTrailer (p, wrapperPrivateTree (bypass)); }, true, true },

    // Sizes that do not fit: the whole state is ignored.
    { "size field 2^31", [] (const Bytes& p, bool bypass) { return withWrapperTrailer (p, wrapperPrivateTree (bypass), 1ull << 31); }, false, false },
    { "size field all ones", [] (const Bytes& p, bool bypass) { return withWrapperTrailer (p, wrapperPrivateTree (bypass), ~0ull); }, false, false },
    { "size field one past the data",
      [] (const Bytes& p, bool bypass) { return withWrapperTrailer (p, wrapperPrivateTree (bypass), p.size() + wrapperPrivateTree (bypass).size() + 1); }, false, false },
    { "trailer without its leading zero",
      [] (const Bytes&, bool bypass)
      {
          auto bytes = wrapperPrivateTree (bypass);
          appendInt64 (bytes, bytes.size());
          bytes.insert (bytes.end(), trailerId.begin(), trailerId.end());
          return bytes;
      },
      false, false },
    { "size field and identifier alone",
      [] (const Bytes&, bool bypass)
      {
          Bytes bytes;
          appendInt64 (bytes, 0);
          bytes.insert (bytes.end(), trailerId.begin(), trailerId.end());
          return bytes;
      },
      false, false },

    // A size that fits exactly, claiming the plug-in's bytes as private: nothing is left for the
    // plug-in, and its tree holds no bypass value.
    { "size field claims all the data",
      [] (const Bytes& p, bool bypass)
      {
          auto bytes = withWrapperTrailer (p, wrapperPrivateTree (bypass));
          const auto all = bytes.size() - trailerOverhead;
          for (size_t i = 0; i < 8; ++i)
              bytes[bytes.size() - trailerId.size() - 8 + i] = (uint8_t) (all >> (8 * i));
          return bytes;
      },
      false, false },

    // Sizes that fit around a damaged private tree: the plug-in's bytes load, the switch stays.
    { "private tree claims 2^31 - 1 properties",
      [] (const Bytes& p, bool) { return withWrapperTrailer (p, wrapperPrivateTreeWith ({ 0x04, 0xff, 0xff, 0xff, 0x7f })); }, true, false },
    { "private tree claims INT_MIN properties",
      [] (const Bytes& p, bool) { return withWrapperTrailer (p, wrapperPrivateTreeWith ({ 0x84, 0x00, 0x00, 0x00, 0x80 })); }, true, false },
    { "private tree claims 2^31 - 1 children",
      [] (const Bytes& p, bool) { return withWrapperTrailer (p, wrapperPrivateTreeWith ({ 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f })); }, true, false },
    { "private array claims 2^31 - 1 elements",
      [] (const Bytes& p, bool)
      { return withWrapperTrailer (p, wrapperPrivateTreeWith ({ 0x01, 0x01, 'B', 'y', 'p', 'a', 's', 's', 0x00, 0x01, 0x06, varArray, 0x04, 0xff, 0xff, 0xff, 0x7f })); },
      true, false },
    { "private binary value claims 2 GB",
      [] (const Bytes& p, bool)
      { return withWrapperTrailer (p, wrapperPrivateTreeWith ({ 0x01, 0x01, 'B', 'y', 'p', 'a', 's', 's', 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f, varBinary })); },
      true, false },
    { "private tree cut short", [] (const Bytes& p, bool bypass) { auto t = wrapperPrivateTree (bypass); t.resize (20); return withWrapperTrailer (p, t); }, true, false },
    { "private bypass value is a number", [] (const Bytes& p, bool) { return withWrapperTrailer (p, wrapperPrivateTree (1)); }, true, false },
    { "private tree without a bypass value", [] (const Bytes& p, bool) { return withWrapperTrailer (p, wrapperPrivateTree ({})); }, true, false },
    { "empty private section", [] (const Bytes& p, bool) { return withWrapperTrailer (p, {}); }, true, false },

    // Nesting as deep as a section the wrapper reads can hold, and a section just over that size.
    { "private children nested 4 KB deep", [] (const Bytes& p, bool bypass) { return withWrapperTrailer (p, deeplyNestedPrivateTree (4096, bypass)); }, true, true },
    { "private section over 4 KB",
      [] (const Bytes& p, bool bypass)
      {
          auto t = wrapperPrivateTree (bypass);
          t.resize (4097);
          return withWrapperTrailer (p, t);
      },
      true, false },

    // Not a trailer at all: the last byte starts a UTF-8 sequence that would run past the end.
    // The plug-in reads its tree from the front and ignores what follows it.
    { "identifier ending in a UTF-8 lead byte",
      [] (const Bytes& p, bool bypass)
      {
          auto bytes = withWrapperTrailer (p, wrapperPrivateTree (bypass));
          bytes.back() = 0xf0;
          return bytes;
      },
      true, false },
};

class BundleDamagedState : public ::testing::TestWithParam<DamageCase>
{
protected:
    static void SetUpTestSuite()
    {
        module = vst3::Module::load (ORV_TEST_BUNDLE);

        // What the state holds: every parameter moved. The trailer it is saved with is the one
        // the wrapper writes.
        auto saved = module->createPlugin();
        moveEveryParameter (*saved, { { ids::time, 820 }, { ids::feedback, 61.5 }, { ids::damp, 12.3 }, { ids::width, 175 },
                                      { ids::pingPong, 1 }, { ids::mix, 44.4 }, { ids::bypass, 1 } },
                            true);
        savedView = hostView (*saved);

        const auto state = saved->getState();
        ASSERT_GT (state.size(), trailerOverhead + wrapperPrivateTree (true).size());
        pluginBytes = test::withoutWrapperTrailer (state, wrapperPrivateTree (true).size());
        ASSERT_EQ (withWrapperTrailer (pluginBytes, wrapperPrivateTree (true)), state);
    }

    static void TearDownTestSuite()
    {
        module.reset();
    }

    // Sets values in the parameters' units and the bypass switch as a host does, then runs a block
    // so that the component has them too.
    static void moveEveryParameter (vst3::Plugin& p, const std::vector<std::pair<std::string, double>>& values, bool bypassSwitch)
    {
        for (const auto& [name, value] : values)
        {
            const auto id = p.findParameter (name)->id;
            p.setParameter (id, p.unitToNormalized (id, value));
        }
        p.setParameter (bypassSwitchOf (p), bypassSwitch ? 1.0 : 0.0);
        processBlock (p);
    }

    static uint32_t bypassSwitchOf (const vst3::Plugin& p)
    {
        for (const auto& info : p.parameters())
            if (info.isBypass())
                return info.id;
        ADD_FAILURE() << "no bypass switch";
        return 0;
    }

    // Processes one block of full-scale input; returns whether every output sample is finite.
    static bool processBlock (vst3::Plugin& p)
    {
        constexpr int n = 64;
        std::vector<float> in (n, 1.0f), l (n), r (n);
        const float* inputs[] = { in.data(), in.data() };
        float* outputs[] = { l.data(), r.data() };
        p.startProcessing (48000, n);
        p.process (inputs, 2, outputs, 2, n);
        p.stopProcessing();
        module->pumpEvents();
        return std::all_of (l.begin(), l.end(), [] (float s) { return std::isfinite (s); })
            && std::all_of (r.begin(), r.end(), [] (float s) { return std::isfinite (s); });
    }

    // Every parameter as the host sees it through the controller, the wrapper's included.
    static std::map<uint32_t, double> hostView (const vst3::Plugin& p)
    {
        std::map<uint32_t, double> view;
        for (const auto& info : p.parameters())
            view[info.id] = p.normalizedValue (info.id);
        return view;
    }

    inline static std::unique_ptr<vst3::Module> module;
    inline static std::map<uint32_t, double> savedView;
    inline static Bytes pluginBytes;
};

TEST_P (BundleDamagedState, LoadsWhatFitsAndLeavesTheRestAsItWas)
{
    const auto& c = GetParam();

    // With the switch on and off before the load, and the opposite value in the private tree, so
    // that taking the tree's value and leaving the switch alone can't be mistaken for each other.
    for (const auto switchBefore : { false, true })
    {
        SCOPED_TRACE (switchBefore ? "bypass switch on before" : "bypass switch off before");
        const auto bytes = c.make (pluginBytes, ! switchBefore);

        auto plugin = module->createPlugin();
        moveEveryParameter (*plugin, { { ids::time, 40 }, { ids::feedback, 5 }, { ids::damp, 90 }, { ids::width, 20 },
                                       { ids::pingPong, 0 }, { ids::mix, 100 }, { ids::bypass, 0 } },
                            switchBefore);
        const auto before = hostView (*plugin);
        ASSERT_NE (before, savedView);

        // The controller keeps no state of its own, whatever a host hands it.
        plugin->setControllerState (bytes);
        EXPECT_EQ (hostView (*plugin), before);

        plugin->setState (bytes);
        module->pumpEvents();

        auto expected = c.pluginBytesLoad ? savedView : before;
        const auto bypassSwitch = bypassSwitchOf (*plugin);
        expected[bypassSwitch] = (c.bypassSwitchTaken ? ! switchBefore : switchBefore) ? 1.0 : 0.0;
        EXPECT_EQ (hostView (*plugin), expected);

        // The instance goes on working: it processes, and its state loads into a new one unchanged.
        EXPECT_TRUE (processBlock (*plugin));
        const auto state = plugin->getState();
        auto reopened = module->createPlugin();
        reopened->setState (state);
        module->pumpEvents();
        EXPECT_EQ (hostView (*reopened), hostView (*plugin));
    }
}

INSTANTIATE_TEST_SUITE_P (Trailers, BundleDamagedState, ::testing::ValuesIn (damageCases),
                          [] (const auto& info)
                          {
                              std::string name;
                              for (auto ch : info.param.name)
                                  name += std::isalnum ((unsigned char) ch) ? ch : '_';
                              return name;
                          });
} // namespace
