#include "StateReader.h"
#include "support/ProcessorHarness.h"
#include "support/StateSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>

namespace ids = Params::ids;

using orv::test::toBytes;

namespace
{
juce::String toHex (const juce::MemoryBlock& b) { return juce::String::toHexString (b.getData(), (int) b.getSize()); }

// A tree that uses every kind of value the format knows, nested two levels deep. Arrays are left
// out on request: cut short inside an array, the framework pads it with empty values up to its
// announced length, which the bounded reader deliberately does not.
juce::ValueTree everyKindOfValue (bool withArray)
{
    juce::ValueTree root ("PARAMETERS");
    root.setProperty ("int", 42, nullptr);
    root.setProperty ("int64", (juce::int64) -1234567890123, nullptr);
    root.setProperty ("yes", true, nullptr);
    root.setProperty ("no", false, nullptr);
    root.setProperty ("double", 0.1, nullptr);
    root.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("d\xc3\xa9j\xc3\xa0 vu")), nullptr);
    root.setProperty ("empty", "", nullptr);
    juce::Array<juce::var> array { 1, "two", 3.0, juce::Array<juce::var> { 4 } };
    if (withArray)
        root.setProperty ("array", array, nullptr);
    root.setProperty ("binary", juce::MemoryBlock ("\x01\x02\x00\x03", 4), nullptr);

    juce::ValueTree child ("PARAM");
    child.setProperty ("id", ids::mix, nullptr);
    child.setProperty ("value", 30.0, nullptr);
    child.appendChild (juce::ValueTree ("Grandchild").setProperty ("x", 1, nullptr), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("Second"), nullptr);
    return root;
}

void expectSameAsFramework (const void* data, size_t size)
{
    const auto ours = StateReader::readTree (data, size);
    const auto theirs = juce::ValueTree::readFromData (data, size);
    ASSERT_EQ (ours.isValid(), theirs.isValid()) << size;
    if (theirs.isValid())
        ASSERT_TRUE (ours.isEquivalentTo (theirs)) << size << "\n" << ours.toXmlString() << "\n" << theirs.toXmlString();
}

