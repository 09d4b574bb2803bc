#pragma once

// Helpers shared by the editor and interface-kit tests: rendering components into images,
// comparing pixels and running queued messages.

#include "ui/LabeledKnob.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace juce::detail
{
// Part of juce_events (defined for every platform); JUCE has no public single-step dispatch once
// modal loops are disabled.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace orv::test
{
// The theme record that every component reads, to compare what they draw against.
inline const orv::ui::Theme& theme() { return orv::ui::mutableTheme(); }

// Runs the messages already queued (async notifications, posted clicks, attachment updates).
// Bounded, because the meters' timers keep posting as long as they live.
inline void pumpMessages (int maximumMessages = 200)
{
    for (int i = 0; i < maximumMessages; ++i)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            break;
}

// A snapshot onto a transparent image: what a component and its children paint, nothing else.
inline juce::Image snapshot (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, std::max (1, component.getWidth()), std::max (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 0)
{
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got 0x" << actual.toDisplayString (true) << ", expected 0x"
                                         << expected.toDisplayString (true) << " (tolerance " << tolerance << ")";
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 0)
{
    auto result = colourNear (image.getPixelAt (x, y), expected, tolerance);
    if (! result)
        result << " at (" << x << ", " << y << ")";
    return result;
}

inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& predicate)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++count;
    return count;
}

inline bool channelsNear (juce::Colour a, juce::Colour b, int tolerance)
{
    return static_cast<bool> (colourNear (a, b, tolerance));
}

// Records every area a component asks to have repainted, without a window: the framework tells a
// component's cached image about each repaint before anything else. Painting passes straight
// through to the component, so what a parent paints is unchanged.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> areas;

private:
    juce::Component& owner;
};

// Makes the component visible (a hidden one asks for no repaints) and records its repaints; the
// component owns the recorder.
inline RepaintRecorder& recordRepaints (juce::Component& component)
{
    auto* recorder = new RepaintRecorder (component);
    component.setCachedComponentImage (recorder);
    component.setVisible (true);
    return *recorder;
}

template <typename ComponentType>
std::vector<ComponentType*> childrenOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            found.push_back (typed);
    return found;
}

// A knob's parts, found among its children as the framework sees them: one slider, and one label
// for the caption (the slider's own value box is the slider's child, not the knob's).
inline juce::Slider& sliderOf (orv::ui::LabeledKnob& knob) { return *childrenOfType<juce::Slider> (knob).at (0); }
inline juce::Label& captionOf (orv::ui::LabeledKnob& knob) { return *childrenOfType<juce::Label> (knob).at (0); }
} // namespace orv::test
