/*
 * Tests the processor's program interface: it must list five fixed factory presets, and selecting
 * one must write that preset's six values into the parameter tree and announce each one to the
 * host as an ordinary parameter change. Each test builds its own DelayProcessor, so no state is
 * shared between tests. Values are read and written through the harness helpers getParam, setParam
 * and setParams.
 */
#include "Presets.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace ids = Params::ids;

using namespace orv::test;

namespace
{
// Expected names for program indexes 0 to 4, in that order.
const char* const names[] = { "Slap", "Quarter", "Ping-Pong", "Dub Echo", "Ambient" };

TEST (Programs, ListTheFiveFactoryPresets)
{
    DelayProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (p.getProgramName (i), names[i]);

    // Any index outside 0 to 4 must give an empty name, down to the lowest int.
    for (int outside : { -1, 5, 100, std::numeric_limits<int>::min() })
        EXPECT_EQ (p.getProgramName (outside), "") << outside;

    // Renaming is ignored, so factory names cannot be changed.
    p.changeProgramName (1, "Renamed");
    EXPECT_EQ (p.getProgramName (1), "Quarter");
}

TEST (Programs, EveryPresetHoldsSixValuesInRangeAndOnStep)
{
    DelayProcessor p;
    for (const auto& preset : Presets::getFactoryPresets())
    {
        SCOPED_TRACE (preset.name);
        ASSERT_EQ (preset.values.size(), 6u);
        // Each preset must list its values in this order; the listener test below expects changes
        // in the same order.
        const char* order[] = { ids::time, ids::feedback, ids::damp, ids::width, ids::pingPong, ids::mix };
        for (size_t i = 0; i < 6; ++i)
        {
            const auto& [id, value] = preset.values[i];
            EXPECT_EQ (id, order[i]);
            auto* param = p.apvts.getParameter (id);
            // A value survives the round trip through the normalised range only if it is inside
            // the parameter's range and on its step.
            EXPECT_FLOAT_EQ (param->convertFrom0to1 (param->convertTo0to1 (value)), value) << id;
        }
    }
}

TEST (Programs, AFreshInstanceReportsProgramZeroWithDefaultValues)
{
    DelayProcessor p;
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (getParam (p, ids::time), 350.0f);
    EXPECT_FLOAT_EQ (getParam (p, ids::mix), 30.0f);
}

TEST (Programs, SelectingAProgramSetsItsSixValuesAndLeavesBypassAlone)
{
    const struct
    {
        int index;
        float time, feedback, damp, width, pingpong, mix;
    } rows[] = {
        { 0, 110, 12, 40, 100, 0, 22 }, { 1, 500, 40, 45, 110, 0, 30 }, { 2, 375, 55, 50, 140, 1, 35 },
        { 3, 600, 75, 70, 120, 1, 40 }, { 4, 900, 60, 35, 150, 0, 45 },
    };

    for (const auto& row : rows)
        for (auto bypass : { 0.0f, 1.0f })
        {
            DelayProcessor p;
            // Ping-pong starts opposite to the preset's value, so the check below proves that
            // selecting the program wrote it. Bypass is tried both off and on to show that
            // selection leaves it alone.
            setParams (p, { { ids::bypass, bypass }, { ids::pingPong, 1.0f - row.pingpong } });
            p.setCurrentProgram (row.index);
            SCOPED_TRACE (row.index);
            EXPECT_EQ (p.getCurrentProgram(), row.index);
            EXPECT_FLOAT_EQ (getParam (p, ids::time), row.time);
            EXPECT_FLOAT_EQ (getParam (p, ids::feedback), row.feedback);
            EXPECT_FLOAT_EQ (getParam (p, ids::damp), row.damp);
            EXPECT_FLOAT_EQ (getParam (p, ids::width), row.width);
            EXPECT_FLOAT_EQ (getParam (p, ids::pingPong), row.pingpong);
            EXPECT_FLOAT_EQ (getParam (p, ids::mix), row.mix);
            EXPECT_FLOAT_EQ (getParam (p, ids::bypass), bypass);
        }
}

TEST (Programs, IndexesOutsideTheListAreIgnored)
{
    DelayProcessor p;
    p.setCurrentProgram (2);
    // Time is moved off preset 2's value so that an ignored selection shows up as time staying at
    // 777.
    setParam (p, ids::time, 777.0f);
    for (int outside : { -1, 5, 42 })
    {
        p.setCurrentProgram (outside);
        EXPECT_EQ (p.getCurrentProgram(), 2);
        EXPECT_FLOAT_EQ (getParam (p, ids::time), 777.0f);
    }
}

TEST (Programs, ReselectingTheCurrentProgramAppliesItAgain)
{
    DelayProcessor p;
    p.setCurrentProgram (4);
    // Time is moved away from 900 so that reselecting program 4 is seen to restore it rather than
    // being skipped as unchanged.
    setParam (p, ids::time, 20.0f);
    p.setCurrentProgram (4);
    EXPECT_FLOAT_EQ (getParam (p, ids::time), 900.0f);
}

// The host learns every value through the ordinary parameter notifications, in preset order,
// without change gestures around them.
struct RecordingListener : juce::AudioProcessorListener
{
    juce::StringArray changed;
    int gestures = 0;
    DelayProcessor* processor = nullptr;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        // Maps the host index back to a parameter id. The processor must be set before the
        // listener is added, and every parameter must be a RangedAudioParameter.
        changed.add (dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[index])->paramID);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Both begin and end are counted, so a total of zero means neither was sent.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
};

TEST (Programs, EachValueIsAnnouncedToTheHostInPresetOrder)
{
    DelayProcessor p;
    RecordingListener listener;
    listener.processor = &p;
    p.addListener (&listener);
    p.setCurrentProgram (3);
    // The listener is removed here because it is destroyed before p, which would otherwise keep a
    // dangling pointer to it.
    p.removeListener (&listener);

    EXPECT_EQ (listener.changed, juce::StringArray ({ ids::time, ids::feedback, ids::damp, ids::width, ids::pingPong, ids::mix }));
    EXPECT_EQ (listener.gestures, 0);
}
} // namespace
