/*
 * Tests how DelayProcessor saves and restores its parameter state: the exact bytes a fresh
 * instance writes, round trips, partial and foreign trees, clamping of stored values, and damaged
 * or random blobs. The helpers save into a new block, load with an int size, and list child ids
 * using the framework's own reader. They also move every parameter off its default, so a load that
 * silently does nothing shows up as a difference. The DamagedState fixture prepares one processor
 * for playback, loads bad data into it, then checks its parameters, its audio and that its next
 * save loads cleanly into a second processor.
 */
#include "support/ProcessorHarness.h"
#include "support/StateSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ids = Params::ids;

using orv::test::toBytes;

using namespace orv::test;

namespace
{
// Each call returns its own block, so comparing two saves compares their bytes.
juce::MemoryBlock saveState (DelayProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void loadState (DelayProcessor& p, const juce::MemoryBlock& block)
{
    // setStateInformation takes an int size, hence the cast; the blocks loaded in these tests are
    // a few hundred bytes at most.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Reads with the framework's reader, not the plug-in's, and lists each child's "id" in stored
// order; a child without one adds an empty string, and an undecodable block yields an empty list
// because an invalid tree has no children.
juce::StringArray childIds (const juce::MemoryBlock& state)
{
    juce::StringArray ids;
    for (const auto& child : juce::ValueTree::readFromData (state.getData(), state.getSize()))
        ids.add (child["id"].toString());
    return ids;
}

// Only the parameters listed here are compared by snapshot.
const char* const allIds[] = { ids::time, ids::feedback, ids::damp, ids::width, ids::pingPong, ids::mix, ids::bypass };

// Every parameter moved away from its default, each to a value on its step.
const std::pair<const char*, float> changedValues[] = { { ids::time, 1234.0f }, { ids::feedback, 77.7f }, { ids::damp, 12.3f },
                                                        { ids::width, 180.0f }, { ids::pingPong, 1.0f }, { ids::mix, 64.2f },
                                                        { ids::bypass, 1.0f } };

// Applied in the order of changedValues; because each value sits on its parameter's step, it reads
// back as exactly the same float, which lets snapshots be compared with EXPECT_EQ.
void setChanged (DelayProcessor& p)
{
    for (const auto& [id, value] : changedValues)
        setParam (p, id, value);
}

// Keyed by id, so two snapshots are equal only if every listed parameter reads the same float.
std::map<juce::String, float> snapshot (DelayProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* id : allIds)
        values[id] = getParam (p, id);
    return values;
}

void expectAllInRange (DelayProcessor& p)
{
    // A non-empty result fails and is printed. As a fatal assertion inside a helper it returns
    // only from this function, which is why the DamagedState loops check HasFatalFailure.
    ASSERT_EQ (orv::test::parameterOutOfRange (p), "");
}

//==============================================================================
TEST (StateBytes, FreshInstanceWritesTheParameterTreeInValueTreeFormat)
{
    DelayProcessor p;
    const auto state = saveState (p);
    // Pinned so that any change in the written layout, such as a renamed or added parameter, shows
    // up here first.
    ASSERT_EQ (state.getSize(), 283u);

    const unsigned char header[] = { 0x50, 0x41, 0x52, 0x41, 0x4D, 0x45, 0x54, 0x45, 0x52, 0x53, 0x00, 0x00, 0x01, 0x07 };
    // The ASSERT above guarantees the block holds at least sizeof (header) bytes, so memcmp stays
    // inside it.
    EXPECT_EQ (std::memcmp (state.getData(), header, sizeof (header)), 0);

    // The "mix" child, holding 30.0, located by its leading bytes and compared whole.
    const auto hex = juce::String::toHexString (state.getData(), (int) state.getSize(), 0).toUpperCase();
    const juce::String mixChild ("504152414D00" "0102" "696400" "0105056D697800" "76616C756500"
                                 "010904" "000000000000" "3E40" "00");
    // The child is found by its opening bytes rather than at a fixed offset, so the check does not
    // depend on where the child sits among the others.
    const auto at = hex.indexOf ("504152414D000102696400010505");
    ASSERT_GE (at, 0);
    // 72 hex digits are 36 bytes, the full length of mixChild.
    EXPECT_EQ (hex.substring (at, at + 72), mixChild);

    // A fresh state lists its children sorted by id.
    EXPECT_EQ (childIds (state), juce::StringArray ({ ids::bypass, ids::damp, ids::feedback, ids::mix, ids::pingPong, ids::time, ids::width }));
}

TEST (StateBytes, SavingOverwritesWhatTheBlockHeld)
{
    DelayProcessor p;
    // 5000 bytes of 0xAB: a save that appended to the block, or wrote without shrinking it, would
    // leave a size other than 283 or a different first byte.
    juce::MemoryBlock block (5000, true);
    block.fillWith (0xAB);
    p.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 283u);
    EXPECT_EQ (block[0], 'P');
}

TEST (StateRoundTrip, EverySavedValueComesBack)
{
    DelayProcessor p;
    setChanged (p);
    const auto expected = snapshot (p);
    const auto saved = saveState (p);

    // A third set of values goes in before the load, so any parameter the load skipped would
    // differ from expected.
    setParams (p, { { ids::time, 20.0f }, { ids::feedback, 1.0f }, { ids::damp, 99.0f }, { ids::width, 3.0f },
                    { ids::pingPong, 0.0f }, { ids::mix, 5.0f }, { ids::bypass, 0.0f } });
    loadState (p, saved);
    EXPECT_EQ (snapshot (p), expected);

    // A second, untouched instance must get the same values, and its own save must reproduce the
    // saved bytes exactly, so load followed by save loses nothing.
    DelayProcessor other;
    loadState (other, saved);
    EXPECT_EQ (snapshot (other), expected);
    EXPECT_EQ (saveState (other), saved);
}

TEST (StateLoading, APartialStateSetsOnlyWhatItHolds)
{
    DelayProcessor p;
    setChanged (p);
    auto before = snapshot (p);

    juce::ValueTree tree ("PARAMETERS");
    // The tree holds only the time child; the other six parameters keep setChanged's values, not
    // their defaults.
    tree.appendChild (paramChild (ids::time, 480.0), nullptr);
    loadState (p, toBytes (tree));

    before[ids::time] = 480.0f;
    EXPECT_EQ (snapshot (p), before);
    // The child from the loaded tree comes first, and the remaining parameters follow in sorted
    // order.
    EXPECT_EQ (childIds (saveState (p)),
               juce::StringArray ({ ids::time, ids::bypass, ids::damp, ids::feedback, ids::mix, ids::pingPong, ids::width }));

    // The kept values are the ones written back.
    DelayProcessor reloaded;
    loadState (reloaded, saveState (p));
    EXPECT_EQ (snapshot (reloaded), before);
}

// A switch keeps whatever normalised value it was given, and the parameter state leaves it alone when
// the restored value equals the current one; the load must still put it exactly on that value and
// tell the host.
TEST (StateLoading, SwitchesReadExactlyTheirRestoredValueAndTheHostIsTold)
{
    // Records every value the parameter reports to its listeners and ignores gesture
    // notifications.
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        std::vector<float> values;
        void parameterValueChanged (int, float value) override { values.push_back (value); }
        void parameterGestureChanged (int, bool) override {}
    };

