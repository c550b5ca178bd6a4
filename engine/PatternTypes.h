#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The engine's shared vocabulary: input and output records, pattern time, the style, scale and
// note-name tables, and the pattern random-number generator. Plain data and pure functions; safe to
// call from any thread.
namespace grol
{

// Pattern time: 960 ticks per quarter note.
constexpr int ticksPerQuarter = 960;
constexpr int ticksPerStep = 240;
constexpr int stepsPerBar = 16;
constexpr int ticksPerBar = 3840;
constexpr int maxSwingTicks = 160;

constexpr int numGenres = 6;
constexpr int numScales = 6;

struct GeneratorParams
{
    int32_t genre = 0;
    float density = 0.5f;
    int32_t key = 0;
    int32_t scale = 0;
    int32_t range = 2;
    float slide = 0.25f;
    int32_t bars = 2;
    float swing = 0.0f;
    float length = 0.35f;
    int32_t baseNote = 48;
    int32_t seed = 1;
};

// The clamps every generation applies to its input.
float clampAmount (float x) noexcept;
GeneratorParams clampParams (GeneratorParams p) noexcept;

struct PatternNote
{
    int32_t tick = 0;
    int32_t length = 0;
    int32_t pitch = 0;
    int32_t velocity = 0;
    bool slide = false;
};

inline bool operator== (const PatternNote& a, const PatternNote& b) noexcept
{
    return a.tick == b.tick && a.length == b.length && a.pitch == b.pitch
        && a.velocity == b.velocity && a.slide == b.slide;
}
inline bool operator!= (const PatternNote& a, const PatternNote& b) noexcept { return ! (a == b); }

struct Bassline
{
    std::vector<PatternNote> notes;
    int32_t bars = 1;
    int32_t lengthTicks = ticksPerBar;
    int32_t seed = 0;
};

// Scratch bar of the TECH HOUSE and LATIN TECH HOUSE generators: ascending steps with one pitch
// offset each.
struct PatternBar
{
    std::vector<int32_t> steps;
    std::vector<int32_t> offsets;
};

// One note of a bar in the other styles.
struct StepPitch
{
    int32_t step = 0;
    int32_t offset = 0;
};

const char* genreDisplayName (int32_t index) noexcept;
const char* genreKey (int32_t index) noexcept;
int32_t genreFromKey (const char* key) noexcept;

const char* scaleName (int32_t index) noexcept;
const std::vector<int32_t>& scaleIntervals (int32_t index);

extern const char* const noteNames[12];
const char* noteName (int32_t pitchClass) noexcept;

int32_t swingTicks (float swing) noexcept;

int32_t highestPitch (const std::vector<PatternNote>& notes) noexcept;
int32_t lowestPitch (const std::vector<PatternNote>& notes) noexcept;

// ((x rem 12) + 12) rem 12 with a remainder that truncates toward zero.
inline int32_t pitchClassOf (int32_t x) noexcept { return ((x % 12) + 12) % 12; }

// PCG32 (XSH-RR output, 64-bit state) with a fixed stream and our own seeding. Every generation
// seeds its own, so a seed reproduces its pattern everywhere.
struct PatternRandom
{
    static constexpr uint64_t fixedIncrement = 0x14057b7ef767814fULL;
    static constexpr uint64_t multiplier = 0x5851f42d4c957f2dULL;

    uint64_t state = 0;
    uint64_t increment = fixedIncrement;

    PatternRandom() = default;
    explicit PatternRandom (uint32_t s) noexcept { seed (s); }

    void seed (uint32_t s) noexcept
    {
        increment = fixedIncrement;
        state = (uint64_t) s * 0x685f98a2018fade9ULL + 0x34a37c9e094255e5ULL;
    }

    uint32_t next() noexcept
    {
        const uint64_t old = state;
        state = old * multiplier + increment;
        const auto x = (uint32_t) (((old >> 18) ^ old) >> 27);
        const auto rot = (uint32_t) (old >> 59);
        return (x >> rot) | (x << ((32u - rot) & 31u));
    }

    float nextFloat() noexcept { return (float) (next() >> 8) * (1.0f / 16777216.0f); }

    uint32_t nextBelow (uint32_t n) noexcept
    {
        if (n == 0)
            return 0;
        const uint32_t threshold = (0u - n) % n;
        for (;;)
        {
            const uint32_t r = next();
            if (r >= threshold)
                return r % n;
        }
    }

    bool chance (float p) noexcept
    {
        if (p <= 0.0f)
            return false;
        if (p >= 1.0f)
            return true;
        return nextFloat() < p;
    }
};

// A weighted pick: one nextFloat draw times the float sum, then subtract the weights in order until
// the remainder is at most 0 (the last entry when none does). Returns -1 and draws nothing when the
// sum is not above 0.
template <typename Weights>
int weightedPick (PatternRandom& rng, const Weights& weights)
{
    float sum = 0.0f;
    for (float w : weights)
        sum += w;
    if (! (sum > 0.0f))
        return -1;
    float f = rng.nextFloat() * sum;
    const int n = (int) weights.size();
    for (int i = 0; i < n; ++i)
    {
        f -= weights[(size_t) i];
        if (f <= 0.0f)
            return i;
    }
    return n - 1;
}

} // namespace grol
