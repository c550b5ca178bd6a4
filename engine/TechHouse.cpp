/*
 * Generates a TECH HOUSE bassline from the generator parameters, with one PatternRandom seeded
 * from p.seed feeding every choice. buildPitchSet draws the offsets above the root, pickSteps and
 * walkPitch make bar A, raiseTopNote lifts it toward the top of the range, and varySecondHalf
 * makes the variant bar B. generateTechHouse then lays the bars out, marks slides and sets lengths
 * and velocities. Any change to the order or number of draws changes the pattern that each seed
 * gives.
 */
#include "TechHouse.h"

#include "PatternPasses.h"

#include <algorithm>
#include <cmath>

namespace grol
{

float intervalWeight (int32_t offset) noexcept
{
    static constexpr float weights[12] = { 1.0f, 0.2f,  0.22f, 0.35f, 0.35f, 0.25f,
                                           0.2f, 0.55f, 0.18f, 0.18f, 0.3f,  0.26f };
    // Indexed by the pitch class that pitchClassOf gives, so offset 19 weighs the same as 7
    // (0.55), and the root weighs most at 1.0.
    return weights[pitchClassOf (offset)];
}

float octaveWeight (int32_t octave) noexcept
{
    return octave <= 0 ? 1.0f : (octave == 1 ? 0.35f : 0.14f);
}

float stepWeight (int32_t step) noexcept
{
    static constexpr float base[4] = { 0.22f, 0.45f, 1.0f, 0.62f };
    // Weighted by place in the beat (step & 3), with the third sixteenth weighing most: step 6
    // gets 1.0, step 0 is damped to 0.154 and step 14 is raised to 1.15.
    float w = base[step & 3];
    if (step == 0)
        w *= 0.7f;
    else if (step == 14)
        w *= 1.15f;
    return w;
}

std::vector<int32_t> buildPitchSet (PatternRandom& rng, int32_t scaleIndex, int32_t range)
{
    const int32_t r = std::clamp (range, 1, 3);
    const auto& scale = scaleIntervals (scaleIndex);

    // The pitch count is 3 plus a draw, which is wider for range 3; the root counts as one of
    // these pitches, which is why target - 1 degrees are taken.
    const auto target = (int32_t) rng.nextBelow (r >= 3 ? 3u : 2u) + 3;

    std::vector<int32_t> candidates;
    std::vector<float> weights;
    for (auto offset : scale)
    {
        if (offset == 0)
            continue;
        candidates.push_back (offset);
        weights.push_back (intervalWeight (offset));
    }
    // The root is chosen from the start; the degrees come after it.
    const auto degrees = takeWeighted (rng, candidates, weights, target - 1);

    std::vector<int32_t> result { 0 };
    std::vector<float> octaveWeights;
    for (int32_t i = 0; i < r; ++i)
        octaveWeights.push_back (octaveWeight (i));
    for (auto degree : degrees)
    {
        int32_t octave = 0;
        // With one octave of range every degree stays in octave 0; a negative pick also falls back
        // to octave 0.
        if (r >= 2)
            octave = std::max (weightedPick (rng, octaveWeights), 0);
        result.push_back (degree + 12 * octave);
    }

    if (r >= 2)
    {
        const int32_t top = 12 * (r - 1);
        // When nothing reaches the top octave, one entry other than the root moves there and keeps
        // its pitch class, or the top is added if the root is alone. For range 2, {0, 3, 7} can
        // become {0, 3, 19}.
        if (*std::max_element (result.begin(), result.end()) < top)
        {
            if (result.size() == 1)
            {
                result.push_back (top);
            }
            else
            {
                const auto k = rng.nextBelow ((uint32_t) result.size() - 1);
                auto& entry = result[k + 1];
                entry = (entry % 12) + top;
            }
        }
        if (rng.nextFloat() < 0.4f)
            result.push_back (12);
    }

    // Removing duplicates also drops a 12 that the 40% draw added to a set that already held it.
    std::sort (result.begin(), result.end());
    result.erase (std::unique (result.begin(), result.end()), result.end());
    return result;
}

int32_t notesPerBar (float density) noexcept
{
    // Density 0 gives 2 notes, 0.5 gives 9 (round(7) + 2) and 1 gives 16.
    return (int32_t) std::lroundf (std::min (std::max (density, 0.0f), 1.0f) * 14.0f) + 2;
}

std::vector<int32_t> pickSteps (PatternRandom& rng, int32_t n)
{
    return takeWeightedSteps (rng, 0, std::min (n, stepsPerBar), stepWeight);
}

int32_t walkPitch (PatternRandom& rng, const std::vector<int32_t>& pitchSet, int32_t previous)
{
    if (pitchSet.empty())
        return previous;
    std::vector<float> weights;
    weights.reserve (pitchSet.size());
    for (auto b : pitchSet)
    {
        // An equal pitch weighs 1.3, and other pitches fall off with distance (7 semitones away
        // gives 1 / 2.12, about 0.47). The result is softened by the interval weight raised to the
        // power 0.35.
        const float closeness = (b == previous) ? 1.3f : 1.0f / ((float) std::abs (previous - b) * 0.16f + 1.0f);
        weights.push_back (closeness * std::pow (intervalWeight (b), 0.35f));
    }
    const int pick = weightedPick (rng, weights);
    return pick < 0 ? previous : pitchSet[(size_t) pick];
}

void raiseTopNote (PatternRandom& rng, PatternBar& bar, const std::vector<int32_t>& pitchSet, int32_t top)
{
    if (top < 1 || bar.offsets.size() < 2 || pitchSet.empty())
        return;
    const int32_t barTop = *std::max_element (bar.offsets.begin(), bar.offsets.end());
    const int32_t setTop = *std::max_element (pitchSet.begin(), pitchSet.end());
    // Acts only when the bar stays below top and the set reaches it; range 1 gives top 0, so
    // nothing happens.
    if (barTop >= top || setTop < top)
        return;
    const auto k = (uint32_t) bar.offsets.size() - 1;
    const auto u = rng.nextBelow (k);
    const auto v = rng.nextBelow (k);
    // Taking the larger of two draws favours later notes, and index 0, the root on the first step,
    // is never replaced.
    bar.offsets[std::max (u, v) + 1] = setTop;
}

PatternBar varySecondHalf (PatternRandom& rng, const PatternBar& bar, const std::vector<int32_t>& pitchSet)
{
    PatternBar result;
    int32_t last = 0;
    int32_t rest = 0;
    for (size_t i = 0; i < bar.steps.size(); ++i)
    {
        if (bar.steps[i] < 8)
        {
            result.steps.push_back (bar.steps[i]);
            result.offsets.push_back (bar.offsets[i]);
            last = bar.offsets[i];
        }
        else
        {
            ++rest;
        }
    }

    int32_t m = 0;
    // The second half gets as many notes as bar A had there, give or take one, limited to 1..8; a
    // bar with none there leaves m at 0.
    if (rest > 0)
        m = std::clamp ((int32_t) rng.nextBelow (3) + rest - 1, 1, 8);

    for (auto step : takeWeightedSteps (rng, 8, m, stepWeight))
    {
        // The walk continues from the last first-half pitch, or from the root when the first half
        // is empty.
        last = walkPitch (rng, pitchSet, last);
        result.steps.push_back (step);
        result.offsets.push_back (last);
    }
    return result;
}

Bassline generateTechHouse (const GeneratorParams& p)
{
    PatternRandom rng ((uint32_t) p.seed);
    const int32_t root = p.baseNote + p.key;

    const auto pitchSet = buildPitchSet (rng, p.scale, p.range);
    const int32_t n = notesPerBar (p.density);

    PatternBar a;
    a.steps = pickSteps (rng, n);
    for (size_t i = 0; i < a.steps.size(); ++i)
        a.offsets.push_back (i == 0 ? 0 : walkPitch (rng, pitchSet, a.offsets.back()));

    raiseTopNote (rng, a, pitchSet, 12 * p.range - 12);

    std::vector<const PatternBar*> bars { &a };
    PatternBar b;
    if (p.bars == 2 || p.bars == 4)
    {
        b = varySecondHalf (rng, a, pitchSet);
        bars = (p.bars == 2) ? std::vector<const PatternBar*> { &a, &b }
                             : std::vector<const PatternBar*> { &a, &a, &a, &b };
    }

    // Bars are flattened in order and their steps ascend, so the absolute steps come out sorted.
    struct Pair
    {
        int32_t step, offset;
        bool slide;
    };
    std::vector<Pair> pairs;
    for (size_t bi = 0; bi < bars.size(); ++bi)
        for (size_t i = 0; i < bars[bi]->steps.size(); ++i)
            pairs.push_back ({ 16 * (int32_t) bi + bars[bi]->steps[i], bars[bi]->offsets[i], false });

    const int32_t w = swingTicks (p.swing);
    auto result = makeBassline (p.bars, p.seed);
    const int32_t lengthTicks = result.lengthTicks;

    for (size_t j = 1; j < pairs.size(); ++j)
    {
        // A slide can only start on a note one step after a note of a different pitch; slide
        // values of 1 or more always slide, and lower values slide by chance.
        const bool candidate =
            pairs[j].step == pairs[j - 1].step + 1 && pairs[j].offset != pairs[j - 1].offset && p.slide > 0.0f;
        if (candidate)
            pairs[j].slide = p.slide >= 1.0f || rng.nextFloat() < p.slide;
    }

    result.notes.reserve (pairs.size());
    for (size_t j = 0; j < pairs.size(); ++j)
    {
        const int32_t tick = stepTick (pairs[j].step, w);
        const bool last = j + 1 == pairs.size();
        int64_t len = 0;
        if (! last && pairs[j + 1].slide)
        {
            // A note before a slide reaches 24 ticks into the next note, so the two overlap.
            len = stepTick (pairs[j + 1].step, w) - tick + 24;
        }
        else
        {
            const int32_t gap = last ? lengthTicks - tick : stepTick (pairs[j + 1].step, w) - tick;
            const float L = (! last && pairs[j + 1].step == pairs[j].step + 1) ? 0.9f : 0.62f;
            const double h = std::min (228.0, (double) L * gap);
            const float f = rng.nextFloat();
            // Otherwise the length runs from the floor h toward 98% of the gap as the draw times
            // p.length grows. For a gap of 480 with the next note not on the next step, h is 228,
            // and a product of 0.5 gives 349.
            len = std::lround (((double) f * (double) p.length) * (0.98 * gap - h) + h);
        }
        len = std::max<int64_t> (len, 30);
        len = std::min<int64_t> (len, lengthTicks - tick);
        len = std::max<int64_t> (len, 15);

        const int32_t s = pairs[j].step % 16;
        // Steps 0, 2, 6, 10 and 14 of each bar are accented from 106 and the others start from 82,
        // plus a draw below 13.
        const int32_t base = (s == 0 || s == 2 || s == 6 || s == 10 || s == 14) ? 106 : 82;
        const int32_t velocity = std::clamp (base + (int32_t) rng.nextBelow (13), 1, 127);

        PatternNote note;
        note.tick = tick;
        note.length = (int32_t) len;
        note.pitch = std::clamp (root + pairs[j].offset, 0, 127);
        note.velocity = velocity;
        note.slide = pairs[j].slide;
        result.notes.push_back (note);
    }
    return result;
}

} // namespace grol