TEST (StateReader, ReadsWellFormedTreesExactlyAsTheFrameworkDoes)
{
    DelayProcessor p;
    juce::MemoryBlock processorState;
    p.getStateInformation (processorState);

    for (const auto& bytes : { processorState, toBytes (everyKindOfValue (true)) })
    {
        const auto tree = StateReader::readTree (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (tree.isValid());
        EXPECT_EQ (toHex (toBytes (tree)), toHex (bytes));
    }

    // Cut short anywhere, it still agrees with the framework's reader.
    for (const auto& bytes : { processorState, toBytes (everyKindOfValue (false)) })
        for (size_t length = 0; length <= bytes.getSize(); ++length)
            expectSameAsFramework (bytes.getData(), length);
}

// Builds raw bytes in the value-tree stream format, so a test can announce sizes that lie.
struct Bytes
{
    juce::MemoryOutputStream out;

    Bytes& text (const char* s) { out.write (s, std::strlen (s) + 1); return *this; } // raw bytes, then 0
    Bytes& count (int n) { out.writeCompressedInt (n); return *this; }
    Bytes& byte (int b) { out.writeByte ((char) b); return *this; }
    Bytes& name (const juce::String& s) { out.writeString (s); return *this; }
    juce::MemoryBlock block() const { return out.getMemoryBlock(); }
};

// Inputs whose counts or sizes promise far more than the data holds. The framework's reader would
// loop billions of times or try to reserve gigabytes for these; the bounded reader returns at once
// with what the bytes really contain.
TEST (StateReader, HostileCountsAreBoundedByTheData)
{
    constexpr int huge = 0x7fffffff;

    const struct
    {
        const char* what;
        juce::MemoryBlock data;
        int properties, children;
    } rows[] = {
        { "property count", Bytes().text ("A").count (huge).text ("x").count (1).byte (2).block(), 1, 0 },
        { "child count", Bytes().text ("A").count (0).count (huge).text ("B").count (0).count (0).block(), 0, 1 },
        { "array length", Bytes().text ("A").count (1).text ("x").count (6).byte (7).count (huge).count (2).byte (2).block(), 1, 0 },
        { "binary length", Bytes().text ("A").count (1).text ("x").count (huge).byte (8).byte (1).byte (2).block(), 1, 0 },
        { "string length", Bytes().text ("A").count (1).text ("x").count (huge).byte (5).text ("hi").block(), 1, 0 },
    };

    for (const auto& row : rows)
    {
        const auto tree = StateReader::readTree (row.data.getData(), row.data.getSize());
        ASSERT_TRUE (tree.isValid()) << row.what;
        EXPECT_EQ (tree.getNumProperties(), row.properties) << row.what;
        EXPECT_EQ (tree.getNumChildren(), row.children) << row.what;
    }

    const auto read = [&] (int row) { return StateReader::readTree (rows[row].data.getData(), rows[row].data.getSize())["x"]; };
    EXPECT_EQ (read (0), juce::var (true));
    ASSERT_TRUE (read (2).isArray());
    EXPECT_EQ (read (2).size(), 1);
    ASSERT_NE (read (3).getBinaryData(), nullptr);
    EXPECT_EQ (read (3).getBinaryData()->getSize(), 2u);
    EXPECT_EQ (read (4).toString(), "hi");
}

TEST (StateReader, DeepNestingStopsAtTheDepthLimit)
{
    // Hundreds of thousands of nested single-child nodes: reading recursively without a limit
    // would exhaust the stack of the host's message thread.
    Bytes nested;
    for (int level = 0; level < 200000; ++level)
        nested.text ("N").count (0).count (1);
    const auto data = nested.block();

    auto tree = StateReader::readTree (data.getData(), data.getSize());
    ASSERT_TRUE (tree.isValid());
    int depth = 0;
    for (; tree.getNumChildren() > 0; tree = tree.getChild (0))
        ++depth;
    EXPECT_EQ (depth, StateReader::maxDepth);
}

TEST (StateReader, NamesThatAreNotUtf8AreRefused)
{
    // Were "q\x80" pooled as an identifier, a later identifier "q" could share its damaged bytes
    // and be written out wrongly by unrelated code.
    const auto data = Bytes().text ("R").count (2).text ("q\x80").count (2).byte (2).text ("ok").count (2).byte (2)
                          .count (1).text ("\xff\xfe").count (0).count (0).block();
    const auto tree = StateReader::readTree (data.getData(), data.getSize());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_TRUE (tree.hasProperty ("ok"));
    EXPECT_EQ (tree.getNumChildren(), 0);

    juce::ValueTree written ("T");
    written.setProperty ("q", 1, nullptr);
    const auto bytes = toBytes (written);
    EXPECT_EQ (toHex (bytes), "54 00 01 01 71 00 01 05 01 01 00 00 00 00");
}

TEST (StateReader, ProcessorLoadsHostileDataWithoutHarm)
{
    DelayProcessor p;
    orv::test::setParam (p, ids::time, 777.0f);
    const char hostile[] = { 'P', 0, 0, 0x04, '\xff', '\xff', '\xff', 0x7f };
    p.setStateInformation (hostile, sizeof (hostile));
    EXPECT_FLOAT_EQ (orv::test::getParam (p, ids::time), 777.0f);
}

// Counts are written with a length byte whose top bit is the sign. Negative counts, like counts too
// large for an int, are damaged data: they read as none, with no arithmetic on them that could
// overflow.
TEST (StateReader, NegativeAndOversizedCountsReadAsNone)
{
    using CountWriter = std::function<void (Bytes&)>;
    const std::pair<const char*, CountWriter> badCounts[] = {
        { "the lowest int", [] (Bytes& b) { b.byte (0x84).byte (0).byte (0).byte (0).byte (0x80); } },
        { "2^31", [] (Bytes& b) { b.byte (0x04).byte (0).byte (0).byte (0).byte (0x80); } },
        { "-1", [] (Bytes& b) { b.byte (0x81).byte (1); } },
        { "five bytes long", [] (Bytes& b) { b.byte (0x05); } },
    };
    const std::pair<const char*, std::function<juce::MemoryBlock (const CountWriter&)>> places[] = {
        { "property count", [] (auto& count) { Bytes b; b.text ("A"); count (b); return b.block(); } },
        { "child count", [] (auto& count) { Bytes b; b.text ("A").count (0); count (b); return b.block(); } },
        { "array count", [] (auto& count) { Bytes b; b.text ("A").count (1).text ("x").count (6).byte (7); count (b); return b.block(); } },
        { "value size", [] (auto& count) { Bytes b; b.text ("A").count (1).text ("x"); count (b); b.byte (5).text ("hi"); return b.block(); } },
    };

    for (const auto& [countName, writeCount] : badCounts)
        for (const auto& [placeName, make] : places)
        {
            SCOPED_TRACE (juce::String (placeName) + " of " + countName);
            const auto data = make (writeCount);
            const auto tree = StateReader::readTree (data.getData(), data.getSize());
            ASSERT_TRUE (tree.isValid());
            EXPECT_EQ (tree.getNumChildren(), 0);
            const auto x = tree["x"];
            EXPECT_TRUE (x.isVoid() || (x.isArray() && x.size() == 0)) << x.toString();
        }
}

// A tree of the plug-in's own state has 22 entries; past maxEntries nodes and properties, reading
// stops, so that the time a load takes stays in proportion to the data.
TEST (StateReader, ReadingStopsAfterMaxEntries)
{
    Bytes manyProperties;
    manyProperties.text ("A").count (StateReader::maxEntries + 100);
    for (int i = 0; i < StateReader::maxEntries + 100; ++i)
        manyProperties.name ("p" + juce::String (i)).count (2).byte (2);
    manyProperties.count (1).text ("Lost").count (0).count (0);

    const auto data = manyProperties.block();
    const auto tree = StateReader::readTree (data.getData(), data.getSize());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getNumProperties(), StateReader::maxEntries - 1); // the node itself is one entry
    EXPECT_TRUE (tree.hasProperty ("p0"));
    EXPECT_EQ (tree.getNumChildren(), 0);
}

