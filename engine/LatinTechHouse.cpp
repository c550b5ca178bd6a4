/*
 * Builds a LATIN TECH HOUSE bassline from one seeded generator. It draws a small pitch set and
 * picks a half-bar rhythm cell whose note count sits near a density target. A walked first half
 * and an answering second half are joined into the base bar, with the running pitch carried from
 * one half into the next. Later bars mostly replay the base bar and sometimes play a fresh half
 * twice. Notes then get lengths and velocities, are sorted, trimmed and handed to finishPattern.
 */
#include "LatinTechHouse.h"

#include "PatternPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace grol
{

const std::vector<LatinCell>& latinCells()
{
    // Steps lie within a half bar (0..7). pickLatinCell hard-codes the count of 14 and uses index
    // 5 as its fallback, so adding or reordering cells must update both.
    static const std::vector<LatinCell> cells {
        { { 2 }, 3.6f },
        { { 3 }, 3.6f },
        { { 2, 4 }, 0.9f },
        { { 0, 6 }, 16.1f },
        { { 0, 2, 6 }, 8.9f },
        { { 0, 3, 6 }, 41.1f },
        { { 2, 4, 6 }, 4.5f },
        { { 0, 2, 4, 6 }, 3.6f },
        { { 0, 3, 5, 7 }, 7.1f },
        { { 0, 3, 6, 7 }, 1.8f },
        { { 0, 2, 4, 7 }, 1.8f },
        { { 0, 3, 4, 6 }, 1.8f },
        { { 0, 2, 4, 6, 7 }, 1.8f },
        { { 0, 1, 2, 3, 4, 6, 7 }, 3.6f },
    };
    return cells;
}

float latinDegreeWeight (int32_t offset) noexcept
{
    // Indexed by pitch class, so -5 and 7 share a weight; it only decides which scale degrees
    // enter the set.
    static constexpr float weights[12] = {
        0.2f, 0.33f, 0.83f, 0.12f, 0.12f, 1.0f, 0.67f, 1.0f, 0.33f, 0.5f, 0.5f, 0.5f
    };
    return weights[pitchClassOf (offset)];
}

float latinIntervalWeight (int32_t offset) noexcept
{
    // Indexed by the pitch class of the candidate offset itself, not by its distance from the
    // previous pitch; latinPitchWeight applies the distance separately.
    static constexpr float weights[12] = { 0.62f, 0.08f, 0.21f, 0.06f, 0.06f, 0.22f,
                                           0.1f,  0.21f, 0.04f, 0.1f,  0.17f, 0.13f };
    return weights[pitchClassOf (offset)];
}

bool canDropOctave (int32_t degree) noexcept
{
    const int32_t c = pitchClassOf (degree);
    return c == 5 || c == 7 || c == 9 || c == 11;
}

std::vector<int32_t> buildLatinPitchSet (PatternRandom& rng, const std::vector<int32_t>& scale, float density,
                                         int32_t range)
{
    const auto k = (int32_t) rng.nextBelow (3);
    // k is 0..2, so the set aims at 3 to 6 values including the root; for example, density 0.6
    // with k 1 gives 5.
    const size_t target = (size_t) (k + (density > 0.45f ? 1 : 0) + 3);

    std::vector<int32_t> set { 0 };
    set.reserve (target + 1);

    // A scale with too few degrees never reaches the target, so the passes are capped.
    const auto nonRoot = [&scale] (int i) { return scale[(size_t) i] != 0; };
    const auto weightOf = [&scale] (int i) { return latinDegreeWeight (scale[(size_t) i]); };
    for (int pass = 0; pass < 40 && set.size() < target; ++pass)
    {
        const int pick = weightedPickAmong (rng, (int) scale.size(), weightOf, nonRoot);
        if (pick == pickNoWeight)
            break;
        if (pick == pickRanOut)
            continue;

        int32_t n = scale[(size_t) pick];
        // Only pitch classes 5, 7, 9 and 11 may go below the root, each with a 42% chance, so a
        // drawn 7 can become -5.
        if (canDropOctave (n) && rng.nextFloat() < 0.42f)
            n -= 12;

        if (contains (set, n))
            continue;
        const auto [lo, hi] = std::minmax_element (set.begin(), set.end());
        // A candidate is kept only if the set still spans at most an octave: with {0, 7} a dropped
        // -5 spans 12 and is kept, but with {0, 9} it would span 14 and is skipped.
        if (std::max (*hi, n) - std::min (*lo, n) <= 12)
            set.push_back (n);
    }

    if (range >= 2)
    {
        const float h = rng.nextFloat();
        // The octave is added only when nothing sits below the root, so the span stays at 12; it
        // always comes last in the set.
        if (h < 0.18f && *std::min_element (set.begin(), set.end()) >= 0)
            set.push_back (12);
    }
    return set;
}

int32_t latinCellTarget (float density) noexcept
{
    // Clamped so that NaN counts as 0 and the target stays within 1..7.
    const float d = density > 0.0f ? std::min (density, 1.0f) : 0.0f;
    // Density 0.5 gives lround(3) + 1 = 4 notes per half bar.
    return (int32_t) std::lroundf (d * 6.0f) + 1;
}

const LatinCell& pickLatinCell (PatternRandom& rng, int32_t target)
{
    const auto& cells = latinCells();
    constexpr size_t numCells = 14;
    float weights[numCells];
    for (size_t i = 0; i < numCells; ++i)
    {
        const float d = (float) std::abs ((int32_t) cells[i].steps.size() - target);
        // Cells whose size is far from the target are damped by 1.6·d²+1: for target 3, {0, 3, 6}
        // keeps 41.1 while {0, 6} drops to 16.1 / 2.6 ≈ 6.2.
        weights[i] = cells[i].weight / ((d * 1.6f) * d + 1.0f);
    }

    const int pick = weightedWalk (rng, (int) numCells, [&weights] (int i) { return weights[i]; });
    // Rounding left a remainder: fall back on the most common figure.
    return cells[pick >= 0 ? (size_t) pick : 5];
}

namespace
{
float latinPitchWeight (int32_t b, int32_t previous) noexcept
{
    // The weight falls with distance from the previous pitch: 7 after 0 gives 0.21 / 2.12 ≈ 0.099.
    // The root and a repeat are damped further so the line keeps moving.
    float w = latinIntervalWeight (b) / ((float) std::abs (b - previous) * 0.16f + 1.0f);
    if (b == 0)
        w *= 0.6f;
    if (b == previous)
        w *= 0.45f;
    return w;
}
} // namespace

int32_t pickLatinPitch (PatternRandom& rng, const std::vector<int32_t>& pitchSet, int32_t previous)
{
    // The weights are cheap and recomputed bit for bit on the walk, which saves a buffer.
    const int pick = weightedWalk (rng, (int) pitchSet.size(),
                                   [&] (int i) { return latinPitchWeight (pitchSet[(size_t) i], previous); });
    if (pick >= 0)
        return pitchSet[(size_t) pick];
    return pitchSet.empty() ? 0 : pitchSet.front();
}

PatternBar buildLatinHalf (PatternRandom& rng, const std::vector<int32_t>& cellSteps,
                           const std::vector<int32_t>& pitchSet, int32_t& last, bool first)
{
    PatternBar half;
    half.steps = cellSteps;
    half.offsets.reserve (cellSteps.size());
    for (size_t i = 0; i < cellSteps.size(); ++i)
    {
        int32_t offset = 0;
        // Only the opening note of a half built with first set may be forced to the root, with a
        // 62% chance; every other note is walked from last.
        if (i == 0 && first)
            offset = rng.nextFloat() < 0.62f ? 0 : pickLatinPitch (rng, pitchSet, last);
        else
            offset = pickLatinPitch (rng, pitchSet, last);
        half.offsets.push_back (offset);
        // last is shared by reference, so the next half walks on from where this one ended.
        last = offset;
    }
    return half;
}

namespace
{
// A whole bar from two halves: the second half's steps are 8 higher, so the notes come out ordered
// by step.
void appendHalf (std::vector<StepPitch>& bar, const PatternBar& half, int32_t stepOffset)
{
    for (size_t i = 0; i < half.steps.size(); ++i)
        bar.push_back ({ half.steps[i] + stepOffset, half.offsets[i] });
}

std::vector<StepPitch> joinHalves (const PatternBar& first, const PatternBar& second)
{
    std::vector<StepPitch> bar;
    bar.reserve (first.steps.size() + second.steps.size());
    appendHalf (bar, first, 0);
    appendHalf (bar, second, 8);
    std::sort (bar.begin(), bar.end(), [] (const StepPitch& a, const StepPitch& b) {
        return a.step != b.step ? a.step < b.step : a.offset < b.offset;
    });
    return bar;
}
} // namespace

Bassline generateLatinTechHouse (const GeneratorParams& p)
{
    PatternRandom rng ((uint32_t) p.seed);

    const auto pitchSet = buildLatinPitchSet (rng, scaleIntervals (p.scale), p.density, p.range);

    // e is the target minus one, so the alternative cells below aim at one fewer or one more note
    // than the first cell.
    const int32_t e = latinCellTarget (p.density) - 1;
    const auto& rhythm = pickLatinCell (rng, e + 1).steps;

    int32_t last = 0;
    const PatternBar a = buildLatinHalf (rng, rhythm, pitchSet, last, true);

    PatternBar b;
    // With 64% the answer keeps the same cell: two thirds of that is an exact copy of half A, the
    // rest walks new pitches over it.
    if (rng.nextFloat() < 0.64f)
    {
        if (rng.nextFloat() < 0.67f)
            b = a;
        else
            b = buildLatinHalf (rng, rhythm, pitchSet, last, false);
    }
    else
    {
        // Look for a different figure for the answer; after twelve tries take what came.
        const std::vector<int32_t>* other = &rhythm;
        for (int attempt = 0; attempt < 12; ++attempt)
        {
            // For density 0.5 (target 4) the answer aims at 3 or 5 notes; the max keeps the target
            // at least 1.
            const int32_t c = rng.nextFloat() < 0.5f ? e : e + 2;
            other = &pickLatinCell (rng, std::max (c, 1)).steps;
            if (*other != rhythm)
                break;
        }
        b = buildLatinHalf (rng, *other, pitchSet, last, false);
    }

    const auto baseBar = joinHalves (a, b);

    auto result = makeBassline (p.bars, p.seed);
    const int32_t w = swingTicks (p.swing);

    std::vector<StepPitch> varied;
    // Called once per bar; the returned reference may point into varied, which the next varied bar
    // overwrites.
    const auto barOf = [&] (int32_t bar) -> const std::vector<StepPitch>& {
        if (bar == 0 || rng.nextFloat() < 0.88f)
            return baseBar;
        // A fresh half played twice; the running last offset stays with the base bar.
        int32_t lastCopy = last;
        // first is true, so the variation may again open on the root.
        const PatternBar c = buildLatinHalf (rng, rhythm, pitchSet, lastCopy, true);
        varied = joinHalves (c, c);
        return varied;
    };
    appendBarNotes (result, p.baseNote + p.key, w, barOf, [&] (PatternNote& note, const StepPitch&) {
        // The length draw comes before the velocity draw.
        note.length = 480;
        if (p.length != 0.0f)
        {
            const float f = rng.nextFloat();
            // Scatters lengths around two steps: length 1 with a draw of 0.25 gives (-0.25 + 1) ×
            // 480 = 360 ticks, and the floor of 120 applies afterwards.
            note.length = (int32_t) std::lroundf (((f - 0.5f) * p.length + 1.0f) * 480.0f);
        }
        note.length = std::max (note.length, 120);
        // Velocity ranges from 88 to 100.
        note.velocity = 88 + (int32_t) rng.nextBelow (13);
    });

    sortByTick (result.notes);
    trimToNextNote (result.notes, 1);
    finishPattern (result, rng, p.slide, w);
    return result;
}

} // namespace grol
