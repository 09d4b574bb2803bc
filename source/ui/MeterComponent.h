#pragma once

#include "MeterLevels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace orv::ui
{
// A vertical peak meter on a 60 dB scale. It polls one field of the processor's published levels
// on the message thread, so the audio thread never waits for it.
//
// Its timer ticks every 33 ms whatever happens, but it asks to be repainted only when the bar would
// look different on screen (below), and then only for the rows that differ.
class MeterComponent : public juce::Component,
                       public juce::Timer
{
public:
    // source 0 shows levels->input, any other value levels->output. The levels must outlive the meter.
    MeterComponent (const MeterLevels* levels, int source, juce::String caption);
    ~MeterComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // The level as drawn: 0 for -60 dBFS or below, 1 for 0 dBFS or above. Only the tests read it:
    // it lets them check the ballistics without measuring the bar in pixels.
    float getDisplayLevel() const noexcept { return displayLevel; }

    // When on, the meter first fills its whole area with the theme's background and tells the
    // framework that it is opaque, so that a repaint of the meter redraws the meter alone and not
    // the window behind it. Only for a parent that shows the plain theme background behind the
    // meter, as the editor does; off by default, when the meter paints no background of its own.
    void setFillsBackground (bool shouldFill);

private:
    // What of the bar can be seen: the device-pixel row boundary nearest its top edge, whether it
    // shows at all (at least 1/256 of a device pixel high, the renderer's finest step) and whether
    // it is hot. A change of displayLevel that leaves all three alone is not repainted.
    struct Look
    {
        int topRow = 0;
        bool showing = false;
        bool hot = false;

        bool operator== (const Look& other) const noexcept
        {
            return topRow == other.topRow && showing == other.showing && hot == other.hot;
        }
    };

    // The look last asked to be painted, and the bar's top edge (in component pixels) at that time.
    struct Requested
    {
        Look look;
        float top = 0.0f;
    };

    juce::Rectangle<float> troughBounds() const;
    float barTop (juce::Rectangle<float> trough) const noexcept;
    void repaintWhatChanged();

    const MeterLevels* levels;
    int source;
    juce::String caption;
    float displayLevel = 0.0f;
    std::optional<Requested> requested; // empty: unknown, the next tick repaints the whole bar area

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterComponent)
};
} // namespace orv::ui
