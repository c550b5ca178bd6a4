#include "ReferenceText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace grol
{

juce::String formatReferenceText (const ReferencePattern& reference)
{
    if (! reference.loaded || reference.notes.empty())
        return {};

    // Built in a std::string: appending to a juce::String one piece at a time grows it by exact
    // sizes, which is quadratic for a long note list.
    std::string text;
    text.reserve (16 + reference.notes.size() * 16);
    text += std::to_string (reference.bars);
    text += '|';
    text += std::to_string (reference.key);
    text += '|';
    text += std::to_string (reference.scale);
    for (const auto& n : reference.notes)
    {
        text += '|';
        text += std::to_string (n.step);
        text += ',';
        text += std::to_string (n.length);
        text += ',';
        text += std::to_string (n.pitch);
        text += ',';
        text += std::to_string (n.velocity);
    }
    return juce::String (text);
}

namespace
{

// Reads a number from the start of [begin, end): blanks skipped, an optional sign, then the
// digits; anything after them is ignored and no digits read as 0. Values beyond the 32-bit range
// saturate at its ends, so they are limited like any other out-of-range value.
int32_t readNumber (const char* begin, const char* end) noexcept
{
    const char* p = begin;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = (*p++ == '-');

    constexpr int64_t cap = (int64_t) std::numeric_limits<int32_t>::max() + 1;
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        value = std::min (value * 10 + (*p - '0'), cap);

    if (negative)
        value = -value;
    return (int32_t) std::clamp<int64_t> (value, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max());
}

const char* findOrEnd (const char* begin, const char* end, char c) noexcept
{
    const auto* found = static_cast<const char*> (std::memchr (begin, c, (size_t) (end - begin)));
    return found != nullptr ? found : end;
}

} // namespace

ReferencePattern parseReferenceText (const juce::String& text, const juce::String& name)
{
    ReferencePattern result;
    result.name = name;

    const char* const begin = text.toRawUTF8();
    const char* const end = begin + text.getNumBytesAsUTF8();
    if (begin == end || std::count (begin, end, '|') < 3)
        return result; // fewer than four fields (an empty text has none)

    const char* fieldEnd = findOrEnd (begin, end, '|');
    const int32_t bars = readNumber (begin, fieldEnd);
    result.bars = bars <= 0 ? 1 : (bars == 3 ? 2 : (bars >= 5 ? 4 : bars));

    const char* field = fieldEnd + 1;
    fieldEnd = findOrEnd (field, end, '|');
    result.key = std::clamp (readNumber (field, fieldEnd), 0, 11);

    field = fieldEnd + 1;
    fieldEnd = findOrEnd (field, end, '|');
    result.scale = std::clamp (readNumber (field, fieldEnd), 0, numScales - 1);

    const int32_t maxSteps = result.bars * stepsPerBar;
    while (fieldEnd < end && result.notes.size() < maxReferenceTextNotes)
    {
        field = fieldEnd + 1;
        fieldEnd = findOrEnd (field, end, '|');

        int32_t parts[4] = {};
        int32_t numParts = 0;
        const char* part = field;
        for (; numParts < 4; ++numParts)
        {
            const char* partEnd = findOrEnd (part, fieldEnd, ',');
            parts[numParts] = readNumber (part, partEnd);
            if (partEnd == fieldEnd)
            {
                ++numParts;
                break;
            }
            part = partEnd + 1;
        }
        if (numParts < 4)
            continue;

        ReferenceNote n;
        n.step = std::clamp (parts[0], 0, maxSteps - 1);
        n.length = std::clamp (parts[1], 1, maxSteps);
        n.pitch = std::clamp (parts[2], 0, 127);
        n.velocity = std::clamp (parts[3], 1, 127);
        result.notes.push_back (n);
    }

    // The notes keep the order of the text; a text this program wrote is already sorted by step.
    if (! result.notes.empty())
    {
        result.lowestPitch = result.notes.front().pitch;
        for (const auto& n : result.notes)
            result.lowestPitch = std::min (result.lowestPitch, n.pitch);
        computeReferenceStats (result);
        result.loaded = true;
    }
    return result;
}

namespace
{

bool isContinuation (unsigned char b) noexcept
{
    return (b & 0xc0) == 0x80;
}

// Decodes the UTF-8 sequence at p (before end) into c and returns its length; a broken sequence
// gives U+FFFD and the length of its longest valid start (at least 1), as Unicode recommends. The
// three bytes JUCE writes for a lone surrogate count as one broken sequence.
size_t decodeUtf8 (const unsigned char* p, const unsigned char* end, juce::uint32& c) noexcept
{
    constexpr juce::uint32 replacement = 0xfffd;
    const auto b0 = p[0];
    if (b0 < 0x80)
    {
        c = b0;
        return 1;
    }

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (b0 >= 0xc2 && b0 <= 0xdf)
        length = 2;
    else if (b0 >= 0xe0 && b0 <= 0xef)
    {
        length = 3;
        low = b0 == 0xe0 ? 0xa0 : 0x80;
        high = b0 == 0xed ? 0x9f : 0xbf;
    }
    else if (b0 >= 0xf0 && b0 <= 0xf4)
    {
        length = 4;
        low = b0 == 0xf0 ? 0x90 : 0x80;
        high = b0 == 0xf4 ? 0x8f : 0xbf;
    }
    c = replacement;
    if (length == 0)
        return 1;

    const auto available = (size_t) (end - p);
    if (b0 == 0xed && available >= 3 && p[1] >= 0xa0 && isContinuation (p[1]) && isContinuation (p[2]))
        return 3;
    if (available < 2 || p[1] < low || p[1] > high)
        return 1;
    juce::uint32 value = b0 & (0xff >> (length + 1));
    value = (value << 6) | (p[1] & 0x3f);
    for (size_t i = 2; i < length; ++i)
    {
        if (i >= available || ! isContinuation (p[i]))
            return i;
        value = (value << 6) | (p[i] & 0x3f);
    }
    c = value;
    return length;
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

} // namespace

juce::String cleanReferenceName (const char* bytes, size_t numBytes)
{
    if (bytes == nullptr || numBytes == 0)
        return {};

    std::string out;
    out.reserve (std::min (numBytes, (size_t) maxReferenceNameLength * 4));
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* const end = p + numBytes;
    int kept = 0;
    while (p < end && kept < maxReferenceNameLength)
    {
        juce::uint32 c = 0;
        p += decodeUtf8 (p, end, c);
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            continue;
        else if ((c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe)
            c = 0xfffd;
        appendUtf8 (out, c);
        ++kept;
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::String cleanReferenceName (const juce::String& name)
{
    // A UTF-8 string's raw text is its bytes as they were given, valid or not.
    const char* bytes = name.toRawUTF8();
    return cleanReferenceName (bytes, std::strlen (bytes));
}

juce::String referenceNameOfFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const std::string_view bytes (path.toRawUTF8());
    const auto slash = bytes.rfind ((char) juce::File::getSeparatorChar());
    auto name = slash == std::string_view::npos ? bytes : bytes.substr (slash + 1);
    // A name that starts with its only dot has no extension, as in File::getFileNameWithoutExtension.
    const auto dot = name.rfind ('.');
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr (0, dot);
    return cleanReferenceName (name.data(), name.size());
}

} // namespace grol
