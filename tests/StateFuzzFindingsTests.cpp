// Inputs that the state fuzzer (fuzz/StateFuzzer.cpp) found to do harm, minimised and replayed
// through the fuzzer's own checks. Undefined behaviour among them shows only in the sanitizer build,
// so each finding also gets a test of the behaviour its fix chose.
#include "support/StateLoadCheck.h"
#include "support/ProcessorHarness.h"
#include "support/StateSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ids = Params::ids;

using namespace orv::test;

namespace
{
TEST (StateFuzzFindings, ReplayWithoutHarm)
{
    const struct
    {
        const char* what;
        const char* hex;
        const char* base64 = nullptr;
    } findings[] = {
        // Root "T" whose only child has a NaN double for its "id".
        { "an id that is NaN", "54000004ffff7f414d000102696400010904ff65305f5f69ffff" },
        // Root "PARAMETERS" setting the property "b" to an empty binary value twice: the framework
        // compares the two with memcmp (nullptr, nullptr, 0). Harmless, and excluded from the
        // sanitizer in sanitizers/ubsan.ignorelist; kept here so that the exclusion stays proven.
        { "an empty binary value set twice", "504152414d455445525300026200010108620001010800" },
        // A size of 0x84 00 00 00 80: the lowest int, with the sign bit set, which the framework's
        // reader of counts negates.
        { "a negative count of the lowest int", "",
          "UEFSQU1FVEVSUwAAAQdQQVJBTQABAmlkU292YWx1ZQABCQQCUEFSQU0AAQECeHB0AAEHZABkYW1wAGZkYmFjYWNrAAVub3RlAAEGBWtlcHQAAQJQQVJBTQABAQcBegQAAACAUUAAUEFSQU0AAQJpZABkAAEFbWl4BQB2YUFNAAEBBwF6hAAAAIBRQABQQVJBTQABAmlkAGQAAQVpeHZhbQAFbNvb29vbdWUAAQkAAAAAAAAAAAAFAHZhQU0AAQEHAXoEAAAAgFFAAFBBUkFNAAECaWQAZAABBW1peAUAdmFs29vb29vb29vb29t5dgBuUm9LYWxW" },
        // An array whose count is 0x80000000, which the reader then counted down from.
        { "an array count of the lowest int", "",
          "bGxsbGxsbGxsbGxsbGxsbGxsbGxsbGxsbFBBUkFNRVRFUkMAAAEHUFJNAAFBAkFpZAABCAVieXBhc3MAdmFsb3RlAAEGAQkEAAAAgFFAAFBBUkFNAAECUEFSAQgAAQEHBAAAAIBRQABQQVJBTQABAmlk//0AZQABCQQAAACAUUAAUAACUEFSAQgAAQEAdncAAAgFfadhc3MAAGFsdWUAAQkEAAAAgFFAAFAAAQJQQVIBCAABAQcBCWlkAQEFdGkEAAEBBwEJaWQBAQYFdGkAAAAAABQA6QB2dwAAAAAANEA7" },
    };

    const auto noise = makeNoise (2, 256, 1.0f, 1);

    for (const auto& finding : findings)
    {
        // Both instances start away from the defaults, as in the fuzzer.
        DelayProcessor p, reloaded;
        for (auto* instance : { &p, &reloaded })
            for (const auto& [id, value] : orv::fuzz::movedValues)
                setParam (*instance, id, value);
        p.prepareToPlay (48000.0, 256);
        juce::MemoryBlock bytes;
        if (finding.base64 != nullptr)
        {
            juce::MemoryOutputStream decoded (bytes, false);
            ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, finding.base64)) << finding.what;
        }
        else
        {
            bytes.loadFromHexString (finding.hex);
        }

        EXPECT_EQ (orv::fuzz::checkStateLoad (p, reloaded, bytes.getData(), bytes.getSize(), noise), juce::String())
            << finding.what;
    }
}

// The parameter state turns every child's id into text to find its parameter, and the framework's
// text form of a NaN double casts it to int.
TEST (StateFuzzFindings, AnIdThatIsNaNNamesNoParameterAndIsNotWrittenBack)
{
    DelayProcessor p;
    setParams (p, { { ids::time, 1234.0f }, { ids::mix, 10.0f } });

    juce::ValueTree tree ("PARAMETERS");
    tree.appendChild (paramChild (std::nan (""), 500.0), nullptr);
    tree.appendChild (paramChild (ids::mix, 70.0), nullptr);

    const auto bytes = orv::test::toBytes (tree);
    p.setStateInformation (bytes.getData(), (int) bytes.getSize());

    EXPECT_FLOAT_EQ (getParam (p, ids::time), 1234.0f);
    EXPECT_FLOAT_EQ (getParam (p, ids::mix), 70.0f);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto savedTree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    ASSERT_TRUE (savedTree.isValid());
    EXPECT_FALSE (savedTree.getChild (0).hasProperty ("id"));
    EXPECT_EQ ((double) savedTree.getChild (0)["value"], 500.0);
    EXPECT_EQ (savedTree.getNumChildren(), 8);
}

// Compared as vars, an id that is the number 0 or false equals every text; the parameter state
// compares the text of ids, and so must the repair of missing parameters.
TEST (StateFuzzFindings, AnIdThatIsANumberOrASwitchNamesNoParameter)
{
    for (const auto& strangeId : { juce::var (0.0), juce::var (false), juce::var (0), juce::var ((juce::int64) 0) })
    {
        SCOPED_TRACE (strangeId.toString());
        DelayProcessor p;
        setParams (p, { { ids::time, 1234.0f }, { ids::mix, 10.0f }, { ids::feedback, 61.5f } });

        juce::ValueTree tree ("PARAMETERS");
        tree.appendChild (paramChild (strangeId), nullptr);
        tree.appendChild (paramChild (ids::mix, 70.0), nullptr);

        const auto bytes = orv::test::toBytes (tree);
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());

        EXPECT_FLOAT_EQ (getParam (p, ids::time), 1234.0f);
        EXPECT_FLOAT_EQ (getParam (p, ids::feedback), 61.5f);
        EXPECT_FLOAT_EQ (getParam (p, ids::mix), 70.0f);

        // The next save holds every parameter with its value, so a new instance gets them all.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        DelayProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_FLOAT_EQ (getParam (reopened, ids::time), 1234.0f);
        EXPECT_FLOAT_EQ (getParam (reopened, ids::mix), 70.0f);
    }
}
} // namespace