    const struct
    {
        float saved, givenBefore;
    } rows[] = { { 0.0f, 0.30347f }, { 0.0f, 0.49f }, { 1.0f, 0.7f }, { 1.0f, 0.5f }, { 0.0f, 1.0f } };

    for (const auto* id : { ids::pingPong, ids::bypass })
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (id) + " saved " + juce::String (row.saved) + ", given " + juce::String (row.givenBefore));
            DelayProcessor p;
            auto* param = p.apvts.getParameter (id);
            param->setValueNotifyingHost (row.saved);
            const auto state = saveState (p);
            param->setValueNotifyingHost (row.givenBefore);

            Recorder recorder;
            // The listener is attached only around the load, so every recorded value comes from
            // it; the last one must be the saved value.
            param->addListener (&recorder);
            loadState (p, state);
            param->removeListener (&recorder);

            // Both the normalised value and the value read through getParam must equal the saved 0
            // or 1 exactly, not just round to it.
            EXPECT_EQ (param->getValue(), row.saved);
            EXPECT_EQ (getParam (p, id), row.saved);
            ASSERT_FALSE (recorder.values.empty());
            EXPECT_EQ (recorder.values.back(), row.saved);
        }
}

TEST (StateLoading, ForeignContentSurvivesALoadAndTheNextSave)
{
    DelayProcessor p;
    // The root's type is not "PARAMETERS", and it carries an unrelated property and a child for an
    // id the processor does not have; the known "mix" child must still be applied.
    juce::ValueTree tree ("SomethingElse");
    tree.setProperty ("note", "kept", nullptr);
    tree.appendChild (paramChild (ids::mix, 70.0), nullptr);
    tree.appendChild (paramChild ("legacyKnob", 3.5), nullptr);
    loadState (p, toBytes (tree));

    EXPECT_FLOAT_EQ (getParam (p, ids::mix), 70.0f);
    const auto saved = juce::ValueTree::readFromData (saveState (p).getData(), saveState (p).getSize());
    EXPECT_EQ (saved.getType().toString(), "SomethingElse");
    EXPECT_EQ (saved["note"].toString(), "kept");
    const auto legacy = saved.getChildWithProperty ("id", "legacyKnob");
    ASSERT_TRUE (legacy.isValid());
    EXPECT_EQ ((double) legacy["value"], 3.5);
    // Eight children: the seven parameters plus the carried-over "legacyKnob" child.
    EXPECT_EQ (saved.getNumChildren(), 8);
}

