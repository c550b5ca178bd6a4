/*
 * Builds a funk and disco bassline from the generator parameters, every choice drawn from one
 * PatternRandom seeded with p.seed, so a seed gives the same pattern only while the order of draws
 * stays as it is. generateFunkDisco draws a pool of pitch offsets, one or two 16-step rhythms and
 * bars A and B pitched from that pool, with last pitch carried from A into B. It may also draw a
 * variant bar C, then turns the bars into notes with drawn lengths and velocities. The notes are
 * sorted by tick, some gaps are filled or cut short, and the pattern is finished.
 */
#include "FunkDisco.h"

#include "PatternPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace grol
{

namespace
{
constexpr float funkRhythmWeights[16] = { 0.9f,  0.19f, 0.58f, 0.31f, 0.77f, 0.23f, 0.71f, 0.58f,
                                          0.66f, 0.43f, 0.77f, 0.36f, 0.66f, 0.14f, 1.0f,  0.31f };
constexpr float funkPitchTargets[16] = { 2.9f, 8.7f, 7.0f, 3.9f, 6.1f, 3.5f, 7.9f, 5.7f,
                                         3.4f, 5.7f, 4.1f, 6.2f, 5.7f, 1.7f, 6.6f, 7.8f };
constexpr float funkLengthFactors[16] = { 2.14f, 1.55f, 1.63f, 1.41f, 1.99f, 1.33f, 1.46f, 1.4f,
                                          1.74f, 1.44f, 1.84f, 1.9f,  1.92f, 1.43f, 1.58f, 0.87f };
// By the size of a pitch move in semitones; 16 and more share the last entry.
constexpr float funkMoveWeights[17] = { 0.19f, 0.12f, 0.13f, 0.14f, 0.04f, 0.11f, 0.03f, 0.1f, 0.04f,
                                        0.02f, 0.04f, 0.01f, 0.17f, 0.01f, 0.03f, 0.02f, 0.01f };

// Wraps any step, negatives included, into 0..15: -1 gives ((-1 % 16) + 16) % 16 = 15, and 17
// gives 1.
int32_t stepIndex (int32_t step) noexcept
{
    return ((step % 16) + 16) % 16;
}

// A view of weights for weightedPick, so a pick over a short pool needs no allocation.
struct WeightView
{
    const float* data;
    size_t count;
    const float* begin() const noexcept { return data; }
    const float* end() const noexcept { return data + count; }
    size_t size() const noexcept { return count; }
    float operator[] (size_t i) const noexcept { return data[i]; }
};
} // namespace

// Offsets 0, 12, 17 and 19 get their own weights; every other offset takes the table entry for its
// pitchClassOf.
float funkPoolWeight (int32_t offset) noexcept
{
    static constexpr float byPitchClass[12] = { 0.3f,  0.32f, 0.41f, 0.73f, 0.05f, 1.0f,
                                                0.14f, 0.82f, 0.59f, 0.09f, 0.27f, 0.05f };
    switch (offset)
    {
        case 0: return 1.0f;
        case 12: return 0.95f;
        case 17: return 0.35f;
        case 19: return 0.25f;
        default: return byPitchClass[pitchClassOf (offset)];
    }
}

// Out-of-range lengths clamp to the ends (10 gives 3.0, 0 gives 0.5), and 1.25, equally far from
// 1.0 and 1.5, gives 1.0.
float snapFunkLength (float steps) noexcept
{
    static constexpr float values[] = { 0.5f, 0.75f, 1.0f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f };
    float best = values[0];
    float bestDistance = std::fabs (steps - values[0]);
    for (float v : values)
    {
        // Strictly nearer only, so a tie keeps the smaller value found first.
        const float distance = std::fabs (steps - v);
        if (distance < bestDistance)
        {
            best = v;
            bestDistance = distance;
        }
    }
    return best;
}

// The pool always starts with 0 and 12, so those two candidates begin marked taken. The others are
// the nonzero scale intervals raised by 0 to r-1 octaves. The result is sorted, so its front is 0.
std::vector<int32_t> buildFunkPitchPool (PatternRandom& rng, const std::vector<int32_t>& intervals, float density,
                                         int32_t range)
{
    const float a = clampAmount (density);
    const int32_t r = std::clamp (range, 1, 3);

    std::vector<int32_t> base { 0 };
    for (auto q : intervals)
        if (q != 0)
            base.push_back (q);

    // A flag per candidate tracks whether the pool already holds its offset.
    struct Candidate
    {
        int32_t offset;
        float weight;
        bool taken;
    };
    std::vector<Candidate> candidates;
    candidates.reserve (base.size() * (size_t) r);
    for (int32_t octave = 0; octave < r; ++octave)
        for (auto q : base)
        {
            const int32_t c = q + 12 * octave;
            candidates.push_back ({ c, funkPoolWeight (c), c == 0 || c == 12 });
        }

    // Between 5 and 9 entries: with a = 0.5, lroundf(2.5) = 3, giving 8 or 9. The pool can end up
    // smaller when the untaken candidates run out or the 60 passes end.
    const auto target = (size_t) std::min ((int32_t) std::lroundf (a * 5.0f) + (int32_t) rng.nextBelow (2) + 5, 9);

    std::vector<int32_t> pool { 0, 12 };
    pool.reserve (target);
    const auto untaken = [&] (int i) { return ! candidates[(size_t) i].taken; };
    const auto weightOf = [&] (int i) { return candidates[(size_t) i].weight; };
    for (int pass = 0; pass < 60 && pool.size() < target; ++pass)
    {
        const int pick = weightedPickAmong (rng, (int) candidates.size(), weightOf, untaken);
        if (pick == pickNoWeight)
            break;
        if (pick == pickRanOut)
            continue;
        const int32_t added = candidates[(size_t) pick].offset;
        pool.push_back (added);
        // Every candidate with the picked offset is marked, since two intervals in different
        // octaves can meet on one offset, which keeps duplicates out of the pool.
        for (auto& other : candidates)
            other.taken = other.taken || other.offset == added;
    }

    std::sort (pool.begin(), pool.end());
    return pool;
}

// Returns ascending steps within 0..15. Density shifts the gap weights: at a = 1, gap 1 weighs
// 0.39 and gap 3 weighs 0.154, while at a = 0 they weigh 0.07 and 0.352.
std::vector<int32_t> buildFunkRhythm (PatternRandom& rng, float density)
{
    const float a = clampAmount (density);
    const float w1 = (1.6f * a + 0.35f) * 0.2f;
    const float w2 = 0.5f;
    const float w3 = (1.6f - 0.9f * a) * 0.22f;
    const float w4 = (1.9f - 1.4f * a) * 0.06f;
    const float w5 = 0.01f;

    // The first note is on step 0 in 74 percent of draws, otherwise on step 2 or 4.
    const int32_t first = rng.nextFloat() < 0.74f ? 0 : 2 * (int32_t) rng.nextBelow (2) + 2;
    std::vector<int32_t> rhythm { first };
    rhythm.reserve (16);

    if (rng.nextFloat() < 0.12f)
    {
        const int32_t spacing = rng.chance (0.7f) ? 2 : (rng.chance (0.5f) ? 3 : 4);
        // Evenly spaced bars: a first step of 2 with spacing 3 gives 2, 5, 8, 11, 14.
        for (int32_t s = first + spacing; s <= 15; s += spacing)
            rhythm.push_back (s);
        return rhythm;
    }

    const float gapWeights[4] = { w1, w2, w3, w4 };
    const float sum = w1 + w2 + w3 + w4 + w5;
    int32_t current = first;
    // Each gap is at least 1 step, so the walk passes step 15 long before 24 rounds.
    for (int i = 0; i < 24; ++i)
    {
        // The sum includes the weight of gap 5, which the walk never subtracts: 5 is what remains.
        const int walked = walkWeights (rng.nextFloat() * sum, 4, [&] (int g) { return gapWeights[g]; });
        // A negative result means the draw fell into the part of the sum left for w5.
        int32_t gap = walked < 0 ? 5 : walked + 1;
        // Gaps that land on a weak step are sometimes stretched past it.
        if (current + gap < 16 && funkRhythmWeights[current + gap] < 0.3f && rng.nextFloat() < 0.55f)
            ++gap;
        current += gap;
        if (current >= 16)
            break;
        rhythm.push_back (current);
    }
    return rhythm;
}

int32_t pickFunkPitch (PatternRandom& rng, const std::vector<int32_t>& pool, int32_t previous, int32_t step,
                       int32_t direction)
{
    const float target = funkPitchTargets[stepIndex (step)];
    // Pools hold at most 9 values; a longer one falls back to the heap.
    float local[16];
    std::vector<float> heap;
    float* weights = local;
    if (pool.size() > 16)
    {
        heap.resize (pool.size());
        weights = heap.data();
    }
    for (size_t i = 0; i < pool.size(); ++i)
    {
        const int32_t e = pool[i];
        const float distance = (float) e - target;
        const float closeness = std::exp (-(distance * distance) / 20.0f);
        const int32_t m = e - previous;
        const int32_t size = std::min (std::abs (m), 16);
        float w = funkMoveWeights[size] * closeness;
        if (m == 12 || m == -12)
            w *= 4.6f;
        if (e == 0)
            w *= 2.1f;
        const bool keepsDirection = (m > 0 && direction > 0) || (m < 0 && direction < 0);
        if (direction != 0 && m != 12 && m != -12 && m != 0 && keepsDirection && std::abs (m) <= 4)
            w *= 8.0f;
        weights[i] = w;
    }
    const int pick = weightedPick (rng, WeightView { weights, pool.size() });
    // Nothing could be picked: the first pool entry is used, or 0 for an empty pool.
    if (pick < 0)
        return pool.empty() ? 0 : pool.front();
    return pool[(size_t) pick];
}

// lastPitch is read and updated, so the next bar continues from this one's last note. The
// direction restarts at 0 for each bar.
std::vector<StepPitch> buildFunkBar (PatternRandom& rng, const std::vector<int32_t>& rhythm,
                                     const std::vector<int32_t>& pool, int32_t& lastPitch)
{
    std::vector<StepPitch> bar;
    bar.reserve (rhythm.size());
    int32_t direction = 0;
    for (size_t i = 0; i < rhythm.size(); ++i)
    {
        const int32_t s = rhythm[i];
        int32_t pitch = 0;
        // A note on step 0 takes the pool's front, offset 0 after sorting, in 62 percent of draws.
        if (i == 0 && s == 0 && rng.nextFloat() < 0.62f)
            pitch = pool.empty() ? 0 : pool.front();
        else
            pitch = pickFunkPitch (rng, pool, lastPitch, s, direction);

        if (pitch != lastPitch)
            direction = pitch > lastPitch ? 1 : -1;
        lastPitch = pitch;
        bar.push_back ({ s, pitch });
    }
    return bar;
}

Bassline generateFunkDisco (const GeneratorParams& p)
{
    PatternRandom rng ((uint32_t) p.seed);
    const auto& intervals = scaleIntervals (p.scale);

    const auto pool = buildFunkPitchPool (rng, intervals, p.density, p.range);

    // This draw comes before rhythm A, so moving it changes every later draw for the seed.
    const bool ownRhythmB = rng.nextFloat() < 0.55f;
    const auto rhythmA = buildFunkRhythm (rng, p.density);
    const auto rhythmB = ownRhythmB ? buildFunkRhythm (rng, p.density) : rhythmA;

    int32_t lastPitch = 0;
    const auto barA = buildFunkBar (rng, rhythmA, pool, lastPitch);
    const auto barB = buildFunkBar (rng, rhythmB, pool, lastPitch);

    auto barC = barB;
    // Only for four bars or more: 31 percent of the time, each note of B is re-picked with 42
    // percent odds and no direction, walking from B's first pitch.
    if (p.bars >= 4 && rng.nextFloat() < 0.31f)
    {
        barC.clear();
        int32_t prev = barB.empty() ? 0 : barB.front().offset;
        for (const auto& note : barB)
        {
            if (rng.nextFloat() < 0.42f)
                prev = pickFunkPitch (rng, pool, prev, note.step, 0);
            else
                prev = note.offset;
            barC.push_back ({ note.step, prev });
        }
    }

    auto result = makeBassline (p.bars, p.seed);

    const int32_t w = swingTicks (p.swing);
    const float gate = p.length * 0.7f + 0.8f;
    const auto barOf = [&](int32_t b) -> const auto&
    {
        return barOfPhrase (b, barA, barB, barC);
    };
    appendBarNotes (result, p.baseNote + p.key, w, barOf, [&] (PatternNote& n, const StepPitch& sp) {
        // The length draw comes before the velocity draw.
        const float u = rng.nextFloat();
        const float factor = gate * funkLengthFactors[stepIndex (sp.step)];
        // Worked case with gate 0.8 at step 0 and u = 0.5: factor 1.712 snaps to 1.75, which gives
        // 420 ticks. No note is shorter than 120 ticks.
        const float steps = snapFunkLength (((u - 0.5f) * 0.95f + 1.0f) * factor);
        n.length = std::max ((int32_t) std::lroundf (steps * 240.0f), 120);
        const float v = rng.nextFloat();
        // Velocity bands: below 0.23 gives 118, below 0.37 gives 86, below 0.45 gives 110, and the
        // remaining 55 percent give 100.
        n.velocity = v < 0.23f ? 118 : (v < 0.37f ? 86 : (v < 0.45f ? 110 : 100));
    });

    auto& notes = result.notes;
    // Both gap passes below compare neighbours, so they need tick order.
    sortByTick (notes);

    // Long gaps are sometimes filled, up to three steps.
    for (size_t j = 0; j + 1 < notes.size(); ++j)
    {
        const int32_t d = notes[j + 1].tick - notes[j].tick;
        // For gaps of 720 ticks or more: a gap of 960 gives min(3.2, 3) = 3.0, so the note grows
        // to at least 720 ticks. A note is never shortened here.
        if (d >= 720 && rng.nextFloat() < 0.55f)
        {
            const float fill = snapFunkLength (std::min ((float) d / 240.0f - 0.8f, 3.0f));
            notes[j].length = std::max (notes[j].length, (int32_t) std::lroundf (fill * 240.0f));
        }
    }

    // Short gaps are sometimes played staccato.
    for (size_t j = 0; j + 1 < notes.size(); ++j)
    {
        const int32_t d = notes[j + 1].tick - notes[j].tick;
        // For gaps of one step or less, the length becomes 120 or 180 ticks, and this can also
        // shorten a note the fill pass lengthened.
        if (d <= 240 && rng.nextFloat() < 0.55f)
            notes[j].length = rng.nextFloat() < 0.55f ? 120 : 180;
    }

    trimToNextNote (notes, 0);
    finishPattern (result, rng, p.slide, w);
    return result;
}

} // namespace grol
