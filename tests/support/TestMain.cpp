#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// JUCE's message manager and GUI classes need the framework initialised for the whole run;
// the calling thread becomes the message thread.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