TEST (StateLoading, ValuesAreBroughtIntoRange)
{
    const struct
    {
        const char* id;
        juce::var stored;
        float loaded;
    } rows[] = {
        { ids::feedback, 150.0, 98.0f },          // clamped to the top of the range
        { ids::feedback, -5.0, 0.0f },            // and to the bottom
        { ids::time, 123.4, 123.0f },             // snapped to whole milliseconds
        { ids::width, juce::var(), 100.0f },      // no value: the default
        { ids::mix, std::nan (""), 30.0f },       // not a number: treated as no value
        { ids::damp, "abc", 0.0f },               // text that is no number reads as 0
        { ids::time, HUGE_VAL, 2000.0f },         // infinities clamp like any large value
        { ids::pingPong, 0.7, 1.0f },             // switches snap to on or off
    };

    // Each row starts from a fresh processor with every parameter changed, so the expected value
    // must come from the tree. For example, width with no stored value must read 100, its default,
    // not setChanged's 180.
    for (const auto& row : rows)
    {
        DelayProcessor p;
        setChanged (p);
        juce::ValueTree tree ("PARAMETERS");
        tree.appendChild (paramChild (row.id, row.stored), nullptr);
        loadState (p, toBytes (tree));
        EXPECT_FLOAT_EQ (getParam (p, row.id), row.loaded) << row.id << " = " << row.stored.toString();
        // All parameters are checked, not only the one that was loaded.
        expectAllInRange (p);
    }
}

