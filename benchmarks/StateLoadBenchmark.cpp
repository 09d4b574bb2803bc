// What loading a state costs through the built VST3 bundle, as a host loads a project: the bytes go
// to the component's setState (the framework's wrapper reads its trailer, then the plug-in its own
// bytes) and to the controller's setComponentState. Damaged states are measured against an intact
// state of the same size in the same run, and intact states of growing size against each other, so
// that the printed ratios show whether any bytes cost more than their length.
//
//   OrvStateLoadBenchmark [path to "ORV DELAY.vst3"]
#include "StateSupport.h"
#include "vst3host/Vst3Host.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace orv;

namespace
{
using test::Bytes;
using test::withWrapperTrailer;

const auto& trailerId = test::wrapperTrailerId;

Bytes toBytes (const juce::ValueTree& tree)
{
    return test::toVector (test::toBytes (tree));
}

Bytes privateTree()
{
    return test::wrapperPrivateTree (false);
}

// The plug-in's tree with a child the plug-in keeps without knowing it (a binary "notes" value),
// sized so that the whole state with its trailer is `size` bytes: an intact state of any size.
Bytes intactState (const juce::ValueTree& pluginTree, size_t size)
{
    auto tree = pluginTree.createCopy();
    juce::ValueTree notes ("PARAM");
    notes.setProperty ("id", "notes", nullptr);
    tree.appendChild (notes, nullptr);

    // Grows the value until the whole state has the size asked for (its size field grows with it).
    size_t padding = 0;
    for (int i = 0; i < 4; ++i)
    {
        notes.setProperty ("value", juce::MemoryBlock (padding, true), nullptr);
        const auto total = withWrapperTrailer (toBytes (tree), privateTree()).size();
        if (total >= size)
            break;
        padding += size - total;
    }
    return withWrapperTrailer (toBytes (tree), privateTree());
}

double secondsPerLoad (vst3::Plugin& plugin, const Bytes& state)
{
    using clock = std::chrono::steady_clock;
    std::vector<double> times;
    const auto start = clock::now();

    // At least five loads and 20 ms; the median of them.
    while (times.size() < 5 || clock::now() - start < std::chrono::milliseconds (20))
    {
        const auto t0 = clock::now();
        plugin.setState (state);
        times.push_back (std::chrono::duration<double> (clock::now() - t0).count());
    }
    std::nth_element (times.begin(), times.begin() + (std::ptrdiff_t) times.size() / 2, times.end());
    return times[times.size() / 2];
}

struct Damage
{
    const char* name;
    Bytes (*make) (const Bytes& intact);
};

// Each keeps the intact state's size.
const Damage damages[] {
    { "trailer size field 2^31",
      [] (const Bytes& s)
      {
          auto d = s;
          d[d.size() - trailerId.size() - 5] = 0x80; // bit 31 of the little-endian size
          return d;
      } },
    { "private tree claims 2^31 - 1 properties",
      [] (const Bytes& s)
      {
          // The private section becomes the type name and the count. The plug-in's bytes, which its
          // reader ends where its tree ends, are padded to keep the size.
          const auto tree = test::wrapperPrivateTreeWith ({ 0x04, 0xff, 0xff, 0xff, 0x7f });
          auto plugin = test::withoutWrapperTrailer (s, privateTree().size());
          plugin.resize (plugin.size() + privateTree().size() - tree.size());
          return withWrapperTrailer (plugin, tree);
      } },
    { "plug-in tree claims 2^31 - 1 children",
      [] (const Bytes& s)
      {
          auto d = s;
          const Bytes header { 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', 0x00, 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f };
          std::copy (header.begin(), header.end(), d.begin());
          return d;
      } },
};

// Random damage of the kinds a bad disk or a broken copy does, keeping the size: flipped bits, a
// changed run of bytes, a run of bytes from elsewhere, the trailer's last 40 bytes changed.
Bytes randomDamage (const Bytes& s, std::mt19937& random)
{
    auto d = s;
    const auto at = [&] (size_t n) { return std::uniform_int_distribution<size_t> (0, n - 1) (random); };
    const auto byte = [&] { return (uint8_t) std::uniform_int_distribution<int> (0, 255) (random); };

    switch (at (4))
    {
        case 0: for (int i = 0; i < 1 + (int) at (8); ++i) d[at (d.size())] ^= (uint8_t) (1u << at (8)); break;
        case 1: { const auto from = at (d.size()); for (size_t i = from; i < std::min (d.size(), from + 1 + at (16)); ++i) d[i] = byte(); break; }
        case 2: { const auto from = at (d.size()), to = at (d.size()), n = std::min ({ 1 + at (16), d.size() - from, d.size() - to });
                  std::copy_n (s.begin() + (std::ptrdiff_t) from, n, d.begin() + (std::ptrdiff_t) to); break; }
        default: d[d.size() - 1 - at (40)] = byte(); break;
    }
    return d;
}
} // namespace

int main (int argc, char** argv)
{
    const auto bundle = std::filesystem::path (argc > 1 ? argv[1] : ORV_BENCHMARK_BUNDLE).lexically_normal().string();
    const auto module = vst3::Module::load (bundle);
    auto plugin = module->createPlugin();

    // The plug-in's own tree, from the state a fresh instance saves (its trailer taken off).
    const auto fresh = plugin->getState();
    const auto pluginBytes = test::withoutWrapperTrailer (fresh, privateTree().size());
    const auto pluginTree = juce::ValueTree::readFromData (pluginBytes.data(), pluginBytes.size());

    std::printf ("State loads through %s: component setState and controller setComponentState, median per load.\n\n", bundle.c_str());
    std::printf ("%-42s %10s %12s %12s %10s\n", "state", "bytes", "us per load", "ns per byte", "x intact");

    double worstRatio = 0.0;
    const char* worst = "";
    double intactSmallest = 0.0;

    for (const size_t size : { fresh.size(), (size_t) 4096, (size_t) 65536, (size_t) 1 << 20 })
    {
        const auto intact = size == fresh.size() ? fresh : intactState (pluginTree, size);
        const auto intactTime = secondsPerLoad (*plugin, intact);
        if (intactSmallest == 0.0)
            intactSmallest = intactTime;
        std::printf ("%-42s %10zu %12.1f %12.2f %10s\n", "intact", intact.size(), intactTime * 1e6, intactTime * 1e9 / (double) intact.size(), "1.00");

        for (const auto& damage : damages)
        {
            const auto damaged = damage.make (intact);
            const auto t = secondsPerLoad (*plugin, damaged);
            const auto ratio = t / intactTime;
            std::printf ("%-42s %10zu %12.1f %12.2f %10.2f\n", damage.name, damaged.size(), t * 1e6, t * 1e9 / (double) damaged.size(), ratio);
            if (ratio > worstRatio)
                worstRatio = ratio, worst = damage.name;
        }
        std::printf ("\n");
    }

    // 400 random damages of the state a fresh instance saves, each against that intact state.
    std::mt19937 random (17);
    std::vector<double> ratios;
    for (int i = 0; i < 400; ++i)
        ratios.push_back (secondsPerLoad (*plugin, randomDamage (fresh, random)) / intactSmallest);
    std::sort (ratios.begin(), ratios.end());
    std::printf ("400 random damages of the %zu-byte state: median %.2f, slowest %.2f times the intact load\n",
                 fresh.size(), ratios[ratios.size() / 2], ratios.back());
    if (ratios.back() > worstRatio)
        worstRatio = ratios.back(), worst = "random damage";

    std::printf ("Slowest damaged load: %.2f times an intact state of the same size (%s)\n", worstRatio, worst);
    return 0;
}
