#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstring>

namespace grol
{

// JUCE's XML reader trusts its input: invalid UTF-8 makes it read past the end of the text, a
// processing instruction inside an element makes it loop forever, and deep nesting overflows the
// stack. Text that comes from outside (a host's state block, the saved-rolls file) is checked with
// this before it is parsed. Our own documents are valid UTF-8 with only a leading declaration and
// are two levels deep.
inline bool isSafeXmlText (const char* text, size_t size, int maxDepth = 32)
{
    if (text == nullptr || size > (size_t) std::numeric_limits<int>::max())
        return false;
    // JUCE makes its string of the text up to the first NUL; that is what its reader sees.
    size = ::strnlen (text, size);
    if (size == 0)
        return false;
    if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return false;

    int depth = 0;
    bool seenElement = false;
    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] != '<')
            continue;
        const char next = i + 1 < size ? text[i + 1] : '\0';
        if (next == '?')
        {
            // Only the declaration, before anything else.
            if (seenElement || size - i < 5 || std::strncmp (text + i, "<?xml", 5) != 0)
                return false;
            continue;
        }
        if (next == '!')
            continue;
        if (next == '/')
        {
            --depth;
            continue;
        }

        // An opening tag: find its end, outside quoted attribute values, to see whether it closes
        // itself.
        seenElement = true;
        char quote = 0;
        size_t j = i + 1;
        for (; j < size; ++j)
        {
            const char c = text[j];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                break;
            }
        }
        const bool selfClosing = j < size && j > i + 1 && text[j - 1] == '/';
        if (! selfClosing && ++depth > maxDepth)
            return false;
        i = j;
    }
    return true;
}

// JUCE's binary XML as plug-in states hold it (a marker, the text's length, the text): whether its
// text is safe to hand to getXmlFromBinary.
inline bool isSafeBinaryXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return false;
    return isSafeXmlText (bytes + 8, (size_t) juce::jmin (sizeInBytes - 8, length));
}

} // namespace grol
