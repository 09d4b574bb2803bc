#include "MeterComponent.h"

#include "Theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orv::ui
{
MeterComponent::MeterComponent (const MeterLevels* levelsToShow, int sourceIndex, juce::String captionText)
    : levels (levelsToShow), source (sourceIndex), caption (std::move (captionText))
{
    startTimer (33);
}

MeterComponent::~MeterComponent()
{
    stopTimer();
}

void MeterComponent::timerCallback()
{
    const auto& field = source == 0 ? levels->input : levels->output;
    const auto v = field.load (std::memory_order_relaxed);

    // Written so that NaN, zero and negative peaks all land on 0.
    auto normalised = 0.0f;
    if (v > 0.0f)
        normalised = (std::max (20.0f * std::log10 (v), -60.0f) + 60.0f) / 60.0f;

    const auto target = normalised < 0.0f ? 0.0f : std::min (normalised, 1.0f);

    // Peaks show at once; the fall closes a fifth of the gap per tick so the bar stays readable.
    if (displayLevel < target)
        displayLevel = target;
    else
        displayLevel += (target - displayLevel) * 0.2f;

    repaint();
}

void MeterComponent::paint (juce::Graphics& g)
{
    const auto& theme = mutableTheme();
    const auto width = getWidth();
    const auto height = getHeight();

    const auto captionHeight = std::min (15, height);
    const auto barAreaHeight = height - captionHeight;

    g.setColour (theme.textMuted);
    g.setFont (monoFont (theme.fontSmall, true));
    g.drawText (caption, juce::Rectangle<int> (0, barAreaHeight, width, captionHeight), juce::Justification::centred, true);

    const auto trough = juce::Rectangle<int> (2, 2, std::max (0, width - 4), std::max (0, barAreaHeight - 4)).toFloat();
    g.setColour (theme.track);
    g.fillRoundedRectangle (trough, 3.0f);

    const auto barColour = displayLevel > 0.92f ? theme.hot
                                                : (source == 0 ? theme.teal : theme.accent);

    const auto top = trough.getBottom() - displayLevel * trough.getHeight();
    const auto bar = juce::Rectangle<float> (trough.getX(), top, trough.getWidth(),
                                             std::max (0.0f, trough.getBottom() - top));
    g.setColour (barColour);
    g.fillRoundedRectangle (bar, 3.0f);
}
} // namespace orv::ui
