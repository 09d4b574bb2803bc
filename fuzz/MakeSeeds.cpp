// Writes the fuzzer's seed states into the folder given as the only argument: small, valid states
// that reach every branch of a load, from which the fuzzer mutates.
#include "PluginProcessor.h"
#include "StateSupport.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace ids = Params::ids;

using orv::test::paramChild;

int main (int argc, char** argv)
{
    // Exactly one argument is accepted; anything else prints the usage and returns 2.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    // A relative path is taken from the working directory.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    const auto write = [&] (const char* name, const juce::MemoryBlock& bytes)
    { return folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()); };

    // Each write's result is ANDed in, so the program returns 1 if any seed failed to be written.
    bool ok = true;

    {
        DelayProcessor fresh;
        juce::MemoryBlock state;
        fresh.getStateInformation (state);
        ok &= write ("fresh.state", state);
    }

    {
        DelayProcessor changed;
        // Moves every parameter to the far side of its normalised range, so none is left at its
        // default.
        for (auto* param : changed.getParameters())
            param->setValueNotifyingHost (param->getValue() < 0.5f ? 0.9f : 0.1f);
        juce::MemoryBlock state;
        changed.getStateInformation (state);
        ok &= write ("every-parameter.state", state);
    }

    // A hand-built tree holding only the time parameter.
    juce::ValueTree timeOnly ("PARAMETERS");
    timeOnly.appendChild (paramChild (ids::time, 480.0), nullptr);
    ok &= write ("time-only.state", orv::test::toBytes (timeOnly));

    // A root whose type is not PARAMETERS, with an extra property and, besides mix, a child whose
    // id is legacyKnob.
    juce::ValueTree foreign ("SomethingElse");
    foreign.setProperty ("note", "kept", nullptr);
    foreign.appendChild (paramChild (ids::mix, 70.0), nullptr);
    foreign.appendChild (paramChild ("legacyKnob", 3.5), nullptr);
    ok &= write ("foreign-root.state", orv::test::toBytes (foreign));

    return ok ? 0 : 1;
}
