#include "StateLoader.h"

#include "StateReader.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace StateLoader
{
namespace
{
    const juce::Identifier idProperty ("id"), valueProperty ("value"), paramType ("PARAM");

    // The parameter state finds the parameter of a child by the text of its id, so the repair
    // below must match the same way. Compared as vars, an id that is the number 0 or false would
    // equal every parameter's id.
    bool namesParameter (const juce::ValueTree& child, const juce::String& paramID)
    {
        return child[idProperty].toString() == paramID;
    }

    bool isNamedIn (const juce::ValueTree& tree, const juce::String& paramID)
    {
        return std::any_of (tree.begin(), tree.end(), [&] (const auto& child) { return namesParameter (child, paramID); });
    }

    std::vector<juce::RangedAudioParameter*> parametersInIdOrder (juce::AudioProcessorValueTreeState& state)
    {
        std::vector<juce::RangedAudioParameter*> params;
        for (auto* p : state.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                params.push_back (ranged);
        std::sort (params.begin(), params.end(), [] (auto* a, auto* b) { return a->paramID < b->paramID; });
        return params;
    }
} // namespace

void load (juce::AudioProcessorValueTreeState& state, const void* data, size_t numBytes)
{
    auto tree = StateReader::readTree (data, numBytes);

    if (! tree.isValid())
        return;

    // The parameter state binds each parameter to the child carrying its id and takes that child's
    // value, or the default when there is none. Three repairs keep a load from doing harm:
    //  - a value that is not a number counts as absent, so it can't reach the audio thread;
    //  - an id that is a NaN double is dropped: the parameter state turns every child's id into
    //    text, and the framework's text conversion of NaN casts it to int, which is undefined
    //    behaviour. No parameter could be named by it anyway;
    //  - a parameter missing from the loaded tree keeps its current value (a child holding it is
    //    appended, in ascending id order, exactly where the parameter state would put an empty one).
    for (auto child : tree)
    {
        if (child.hasProperty (valueProperty) && std::isnan ((double) child[valueProperty]))
            child.removeProperty (valueProperty, nullptr);

        if (const auto& id = child[idProperty]; id.isDouble() && std::isnan ((double) id))
            child.removeProperty (idProperty, nullptr);
    }

    const auto params = parametersInIdOrder (state);

    for (auto* param : params)
    {
        if (isNamedIn (tree, param->paramID))
            continue;

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, param->paramID, nullptr);
        child.setProperty (valueProperty, (double) state.getRawParameterValue (param->paramID)->load(), nullptr);
        tree.appendChild (child, nullptr);
    }

    state.replaceState (tree);

    // The parameter state leaves a parameter alone when the restored value equals the current one.
    // A switch, though, holds whatever normalised value it was last given (0.3 is "off" as much as
    // 0 is), and a host reading it back must see exactly what the restored value stands for.
    for (auto* param : params)
    {
        const auto restored = param->convertTo0to1 (state.getRawParameterValue (param->paramID)->load());

        if (! juce::exactlyEqual (param->getValue(), restored))
            param->setValueNotifyingHost (restored);
    }
}
} // namespace StateLoader
