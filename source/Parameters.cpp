/*
 * Builds the plug-in's parameter layout: five continuous parameters, each with a range, a default
 * and a value-to-text function, and two on/off switches, all under version-1 ids; the two text
 * functions shared by the continuous parameters render a value with its unit.
 */
#include "Parameters.h"

namespace Params
{
// A value of 349.9 shows as "349 ms"; the maximum-length argument is ignored.
juce::String millisecondsText (float value, int)
{
    return juce::String (static_cast<int> (value)) + " ms";
}

juce::String percentText (float value, int)
{
    return juce::String (static_cast<int> (value)) + "%";
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using Float = juce::AudioParameterFloat;
    using Range = juce::NormalisableRange<float>;

    // Wraps a text function in attributes, so each continuous parameter only names the unit it
    // shows.
    const auto attributes = [] (auto toText)
    { return juce::AudioParameterFloatAttributes().withStringFromValueFunction (toText); };

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    // Range arguments are start, end, interval and skew: a skew of 0.4 gives short times more of
    // the knob's travel, and values snap to whole milliseconds.
    params.push_back (std::make_unique<Float> (juce::ParameterID { ids::time, 1 }, "Time",
                                               Range (10.0f, 2000.0f, 1.0f, 0.4f), 350.0f,
                                               attributes (millisecondsText)));
    // Feedback ends at 98, so the engine's gain of feedback / 100 stays below one.
    params.push_back (std::make_unique<Float> (juce::ParameterID { ids::feedback, 1 }, "Feedback",
                                               Range (0.0f, 98.0f, 0.1f, 1.0f), 35.0f,
                                               attributes (percentText)));
    params.push_back (std::make_unique<Float> (juce::ParameterID { ids::damp, 1 }, "Damp",
                                               Range (0.0f, 100.0f, 0.1f, 1.0f), 40.0f,
                                               attributes (percentText)));
    // Width runs to 200, so width / 100 scales the side signal by up to two.
    params.push_back (std::make_unique<Float> (juce::ParameterID { ids::width, 1 }, "Width",
                                               Range (0.0f, 200.0f, 1.0f, 1.0f), 100.0f,
                                               attributes (percentText)));
    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::pingPong, 1 },
                                                                  "Ping-Pong", false));
    params.push_back (std::make_unique<Float> (juce::ParameterID { ids::mix, 1 }, "Mix",
                                               Range (0.0f, 100.0f, 0.1f, 1.0f), 30.0f,
                                               attributes (percentText)));
    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::bypass, 1 },
                                                                  "Bypass", false));
    // The layout takes over each parameter from the vector.
    return { params.begin(), params.end() };
}
} // namespace Params
