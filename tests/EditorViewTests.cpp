// The bundle's editor opened in a real X11 window through the project's host, as a Linux DAW
// embeds it. Needs an X server; the test script runs the tests under xvfb-run.

#include "vst3host/EditorWindow.h"
#include "vst3host/Vst3Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

using namespace orv;

namespace
{
TEST (EditorView, OpensAtItsFixedSizeAndPaints)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";

    const auto module = vst3::Module::load (ORV_TEST_BUNDLE);
    auto plugin = module->createPlugin();

    vst3::EditorWindow window (*plugin);
    window.run (std::chrono::milliseconds (500));

    EXPECT_EQ (window.viewWidth(), 760);
    EXPECT_EQ (window.viewHeight(), 400);

    const auto image = window.capture();
    EXPECT_EQ (image.width, window.viewWidth());
    EXPECT_EQ (image.height, window.viewHeight());

    // Kept in the build folder for people to look at.
    const std::string artefact = ORV_TEST_ARTEFACTS "/editor-view.png";
    vst3::writePng (artefact, image);
    EXPECT_EQ (vst3::readPng (artefact).rgb, image.rgb);

    // A view that painted shows many colours; an empty host window shows one.
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        colours.insert ((uint32_t) image.rgb[i] << 16 | (uint32_t) image.rgb[i + 1] << 8 | image.rgb[i + 2]);

    EXPECT_GT (colours.size(), 50u);
}

//==================================================================================================
// A host on a display scaled to 150 % or 200 % gives the view its scale before attaching it. The
// view then reports its size in the host's pixels and draws the same picture with more of them.
struct Rgb
{
    int r, g, b;
};

Rgb pixelAt (const vst3::Image& image, int x, int y)
{
    const auto* p = &image.rgb[((size_t) y * (size_t) image.width + (size_t) x) * 3];
    return { p[0], p[1], p[2] };
}

::testing::AssertionResult near (Rgb actual, Rgb expected, int tolerance)
{
    if (std::abs (actual.r - expected.r) <= tolerance && std::abs (actual.g - expected.g) <= tolerance
        && std::abs (actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got (" << actual.r << ", " << actual.g << ", " << actual.b << "), expected ("
                                         << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

vst3::Image openAndCapture (const vst3::Module& module, double scale, int& width, int& height)
{
    auto plugin = module.createPlugin();
    vst3::EditorWindow window (*plugin, scale);
    window.run (std::chrono::milliseconds (500));
    width = window.viewWidth();
    height = window.viewHeight();
    return window.capture();
}

class ScaledEditorView : public ::testing::TestWithParam<double>
{
};

TEST_P (ScaledEditorView, ReportsTheScaledSizeAndDrawsTheSamePictureSharper)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display (DISPLAY is not set)";

    const auto scale = GetParam();
    const auto module = vst3::Module::load (ORV_TEST_BUNDLE);

    int width = 0, height = 0;
    const auto plain = openAndCapture (*module, 1.0, width, height);
    ASSERT_EQ (width, 760);
    ASSERT_EQ (height, 400);

    const auto scaled = openAndCapture (*module, scale, width, height);
    EXPECT_EQ (width, (int) std::lround (760 * scale));
    EXPECT_EQ (height, (int) std::lround (400 * scale));
    ASSERT_EQ (scaled.width, width);
    ASSERT_EQ (scaled.height, height);

    // Kept in the build folder for people to look at.
    vst3::writePng (ORV_TEST_ARTEFACTS "/editor-view@" + std::to_string (scale).substr (0, 3) + "x.png", scaled);

    // The host's pixel that covers the middle of the editor's pixel (x, y).
    const auto at = [&] (int x, int y)
    { return pixelAt (scaled, (int) std::floor ((x + 0.5) * scale), (int) std::floor ((y + 0.5) * scale)); };

    struct Probe
    {
        const char* what;
        int x, y;
    };

    // Spots of one flat colour, the same at any scale: the background at the corners and under the
    // knobs, a knob's body at its centre (the time knob's, at (82, 231)), a meter's empty trough,
    // the preset box's face.
    const Probe flat[] = {
        { "background, top left", 4, 4 },
        { "background, bottom right", 755, 395 },
        { "background between two knobs", 146, 300 },
        { "the time knob's centre", 82, 232 },
        { "the input meter's trough", 688, 200 },
        { "the preset box", 470, 46 },
    };

    for (const auto& p : flat)
    {
        SCOPED_TRACE (p.what);
        EXPECT_TRUE (near (at (p.x, p.y), pixelAt (plain, p.x, p.y), 2));
    }

    EXPECT_TRUE (near (pixelAt (plain, 82, 232), { 0x2e, 0x2e, 0x32 }, 2)) << "the knob's body";

    // The accent of the title: the brand word "ORV" over (20, 16, 60, 14). Every pixel that shows
    // the accent itself at 1x shows it at the larger scale too; there it fills more pixels, with
    // edges no softer: the number of pure-accent pixels grows by more than the area does.
    const Rgb accent { 0xe8, 0xb2, 0x4c };
    int plainAccent = 0, kept = 0;
    for (int y = 16; y < 30; ++y)
        for (int x = 20; x < 80; ++x)
            if (near (pixelAt (plain, x, y), accent, 0))
            {
                ++plainAccent;
                if (near (at (x, y), accent, 2))
                    ++kept;
            }

    int scaledAccent = 0;
    for (int y = (int) (16 * scale); y < (int) (30 * scale); ++y)
        for (int x = (int) (20 * scale); x < (int) (80 * scale); ++x)
            if (near (pixelAt (scaled, x, y), accent, 0))
                ++scaledAccent;

    EXPECT_GE (plainAccent, 5);
    EXPECT_EQ (kept, plainAccent);
    EXPECT_GT ((double) scaledAccent, (double) plainAccent * scale * scale) << plainAccent << " at 1x";
}

INSTANTIATE_TEST_SUITE_P (HostScale, ScaledEditorView, ::testing::Values (1.5, 2.0),
                          [] (const auto& info) { return info.param == 1.5 ? std::string ("Scale150") : std::string ("Scale200"); });
} // namespace
