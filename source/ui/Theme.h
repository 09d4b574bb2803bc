#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orv::ui
{
// The editor's one palette. Every colour, the knob's arc thickness and every font height that
// drawing code uses is read from here at the moment it is needed; nothing copies the record.
// Heights are juce::Font heights in pixels, not points.
struct Theme
{
    juce::Colour background;
    juce::Colour panel;
    juce::Colour knobFace;
    juce::Colour track;
    juce::Colour outline;
    juce::Colour accent;
    juce::Colour accentBright;
    juce::Colour accentDeep;
    juce::Colour brick;
    juce::Colour teal;
    juce::Colour tealBright;
    juce::Colour text;
    juce::Colour textDim;
    juce::Colour textMuted;
    juce::Colour hot;
    juce::Colour green;

    float spareMetric1;
    float arcThickness; // stroke width of the knob arcs, as a fraction of the knob radius
    float spareMetric2;
    float fontTitle;
    float spareMetric3;
    float fontLabel;
    float spareMetric4;
    float fontSmall;
};

inline Theme obsidianTheme()
{
    return Theme {
        juce::Colour (0xff0c0c0eu), // background
        juce::Colour (0xff141417u), // panel
        juce::Colour (0xff1a1a1eu), // knobFace
        juce::Colour (0xff26262bu), // track
        juce::Colour (0xff34343bu), // outline
        juce::Colour (0xffe8b24cu), // accent
        juce::Colour (0xfff3d38au), // accentBright
        juce::Colour (0xffc9922fu), // accentDeep
        juce::Colour (0xff8a2f1cu), // brick
        juce::Colour (0xff37b9a8u), // teal
        juce::Colour (0xff7fe6d6u), // tealBright
        juce::Colour (0xffeceae6u), // text
        juce::Colour (0xffa6988au), // textDim
        juce::Colour (0xff6f6357u), // textMuted
        juce::Colour (0xffff5c4du), // hot
        juce::Colour (0xff8fcb6eu), // green
        12.0f,                      // spareMetric1
        0.16f,                      // arcThickness
        6.0f,                       // spareMetric2
        22.0f,                      // fontTitle
        15.0f,                      // spareMetric3
        12.0f,                      // fontLabel
        11.0f,                      // spareMetric4
        10.0f,                      // fontSmall
    };
}

// The process-wide record. The function-local static gives thread-safe one-time initialisation,
// so whichever component draws or constructs first fills it, exactly once.
inline Theme& mutableTheme()
{
    static Theme theme = obsidianTheme();
    return theme;
}

// The platform's default monospaced face, height in pixels. Boldness is asked for by style name,
// because monospaced faces often ship the bold cut as a separate style rather than a synthetic one.
inline juce::Font monoFont (float size, bool bold)
{
    auto options = juce::FontOptions {}
                       .withName (juce::Font::getDefaultMonospacedFontName())
                       .withHeight (size);

    if (bold)
        options = options.withStyle ("Bold");

    return juce::Font (options);
}

// The framework's default sans-serif face, height in pixels, boldness by style flag.
inline juce::Font sansFont (float size, bool bold)
{
    return juce::Font (juce::FontOptions (size, bold ? juce::Font::bold : juce::Font::plain));
}
} // namespace orv::ui
