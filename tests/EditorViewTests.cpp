// The bundle's editor opened in a real X11 window through the project's host, as a Linux DAW
// embeds it. Needs an X server; the test script runs the tests under xvfb-run.

#include "orvhost/EditorWindow.h"
#include "orvhost/Vst3Host.h"

#include <gtest/gtest.h>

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

    const auto module = host::Module::load (ORV_TEST_BUNDLE);
    auto plugin = module->createPlugin();

    host::EditorWindow window (*plugin);
    window.run (std::chrono::milliseconds (500));

    EXPECT_EQ (window.viewWidth(), 760);
    EXPECT_EQ (window.viewHeight(), 400);

    const auto image = window.capture();
    EXPECT_EQ (image.width, window.viewWidth());
    EXPECT_EQ (image.height, window.viewHeight());

    // Kept in the build folder for people to look at.
    const std::string artefact = ORV_TEST_ARTEFACTS "/editor-view.png";
    host::writePng (artefact, image);
    EXPECT_EQ (host::readPng (artefact).rgb, image.rgb);

    // A view that painted shows many colours; an empty host window shows one.
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        colours.insert ((uint32_t) image.rgb[i] << 16 | (uint32_t) image.rgb[i + 1] << 8 | image.rgb[i + 2]);

    EXPECT_GT (colours.size(), 50u);
}
} // namespace
