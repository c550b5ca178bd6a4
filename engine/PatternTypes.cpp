/*
 * Input clamps and lookup tables shared by the engine: style, scale and note names, scale interval
 * lists, swing in ticks, and pitch extremes. Most lookups fall back to entry 0 for an index out of
 * range.
 */
#include "PatternTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace grol
{

float clampAmount (float x) noexcept
{
    // NaN fails the test and becomes 0.
    return x > 0.0f ? std::min (x, 1.0f) : 0.0f;
}

GeneratorParams clampParams (GeneratorParams p) noexcept
{
    // The unsigned cast turns negative values into huge ones, so one comparison rejects both ends
    // of the range.
    if ((uint32_t) p.genre >= (uint32_t) numGenres)
        p.genre = 0;
    p.density = clampAmount (p.density);
    p.key = pitchClassOf (p.key);
    if ((uint32_t) p.scale >= (uint32_t) numScales)
        p.scale = 0;
    p.range = std::clamp (p.range, 1, 3);
    p.slide = clampAmount (p.slide);
    // Only 1, 2 or 4 bars are accepted; any other value becomes 2.
    if (p.bars != 1 && p.bars != 2 && p.bars != 4)
        p.bars = 2;
    p.swing = clampAmount (p.swing);
    p.length = clampAmount (p.length);
    p.baseNote = std::clamp (p.baseNote, 0, 96);
    // A seed of 0 becomes 1, so both seeds give the same pattern.
    if (p.seed == 0)
        p.seed = 1;
    return p;
}

namespace
{
const char* const genreNames[numGenres] = { "TECH HOUSE",   "LATIN TECH HOUSE",   "MIN DEEP TECH",
                                            "MINIMAL BASS", "FUNK / DISCO HOUSE", "UK GARAGE" };
const char* const genreKeys[numGenres] = { "techhouse",   "latin",     "minimaldeeptech",
                                           "minimalbass", "funkdisco", "ukgarage" };
const char* const scaleNames[numScales] = { "MINOR", "PHRYGIAN", "DORIAN", "HARM MINOR", "PENTATONIC", "MAJOR" };
} // namespace

const char* const noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

const char* genreDisplayName (int32_t index) noexcept
{
    // The range starts at 1 because index 0 and every invalid index give the same entry.
    return (index >= 1 && index < numGenres) ? genreNames[index] : genreNames[0];
}

const char* genreKey (int32_t index) noexcept
{
    return (index >= 1 && index < numGenres) ? genreKeys[index] : genreKeys[0];
}

int32_t genreFromKey (const char* key) noexcept
{
    if (key == nullptr)
        return 0;
    // The match is exact and case-sensitive, and an unknown key gives 0.
    for (int32_t i = 1; i < numGenres; ++i)
        if (std::strcmp (key, genreKeys[i]) == 0)
            return i;
    return 0;
}

const char* scaleName (int32_t index) noexcept
{
    return (index >= 0 && index < numScales) ? scaleNames[index] : scaleNames[0];
}

const std::vector<int32_t>& scaleIntervals (int32_t index)
{
    // Built once, thread-safely, on first use; read-only afterwards.
    static const std::vector<int32_t> lists[numScales] = {
        { 0, 2, 3, 5, 7, 8, 10 }, { 0, 1, 3, 5, 7, 8, 10 }, { 0, 2, 3, 5, 7, 9, 10 },
        { 0, 2, 3, 5, 7, 8, 11 }, { 0, 3, 5, 7, 10 },       { 0, 2, 4, 5, 7, 9, 11 },
    };
    return (index >= 0 && index < numScales) ? lists[index] : lists[0];
}

const char* noteName (int32_t pitchClass) noexcept
{
    return (pitchClass >= 0 && pitchClass < 12) ? noteNames[pitchClass] : noteNames[0];
}

int32_t swingTicks (float swing) noexcept
{
    // For example, swing 0.5 gives 80 ticks and 1 gives 160, which is maxSwingTicks.
    return (int32_t) std::lround ((double) clampAmount (swing) * 160.0);
}

namespace
{
bool pitchLess (const PatternNote& a, const PatternNote& b) noexcept
{
    return a.pitch < b.pitch;
}
} // namespace

int32_t highestPitch (const std::vector<PatternNote>& notes) noexcept
{
    // An empty list gives 48 here and 36 below.
    return notes.empty() ? 48 : std::max_element (notes.begin(), notes.end(), pitchLess)->pitch;
}

int32_t lowestPitch (const std::vector<PatternNote>& notes) noexcept
{
    return notes.empty() ? 36 : std::min_element (notes.begin(), notes.end(), pitchLess)->pitch;
}

} // namespace grol
