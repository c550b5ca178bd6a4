#include "ReferenceText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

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
    while (fieldEnd < end)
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

} // namespace grol
