#include "StateReader.h"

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

    juce::var readVar (juce::MemoryInputStream& input, int depth)
    {
        const auto numBytes = input.readCompressedInt();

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

                for (auto count = input.readCompressedInt(); --count >= 0 && ! input.isExhausted() && depth < maxDepth;)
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

    juce::ValueTree readNode (juce::MemoryInputStream& input, int depth)
    {
        const auto type = input.readString();

        if (type.isEmpty() || ! isValidName (type) || depth > maxDepth)
            return {};

        juce::ValueTree node (type);
        const auto numProperties = input.readCompressedInt();

        if (numProperties < 0)
            return node;

        for (int i = 0; i < numProperties && ! input.isExhausted(); ++i)
        {
            // An empty name is followed by no value, as the framework's reader expects.
            const auto name = input.readString();

            if (name.isEmpty())
                continue;

            auto value = readVar (input, depth);

            if (isValidName (name))
                node.setProperty (name, std::move (value), nullptr);
        }

        const auto numChildren = input.readCompressedInt();

        for (int i = 0; i < numChildren && ! input.isExhausted(); ++i)
        {
            auto child = readNode (input, depth + 1);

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
    return readNode (input, 0);
}
} // namespace StateReader