TEST (StateLoading, InvalidDataChangesNothing)
{
    // An empty blob, a single zero byte, and a zero followed by three letters; after each, the
    // saved bytes must be as they were before.
    const std::vector<std::vector<char>> blobs = { {}, { 0 }, { 0, 'P', 'A', 'R' } };

    for (const auto& blob : blobs)
    {
        DelayProcessor p;
        setChanged (p);
        const auto before = saveState (p);
        p.setStateInformation (blob.data(), (int) blob.size());
        EXPECT_EQ (saveState (p), before) << blob.size() << " bytes";
    }

    DelayProcessor p;
    const auto before = saveState (p);
    // A null pointer with size 0 and a real pointer with a negative size must both be ignored.
    p.setStateInformation (nullptr, 0);
    p.setStateInformation ("x", -4);
    EXPECT_EQ (saveState (p), before);
}

TEST (StateLoading, LoadingNeverChangesTheCurrentProgram)
{
    DelayProcessor p;
    // Program 3 is selected before a fresh default state is loaded. The load must keep the program
    // index and still set time to the fresh state's 350.
    p.setCurrentProgram (3);
    DelayProcessor fresh;
    loadState (p, saveState (fresh));
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_FLOAT_EQ (getParam (p, ids::time), 350.0f);
}

// Damaged data must leave a working processor: parameters in range, finite audio, a state that
// loads again.
// Damaged data must leave a working processor: parameters in range, finite audio, and a state
// that can be saved and loaded again. (Bytes that the value-tree reader only half understands need
// not reproduce the same values a second time; they only have to stay harmless.)
struct DamagedState : ::testing::Test
{
    // p receives the damaged data; reloaded receives whatever p saves afterwards, which checks
    // that this save can itself be loaded.
    DelayProcessor p, reloaded;
    // The saved state of a processor with every parameter changed, used as the base for
    // truncations and mutations.
    juce::MemoryBlock full;

    void SetUp() override
    {
        DelayProcessor source;
        setChanged (source);
        full = saveState (source);
        // Only p is prepared, at 48 kHz with 256-sample blocks, because only p processes audio.
        p.prepareToPlay (48000.0, 256);
    }

    void expectHealthyAfterLoading (const void* data, int size)
    {
        p.setStateInformation (data, size);
        expectAllInRange (p);

        auto buffer = makeNoise (2, 256, 1.0f, size);
        processInBlocks (p, buffer, 256);
        // Every sample of both channels must be finite; a single NaN or infinity produced by a
        // damaged parameter fails.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));

        const auto again = saveState (p);
        // The new save is checked with the framework's reader before it is loaded into reloaded.
        ASSERT_TRUE (juce::ValueTree::readFromData (again.getData(), again.getSize()).isValid());
        loadState (reloaded, again);
        expectAllInRange (reloaded);
    }
};

TEST_F (DamagedState, EveryTruncationOfASavedStateIsAbsorbed)
{
    // Starts at length 1; the empty block is covered by InvalidDataChangesNothing.
    for (size_t length = 1; length <= full.getSize(); ++length)
    {
        SCOPED_TRACE (length);
        expectHealthyAfterLoading (full.getData(), (int) length);
        // Stops at the first broken length instead of reporting every later one.
        if (HasFatalFailure())
            return;
    }
}

TEST_F (DamagedState, RandomAndMutatedBlobsAreAbsorbed)
{
    // A fixed seed makes the 3000 rounds identical on every run, so a failing round number can be
    // replayed.
    juce::Random random (20261213);

    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock blob;
        // Even rounds use 0 to 399 random bytes. Odd rounds copy the full state and overwrite 1 to
        // 8 random positions, which may repeat a position or write the byte already there.
        if (round % 2 == 0)
        {
            blob.setSize ((size_t) random.nextInt (400));
            for (size_t i = 0; i < blob.getSize(); ++i)
                blob[i] = (char) random.nextInt (256);
        }
        else
        {
            blob = full;
            for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                blob[(size_t) random.nextInt ((int) blob.getSize())] = (char) random.nextInt (256);
        }

        SCOPED_TRACE (round);
        expectHealthyAfterLoading (blob.getData(), (int) blob.getSize());
        if (HasFatalFailure())
            return;
    }
}
} // namespace
