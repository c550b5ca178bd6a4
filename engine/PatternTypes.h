#pragma once

#include <algorithm>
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
    return a.tick == b.tick && a.length == b.length && a.pitch == b.pitch && a.velocity == b.velocity
        && a.slide == b.slide;
}
inline bool operator!= (const PatternNote& a, const PatternNote& b) noexcept
{
    return ! (a == b);
}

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
inline int32_t pitchClassOf (int32_t x) noexcept
{
    return ((x % 12) + 12) % 12;
}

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

// The walks below share one rule: subtract the weights of the entries that `eligible` admits from
// a remainder in list order and stop at the first entry at which it is at most 0. They differ in
// whether the draw is scaled by the sum, whether it is made when the sum is not above 0, and what a
// walk that runs out gives; each caller states which rule it follows.
struct AnyEntry
{
    bool operator() (int) const noexcept { return true; }
};

// The float sum of the admitted weights, accumulated in list order from 0.
template <typename WeightOf, typename Eligible = AnyEntry>
float sumWeights (int count, WeightOf&& weightOf, Eligible&& eligible = AnyEntry {})
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        if (eligible (i))
            sum += weightOf (i);
    return sum;
}

// The index of the first admitted entry at which `remainder` minus the weights so far is at most
// 0, or -1 when the walk runs out first.
template <typename WeightOf, typename Eligible = AnyEntry>
int walkWeights (float remainder, int count, WeightOf&& weightOf, Eligible&& eligible = AnyEntry {})
{
    for (int i = 0; i < count; ++i)
    {
        if (! eligible (i))
            continue;
        remainder -= weightOf (i);
        if (remainder <= 0.0f)
            return i;
    }
    return -1;
}

// A weighted pick: one nextFloat draw times the float sum, then subtract the weights in order until
// the remainder is at most 0 (the last entry when none does). Returns -1 and draws nothing when the
// sum is not above 0.
template <typename Weights>
int weightedPick (PatternRandom& rng, const Weights& weights)
{
    const int n = (int) weights.size();
    const auto weightOf = [&weights] (int i) { return (float) weights[(size_t) i]; };
    const float sum = sumWeights (n, weightOf);
    if (! (sum > 0.0f))
        return -1;
    const int i = walkWeights (rng.nextFloat() * sum, n, weightOf);
    return i < 0 ? n - 1 : i;
}

// Results of weightedPickAmong when nothing is picked.
constexpr int pickNoWeight = -1; // the admitted weights do not sum above 0: no draw was made
constexpr int pickRanOut = -2;   // the walk ran out without reaching 0 after its one draw

// A weighted pick among the entries `eligible` admits (typically the candidates not yet taken): one
// nextFloat draw times their float sum, then their weights subtracted in order. Unlike weightedPick,
// a walk that runs out without reaching 0 picks nothing.
template <typename WeightOf, typename Eligible>
int weightedPickAmong (PatternRandom& rng, int count, WeightOf&& weightOf, Eligible&& eligible)
{
    const float sum = sumWeights (count, weightOf, eligible);
    if (! (sum > 0.0f))
        return pickNoWeight;
    const int i = walkWeights (rng.nextFloat() * sum, count, weightOf, eligible);
    return i < 0 ? pickRanOut : i;
}

// A weighted walk that draws whatever the sum: one nextFloat draw times the float sum of all
// weights, then the weights subtracted in order. Returns -1 when the walk runs out (which a sum not
// above 0 always does); the caller supplies its own fallback.
template <typename WeightOf>
int weightedWalk (PatternRandom& rng, int count, WeightOf&& weightOf)
{
    const float sum = sumWeights (count, weightOf);
    return walkWeights (rng.nextFloat() * sum, count, weightOf);
}

// Up to `count` weighted picks without replacement (weightedPick, one draw each), stopping early
// when no pick can be made; returns the candidates in the order they were taken and leaves the
// others, with their weights, in the two lists.
inline std::vector<int32_t> takeWeighted (PatternRandom& rng, std::vector<int32_t>& candidates,
                                          std::vector<float>& weights, int32_t count)
{
    std::vector<int32_t> taken;
    taken.reserve (candidates.size());
    for (int32_t i = 0; i < count; ++i)
    {
        // No candidates left gives no pick (and no draw) too.
        const int pick = weightedPick (rng, weights);
        if (pick < 0)
            break;
        taken.push_back (candidates[(size_t) pick]);
        candidates.erase (candidates.begin() + pick);
        weights.erase (weights.begin() + pick);
    }
    return taken;
}

// takeWeighted over the steps firstStep..15 with their weights from `stepWeight`; the steps taken,
// ascending.
template <typename StepWeight>
std::vector<int32_t> takeWeightedSteps (PatternRandom& rng, int32_t firstStep, int32_t count, StepWeight&& stepWeight)
{
    std::vector<int32_t> candidates;
    std::vector<float> weights;
    candidates.reserve (stepsPerBar);
    weights.reserve (stepsPerBar);
    for (int32_t s = firstStep; s < stepsPerBar; ++s)
    {
        candidates.push_back (s);
        weights.push_back (stepWeight (s));
    }
    auto taken = takeWeighted (rng, candidates, weights, count);
    std::sort (taken.begin(), taken.end());
    return taken;
}

inline bool contains (const std::vector<int32_t>& list, int32_t value) noexcept
{
    return std::find (list.begin(), list.end(), value) != list.end();
}

// A pattern without notes yet: `bars` bars long, carrying the seed that produces it.
inline Bassline makeBassline (int32_t bars, int32_t seed)
{
    Bassline b;
    b.bars = bars;
    b.lengthTicks = bars * ticksPerBar;
    b.seed = seed;
    return b;
}

// The bar that output bar b plays in the styles built from bars A, B and C: A on the even bars, B
// on bar 1 and C on bar 3.
inline const std::vector<StepPitch>& barOfPhrase (int32_t b, const std::vector<StepPitch>& barA,
                                                  const std::vector<StepPitch>& barB,
                                                  const std::vector<StepPitch>& barC) noexcept
{
    return b % 2 == 0 ? barA : (b == 1 ? barB : barC);
}

} // namespace grol
