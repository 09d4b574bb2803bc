#include "StateReader.h"

#include <limits>

namespace StateReader
{
namespace
{
    // Markers of the framework's var stream format.
    enum : char
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6,
        markerArray = 7,
        markerBinary = 8
    };

    // A count or size as the framework's writer stores it: a length byte (the sign in its top bit),
    // then that many bytes, little-endian. The framework's own reader negates the value when the
    // sign is set, which is undefined for the lowest int; here a negative value, like one that int
    // cannot hold, is damaged data and reads as -1. Like the framework's reader, a value whose bytes
    // are missing reads as 0.
    int readCount (juce::MemoryInputStream& input)
    {
        const auto lengthByte = static_cast<juce::uint8> (input.readByte());
        const auto numBytes = lengthByte & 0x7f;

        if (lengthByte == 0)
            return 0;

        if (numBytes > 4)
            return -1;

        juce::uint8 bytes[4] = {};
        if (input.read (bytes, numBytes) != numBytes)
            return 0;

        juce::uint32 value = 0;
        for (int i = numBytes; --i >= 0;)
            value = (value << 8) | bytes[i];

        const auto negative = (lengthByte & 0x80) != 0 && value != 0;
        return negative || value > static_cast<juce::uint32> (std::numeric_limits<int>::max()) ? -1 : static_cast<int> (value);
    }

    juce::var readVar (juce::MemoryInputStream& input, int depth)
    {
        const auto numBytes = readCount (input);

        if (numBytes <= 0)
            return {};

        switch (input.readByte())
        {
            case markerInt: return input.readInt();
            case markerInt64: return input.readInt64();
            case markerBoolTrue: return true;
            case markerBoolFalse: return false;
            case markerDouble: return input.readDouble();

            case markerString:
            {
                juce::MemoryOutputStream text;
                text.writeFromInputStream (input, numBytes - 1);
                return text.toUTF8();
            }

            case markerBinary:
            {
                const auto available = juce::jmin ((juce::int64) numBytes - 1, input.getNumBytesRemaining());
                juce::MemoryBlock block ((size_t) juce::jmax ((juce::int64) 0, available));
                block.setSize ((size_t) input.read (block.getData(), (int) block.getSize()));
                return block;
            }

            case markerArray:
            {
                juce::Array<juce::var> elements;

                const auto count = readCount (input);

                for (int i = 0; i < count && ! input.isExhausted() && depth < maxDepth; ++i)
                    elements.add (readVar (input, depth + 1));

                return elements;
            }

            default:
                input.skipNextBytes (numBytes - 1);
                return {};
        }
    }

    // Type and property names become process-wide pooled identifiers. A name that is not valid
    // UTF-8 is refused: the pool would hand its damaged bytes to later identifiers that merely
    // start the same way, corrupting what unrelated code writes afterwards.
    bool isValidName (const juce::String& name)
    {
        // Strict UTF-8: each lead byte announces exactly as many continuation bytes as follow it,
        // with no overlong forms, surrogates or code points above U+10FFFF.
        const auto* s = reinterpret_cast<const unsigned char*> (name.toRawUTF8());

        while (*s != 0)
        {
            const auto lead = *s++;
            int extra = 0;
            juce::uint32 codePoint = lead;

            if (lead < 0x80)
                continue;
            if (lead >= 0xc2 && lead <= 0xdf)
                extra = 1, codePoint = lead & 0x1fu;
            else if (lead >= 0xe0 && lead <= 0xef)
                extra = 2, codePoint = lead & 0x0fu;
            else if (lead >= 0xf0 && lead <= 0xf4)
                extra = 3, codePoint = lead & 0x07u;
            else
                return false;

            for (int i = 0; i < extra; ++i, ++s)
            {
                if ((*s & 0xc0) != 0x80)
                    return false;
                codePoint = (codePoint << 6) | (*s & 0x3fu);
            }

            const juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
            if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;
        }

        return true;
    }

    juce::ValueTree readNode (juce::MemoryInputStream& input, int depth, int& entriesLeft)
    {
        const auto type = input.readString();

        if (type.isEmpty() || ! isValidName (type) || depth > maxDepth || entriesLeft <= 0)
            return {};

        --entriesLeft;
        juce::ValueTree node (type);
        const auto numProperties = readCount (input);

        if (numProperties < 0)
            return node;

        for (int i = 0; i < numProperties && ! input.isExhausted(); ++i)
        {
            // An empty name is followed by no value, as the framework's reader expects.
            const auto name = input.readString();

            if (name.isEmpty())
                continue;

            if (entriesLeft <= 0)
                return node;

            auto value = readVar (input, depth);

            if (isValidName (name))
            {
                --entriesLeft;
                node.setProperty (name, std::move (value), nullptr);
            }
        }

        const auto numChildren = readCount (input);

        for (int i = 0; i < numChildren && ! input.isExhausted(); ++i)
        {
            auto child = readNode (input, depth + 1, entriesLeft);

            if (! child.isValid())
                break;

            node.appendChild (child, nullptr);
        }

        return node;
    }
} // namespace

juce::ValueTree readTree (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    juce::MemoryInputStream input (data, numBytes, false);
    auto entriesLeft = maxEntries;
    return readNode (input, 0, entriesLeft);
}
} // namespace StateReader
