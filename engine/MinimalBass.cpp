/*
 * Builds a MINIMAL bassline that sits mostly on the root. It draws a small pitch pool from
 * scale-derived candidates plus the semitone above the root. It starts a rhythm from an even grid,
 * then thins or fills it toward a density-driven note count. Bar pitches are walked, then
 * corrected so each pool value is heard and at least half the notes are roots. Bar B gets its own
 * rhythm, copies bar A or re-walks A's pitches, and bar C may vary B when there are at least four
 * bars. All draws come from one generator seeded by the pattern seed, so reordering any draw
 * changes everything after it, and lengths are set last from the gap to the next note.
 */
#include "MinimalBass.h"

#include "PatternPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace grol
{

namespace
{
// Per-step fill weights for buildMinimalRhythm; step 14 (1.0) and step 6 (0.99) are highest, and
// most odd steps are low.
constexpr float minimalStepWeights[16] = { 0.83f, 0.2f,  0.87f, 0.19f, 0.68f, 0.23f, 0.99f, 0.2f,
                                           0.54f, 0.26f, 0.73f, 0.34f, 0.78f, 0.53f, 1.0f,  0.39f };

// How readily the line moves to a pool value, by its distance from the root.
float minimalMoveWeight (int32_t distance) noexcept
{
    // Keyed by absolute distance from the root, so -2 and 2 share 0.62 and the octave gets 0.3.
    switch (distance)
    {
        case 1: return 1.0f;
        case 2: return 0.62f;
        case 3: return 0.24f;
        case 4: return 0.1f;
        case 5: return 0.06f;
        case 6: return 0.13f;
        case 7: return 0.09f;
        case 12: return 0.3f;
        default: return 0.1f;
    }
}

// Among the root notes whose step is on the chosen side of 11, the one with the highest draw (the
// first on a tie); -1 when there is none.
int pickRootNote (PatternRandom& rng, const std::vector<StepPitch>& bar, bool late)
{
    // A draw is taken for every matching root note, so the number of draws used depends on the
    // bar.
    int best = -1;
    float bestDraw = 0.0f;
    for (size_t i = 0; i < bar.size(); ++i)
    {
        if (bar[i].offset != 0 || (bar[i].step >= 11) != late)
            continue;
        const float f = rng.nextFloat();
        if (best < 0 || f > bestDraw)
        {
            best = (int) i;
            bestDraw = f;
        }
    }
    return best;
}
} // namespace

// Only these offsets can enter the pool. The root returns 0 and is never a candidate, and a scale
// degree of 8 to 11 can enter only in its octave-down form, -4 to -1.
float minimalPoolWeight (int32_t offset) noexcept
{
    switch (offset)
    {
        case -4: return 0.11f;
        case -3: return 0.11f;
        case -2: return 0.56f;
        case -1: return 0.11f;
        case 1: return 1.6f;
        case 3: return 0.56f;
        case 4: return 0.11f;
        case 5: return 0.1f;
        case 6: return 0.22f;
        case 7: return 0.11f;
        case 12: return 0.11f;
        default: return 0.0f;
    }
}

int32_t minimalPoolSize (PatternRandom& rng, float density)
{
    const float u = rng.nextFloat();
    // Mostly random with a slight push from density: u 0.5 with density 0.5 gives 0.44 + 0.06 =
    // 0.5, a pool of 2. The upper clamp keeps x inside the last band.
    const float x = std::clamp (0.88f * u + 0.12f * clampAmount (density), 0.0f, 0.999f);
    if (x < 0.26f)
        return 1;
    if (x < 0.52f)
        return 2;
    if (x < 0.63f)
        return 3;
    if (x < 0.89f)
        return 4;
    if (x < 0.95f)
        return 5;
    return 6;
}

int32_t minimalNoteCount (PatternRandom& rng, float density)
{
    const auto base = (int32_t) std::lroundf (clampAmount (density) * 8.0f);
    // Density 0.5 gives 4 + (0 or 1) + 3, so 7 or 8 notes; full density reaches 11 or 12.
    return std::clamp (base + (int32_t) rng.nextBelow (2) + 3, 2, 16);
}

std::vector<int32_t> buildMinimalPitchPool (PatternRandom& rng, const std::vector<int32_t>& intervals, float density)
{
    std::vector<int32_t> candidates;
    for (auto q : intervals)
        if (q != 0 && minimalPoolWeight (q) > 0.0f)
            candidates.push_back (q);
    for (auto q : intervals)
        if (q != 0 && minimalPoolWeight (q - 12) > 0.0f)
            candidates.push_back (q - 12);
    // The semitone above the root is always a candidate; if the scale has it, the first loop
    // already added it.
    if (! contains (intervals, 1))
        candidates.push_back (1);
    std::sort (candidates.begin(), candidates.end());
    candidates.erase (std::unique (candidates.begin(), candidates.end()), candidates.end());

    const auto target = (size_t) minimalPoolSize (rng, density);

    std::vector<int32_t> pool { 0 };
    pool.reserve (target);
    // untaken keeps pool values distinct, and because it reads pool live, it sees each value as
    // soon as it is added.
    const auto untaken = [&] (int i) { return ! contains (pool, candidates[(size_t) i]); };
    const auto weightOf = [&] (int i) { return minimalPoolWeight (candidates[(size_t) i]); };
    for (int pass = 0; pass < 30 && pool.size() < target; ++pass)
    {
        const int pick = weightedPickAmong (rng, (int) candidates.size(), weightOf, untaken);
        if (pick == pickNoWeight)
            break;
        if (pick == pickRanOut)
            continue;
        // A tiny pool keeps its one companion close to the root.
        const int32_t c = candidates[(size_t) pick];
        const bool wide = c == 5 || c == 6 || c == 7;
        // With a target of 2 or less, 5, 6 and 7 are refused as the root's only companion, and the
        // refused pick still uses up a pass; a target of 1 never enters the loop and leaves the
        // root alone.
        if (! (wide && pool.size() == 1 && target <= 2))
            pool.push_back (c);
    }
    return pool;
}

std::vector<int32_t> buildMinimalRhythm (PatternRandom& rng, int32_t wanted)
{
    int32_t spacing = 1;
    int32_t first = 0;
    const float d = rng.nextFloat();
    // Grid choice: 68% every second step (10% of those starting on step 1), 18% every fourth step
    // (75% starting on step 2, giving 2, 6, 10, 14), 6% every third step from 0, and the remaining
    // 8% every step.
    if (d < 0.68f)
    {
        spacing = 2;
        first = rng.chance (0.1f) ? 1 : 0;
    }
    else if (d < 0.86f)
    {
        spacing = 4;
        first = rng.chance (0.75f) ? 2 : 0;
    }
    else if (d < 0.92f)
    {
        spacing = 3;
    }

    std::vector<int32_t> rhythm;
    rhythm.reserve (16);
    for (int32_t s = first; s < 16; s += spacing)
        rhythm.push_back (s);

    // 8% of grids are returned as they are, whatever the wanted count.
    if (rng.nextFloat() < 0.08f)
        return rhythm;

    // Thinning never opens a hole wider than six steps and never removes the last step.
    for (int attempt = 0; attempt < 32; ++attempt)
    {
        const auto count = (int32_t) rhythm.size();
        if (! (count > wanted && count > 2))
            break;
        // k is 1..count-1, so the first step is never removed either. A step is dropped only when
        // its neighbours are at most six apart: in 0, 2, 4, removing 2 leaves a gap of 4.
        const auto k = (int32_t) rng.nextBelow ((uint32_t) (count - 1)) + 1;
        if (k != count - 1 && rhythm[(size_t) k + 1] - rhythm[(size_t) k - 1] <= 6)
            rhythm.erase (rhythm.begin() + k);
    }

    // Filling favours steps just before a note and the end of the bar.
    for (int round = 0; round < 48 && (int32_t) rhythm.size() < wanted; ++round)
    {
        int32_t bestStep = -1;
        float bestScore = 0.0f;
        for (int32_t j = 0; j < 16; ++j)
        {
            if (contains (rhythm, j))
                continue;
            const float u = rng.nextFloat();
            const float lead = contains (rhythm, j + 1) ? 2.4f : 1.0f;
            // Example: step 13 with step 14 present scores u × 2.4 × 0.53 × 1.8; the highest score
            // of the round is added.
            const float score = u * (lead * minimalStepWeights[j]) * (j >= 11 ? 1.8f : 1.0f);
            if (bestStep < 0 || score > bestScore)
            {
                bestStep = j;
                bestScore = score;
            }
        }
        if (bestStep < 0)
            break;
        rhythm.push_back (bestStep);
        std::sort (rhythm.begin(), rhythm.end());
    }

    std::sort (rhythm.begin(), rhythm.end());
    rhythm.erase (std::unique (rhythm.begin(), rhythm.end()), rhythm.end());
    return rhythm;
}

int32_t pickMinimalPitch (PatternRandom& rng, const std::vector<int32_t>& pool, int32_t step, int32_t previous)
{
    // A pool holding only the root makes every note the root.
    if (pool.size() < 2)
        return 0;

    if (previous != 0)
    {
        const float f = rng.nextFloat();
        // After a non-root note: 44% repeat it, 38% return to the root, and the remaining 18% move
        // on.
        if (f < 0.44f)
            return previous;
        if (f < 0.82f)
            return 0;
    }
    else
    {
        // From the root, a move happens with chance 0.165 before step 11 and 0.525 from step 11
        // on; the 0.85 cap never binds for these values.
        const float p = std::min ((step < 11 ? 0.55f : 1.75f) * 0.3f, 0.85f);
        if (! rng.chance (p))
            return 0;
    }

    // Every pool value but the first (the root), never the previous one.
    std::vector<float> weights;
    weights.reserve (pool.size() - 1);
    for (size_t i = 1; i < pool.size(); ++i)
    {
        const int32_t c = pool[i];
        weights.push_back (
            c == previous ? 0.0f : minimalMoveWeight (std::abs (c)) / ((float) std::abs (c - previous) * 0.55f + 1.0f));
    }
    const int pick = weightedPick (rng, weights);
    // pick indexes weights, which skip pool[0], hence the +1; when no pick is made the note falls
    // back on the root.
    return pick < 0 ? 0 : pool[(size_t) pick + 1];
}

std::vector<StepPitch> buildMinimalBar (PatternRandom& rng, const std::vector<int32_t>& rhythm,
                                        const std::vector<int32_t>& pool)
{
    std::vector<StepPitch> bar;
    bar.reserve (rhythm.size());
    int32_t previous = 0;
    for (auto s : rhythm)
    {
        previous = pickMinimalPitch (rng, pool, s, previous);
        bar.push_back ({ s, previous });
    }

    // Every pool value gets heard: a root note, late in the bar if possible, takes a missing one.
    if (! bar.empty())
    {
        for (size_t i = 1; i < pool.size(); ++i)
        {
            const int32_t value = pool[i];
            const bool present =
                std::any_of (bar.begin(), bar.end(), [value] (const StepPitch& n) { return n.offset == value; });
            if (present)
                continue;
            // A missing value replaces a root note from step 11 on if there is one, else an
            // earlier root note; with no root notes the value stays missing.
            int chosen = pickRootNote (rng, bar, true);
            if (chosen < 0)
                chosen = pickRootNote (rng, bar, false);
            if (chosen >= 0)
                bar[(size_t) chosen].offset = value;
        }
    }

    // At least half of the notes sit on the root; the latest others go back to it first.
    for (int i = 0; i < 32; ++i)
    {
        // This pass runs after the one above and resets the latest non-root note first, so a value
        // just placed late may go back to the root. Offsets 0, 1, 3, 1 hold one root in four, so
        // the last 1 is reset, giving two in four.
        const auto roots = std::count_if (bar.begin(), bar.end(), [] (const StepPitch& n) { return n.offset == 0; });
        if (2 * (size_t) roots >= bar.size())
            break;
        StepPitch* latest = nullptr;
        for (auto& n : bar)
            if (n.offset != 0 && (latest == nullptr || n.step > latest->step))
                latest = &n;
        if (latest == nullptr)
            break;
        latest->offset = 0;
    }
    return bar;
}

std::vector<StepPitch> varyMinimalBar (PatternRandom& rng, const std::vector<StepPitch>& bar,
                                       const std::vector<int32_t>& pool)
{
    auto result = bar;
    if (pool.size() < 2)
        return result;
    int32_t previous = 0;
    for (auto& n : result)
    {
        // Each note keeps its step; 90% get a pitch walked from the previous note's final pitch,
        // which also counts notes left unchanged.
        if (rng.nextFloat() < 0.9f)
            n.offset = pickMinimalPitch (rng, pool, n.step, previous);
        previous = n.offset;
    }
    return result;
}

Bassline generateMinimalBass (const GeneratorParams& p)
{
    PatternRandom rng ((uint32_t) p.seed);
    const auto& intervals = scaleIntervals (p.scale);

    const auto pool = buildMinimalPitchPool (rng, intervals, p.density);

    // This draw comes before rhythm A, and rhythm B's draws come before any bar's pitches, so
    // moving it changes every later value.
    const bool ownRhythmB = rng.nextFloat() < 0.35f;
    const auto rhythmA = buildMinimalRhythm (rng, minimalNoteCount (rng, p.density));
    std::vector<int32_t> rhythmB;
    if (ownRhythmB)
        rhythmB = buildMinimalRhythm (rng, minimalNoteCount (rng, p.density));

    const auto barA = buildMinimalBar (rng, rhythmA, pool);
    std::vector<StepPitch> barB;
    if (ownRhythmB)
        barB = buildMinimalBar (rng, rhythmB, pool);
    else if (rng.nextFloat() < 0.28f)
        barB = barA;
    else
        barB = varyMinimalBar (rng, barA, pool);

    auto barC = barB;
    // Bar C varies B only when there are at least four bars, and then only 16% of the time.
    if (p.bars >= 4 && rng.nextFloat() < 0.16f)
        barC = varyMinimalBar (rng, barB, pool);

    auto result = makeBassline (p.bars, p.seed);

    const int32_t w = swingTicks (p.swing);
    const auto barOf = [&](int32_t b) -> const auto&
    {
        return barOfPhrase (b, barA, barB, barC);
    };
    appendBarNotes (result, p.baseNote + p.key, w, barOf, [&] (PatternNote& n, const StepPitch& sp) {
        // Odd steps keep a plain velocity without a draw.
        n.velocity = 100;
        if (sp.step % 2 == 0)
        {
            const float v = rng.nextFloat();
            // Even-step draws give 116 at 19%, 92 at 7%, 84 at 7%, and 100 otherwise.
            n.velocity = v < 0.19f ? 116 : (v < 0.26f ? 92 : (v < 0.33f ? 84 : 100));
        }
        // A placeholder only; the pass after sorting sets every length.
        n.length = 480;
    });

    auto& notes = result.notes;
    sortByTick (notes);

    // One or two steps long, and always ending before the next note starts.
    const float longChance = std::min (0.9f * p.length + 0.45f, 1.0f);
    for (size_t j = 0; j < notes.size(); ++j)
    {
        // The last note measures its gap to the end of the pattern.
        const int32_t next = j + 1 < notes.size() ? notes[j + 1].tick : result.lengthTicks;
        const int32_t gap = next - notes[j].tick;
        const int32_t base = (gap >= 480 && rng.chance (longChance)) ? 480 : 240;
        // A 300-tick gap gives min(299, 240) = 240; two notes on one tick give a gap of 0 and a
        // length of 1.
        notes[j].length = std::max (std::min (gap - 1, base), 1);
    }

    finishPattern (result, rng, p.slide, w);
    return result;
}

} // namespace grol
