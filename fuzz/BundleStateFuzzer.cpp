// libFuzzer target for the built bundles as hosts call them. Each input is handed, as a host hands
// back the state it kept in a project:
//  - to the VST3 bundle's component (the framework's wrapper reads its trailer before the plug-in
//    reads the rest), then to its controller's setComponentState and its own setState;
//  - to the LV2 bundle as the text of its state property (the framework decodes it first).
// Whatever the input, nothing may crash, read outside it or reach undefined behaviour (the
// sanitizers stop the run), cost far more than its length (libFuzzer's -timeout), or leave an
// instance that reports a parameter outside 0..1 or produces anything but finite audio.
#include "lv2host/Lv2Host.h"
#include "vst3host/Vst3Host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace orv;

namespace
{
constexpr int blockSize = 64;
const std::string lv2PluginUri = "urn:orv-audio:orv-delay";

void fail (const char* what)
{
    std::fprintf (stderr, "BundleStateFuzzer: %s\n", what);
    std::abort();
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}

// Built once, so that each input costs state loads and a block each, not a module load.
struct Fixture
{
    std::unique_ptr<vst3::Module> module = vst3::Module::load (ORV_FUZZ_VST3_BUNDLE);
    std::unique_ptr<vst3::Plugin> plugin = module->createPlugin();
    std::vector<uint8_t> startState;

    std::unique_ptr<lv2::World> world;
    std::unique_ptr<lv2::Instance> instance;
    std::map<std::string, lv2::StateValue> startProperties;

    std::vector<float> input = std::vector<float> (blockSize, 0.5f), left = input, right = input;

    Fixture()
    {
        plugin->startProcessing (48000, blockSize);
        startState = plugin->getState();

        setenv ("LV2_PATH", ORV_FUZZ_LV2_PATH ":/usr/lib/lv2", 1);
        world = std::make_unique<lv2::World>();
        instance = world->instantiate (lv2PluginUri, 48000, blockSize);
        startProperties = instance->storeState();
    }

    void checkVst3()
    {
        for (const auto& info : plugin->parameters())
            if (const auto value = plugin->normalizedValue (info.id); ! (value >= 0.0 && value <= 1.0))
                fail ("a VST3 parameter is outside 0..1 after the load");

        const float* in[] = { input.data(), input.data() };
        float* out[] = { left.data(), right.data() };
        plugin->process (in, 2, out, 2, blockSize);
        if (! allFinite (left) || ! allFinite (right))
            fail ("the VST3 bundle produced a non-finite sample after the load");
    }

    void checkLv2()
    {
        const float* in[] = { input.data(), input.data() };
        float* out[] = { left.data(), right.data() };
        instance->run (in, out, blockSize);
        if (! allFinite (left) || ! allFinite (right))
            fail ("the LV2 bundle produced a non-finite sample after the load");
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture(); // loads both bundles before fuzzing starts, so their coverage counts from the first input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fixture();
    const std::vector<uint8_t> bytes (data, data + size);

    // Every input starts from the same state, so that a finding reproduces from its input alone.
    f.plugin->setState (f.startState);
    f.plugin->setControllerState (bytes);
    try
    {
        f.plugin->setState (bytes);
    }
    catch (const vst3::HostError&)
    {
        // The component refused the bytes (it refuses an empty state): a defined result.
    }
    f.module->pumpEvents();
    f.checkVst3();

    f.instance->retrieveState (f.startProperties);
    auto properties = f.startProperties;
    for (auto& [key, value] : properties)
    {
        value.bytes = bytes;
        value.bytes.push_back (0); // the text as a host keeps it, with its terminating zero
    }
    f.instance->retrieveState (properties);
    f.checkLv2();
    return 0;
}