// Three ways to fill a blob with names: distinct properties on one node, distinct child types, and
// one property set over and over. Each is read at two sizes, eight times apart; the time per byte
// of the larger, measured in the same run, must not grow with the size. Grown with the square of
// the size, as without the limit on entries, it would be about eight times as high.
TEST (StateReader, TimePerByteStaysFlatAsTheDataGrows)
{
    const auto distinctProperties = [] (int n)
    {
        Bytes b;
        b.text ("A").count (n);
        for (int i = 0; i < n; ++i)
            b.name ("p" + juce::String (i)).count (2).byte (2);
        b.count (0);
        return b.block();
    };
    const auto distinctChildren = [] (int n)
    {
        Bytes b;
        b.text ("A").count (0).count (n);
        for (int i = 0; i < n; ++i)
            b.name ("c" + juce::String (i)).count (0).count (0);
        return b.block();
    };
    const auto oneRepeatedProperty = [] (int n)
    {
        Bytes b;
        b.text ("A").count (n);
        for (int i = 0; i < n; ++i)
            b.name ("p" + juce::String (i % 8)).count (2).byte (2);
        b.count (0);
        return b.block();
    };

    const auto secondsPerByte = [] (const juce::MemoryBlock& data)
    {
        auto best = std::numeric_limits<double>::max();
        for (int run = 0; run < 3; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto tree = StateReader::readTree (data.getData(), data.getSize());
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            EXPECT_TRUE (tree.isValid());
            best = std::min (best, elapsed.count());
        }
        return best / (double) data.getSize();
    };

    const std::pair<const char*, std::function<juce::MemoryBlock (int)>> shapes[] = {
        { "distinct properties", distinctProperties },
        { "distinct children", distinctChildren },
        { "one repeated property", oneRepeatedProperty },
    };

    for (const auto& [what, make] : shapes)
    {
        const auto ratio = secondsPerByte (make (80000)) / secondsPerByte (make (10000));
        std::printf ("%-22s time per byte at 8x the size: %.2f x\n", what, ratio);
        EXPECT_LT (ratio, 2.0) << what;
    }
}
} // namespace
