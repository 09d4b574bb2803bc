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

void MeterComponent::setFillsBackground (bool shouldFill)
{
    setOpaque (shouldFill);
    repaint();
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

    repaintWhatChanged();
}

void MeterComponent::resized()
{
    // The geometry the last request was measured in is gone; the framework repaints a resized
    // component whole, and the next tick starts afresh.
    requested.reset();
}

juce::Rectangle<float> MeterComponent::troughBounds() const
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto barAreaHeight = height - std::min (15, height);
    return juce::Rectangle<int> (2, 2, std::max (0, width - 4), std::max (0, barAreaHeight - 4)).toFloat();
}

float MeterComponent::barTop (juce::Rectangle<float> trough) const noexcept
{
    return trough.getBottom() - displayLevel * trough.getHeight();
}

void MeterComponent::repaintWhatChanged()
{
    const auto trough = troughBounds();
    const auto top = barTop (trough);

    // Device pixels per component pixel: the host's scale (a transform on the editor), the
    // application's and the display's own.
    auto scale = getApproximateScaleFactorForComponent (this) * juce::Desktop::getInstance().getGlobalScaleFactor();
    if (auto* peer = getPeer())
        scale *= (float) peer->getPlatformScaleFactor();

    const auto height = std::max (0.0f, trough.getBottom() - top);
    const Look look { juce::roundToInt (top * scale), height * scale >= 1.0f / 256.0f, displayLevel > 0.92f };

    if (requested.has_value() && requested->look == look)
        return;

    // The bar area, full width: the renderer can shade the last pixel of a shape that ends exactly
    // on the edge of the area being repainted a level differently, so the area's sides stay where
    // a repaint of the whole meter puts them.
    auto dirty = getLocalBounds().withTrimmedBottom (std::min (15, getHeight()));

    // Same colour: only the rows between the two top edges change, with the rounded corners just
    // below them (3 pixels) and, for a bar shorter than its two corners, its whole height (at most
    // 6 pixels); a pixel more each way for the anti-aliased edges. A new colour repaints it all.
    if (requested.has_value() && requested->look.hot == look.hot)
    {
        const auto from = std::min (requested->top, top);
        const auto to = std::max (requested->top, top);
        dirty = dirty.getIntersection (juce::Rectangle<int>::leftTopRightBottom (0, (int) std::floor (from) - 1,
                                                                                 getWidth(), (int) std::ceil (to) + 7));
    }

    requested = Requested { look, top };
    repaint (dirty);
}

void MeterComponent::paint (juce::Graphics& g)
{
    const auto& theme = mutableTheme();
    const auto width = getWidth();
    const auto height = getHeight();

    if (isOpaque())
        g.fillAll (theme.background);

    const auto captionHeight = std::min (15, height);
    const auto barAreaHeight = height - captionHeight;

    // The caption never changes; a repaint of the bar alone leaves it (and its font) out.
    const auto strip = juce::Rectangle<int> (0, barAreaHeight, width, captionHeight);
    if (g.clipRegionIntersects (strip))
    {
        g.setColour (theme.textMuted);
        g.setFont (monoFont (theme.fontSmall, true));
        g.drawText (caption, strip, juce::Justification::centred, true);
    }

    const auto trough = troughBounds();
    g.setColour (theme.track);
    g.fillRoundedRectangle (trough, 3.0f);

    const auto barColour = displayLevel > 0.92f ? theme.hot
                                                : (source == 0 ? theme.teal : theme.accent);

    const auto top = barTop (trough);
    const auto bar = juce::Rectangle<float> (trough.getX(), top, trough.getWidth(),
                                             std::max (0.0f, trough.getBottom() - top));
    g.setColour (barColour);
    g.fillRoundedRectangle (bar, 3.0f);
}
} // namespace orv::ui
