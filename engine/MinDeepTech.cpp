#include "MinDeepTech.h"

#include "PatternPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace grol
{

float deepDegreeWeight (int32_t pitchClass) noexcept
{
    static constexpr float weights[12] = { 0.3f, 0.58f, 0.42f, 0.42f, 0.1f, 0.83f,
                                           0.25f, 0.83f, 0.83f, 0.12f, 1.0f, 0.1f };
    return weights[pitchClassOf (pitchClass)];
}

float deepIntervalWeight (int32_t pitchClass) noexcept
{
    static constexpr float weights[12] = { 0.45f, 0.19f, 0.05f, 0.08f, 0.1f, 0.1f,
                                           0.04f, 0.13f, 0.16f, 0.08f, 0.16f, 0.05f };
    return weights[pitchClassOf (pitchClass)];
}

float deepStepWeight (int32_t step) noexcept
{
    static constexpr float weights[16] = { 1.0f,  0.18f, 0.4f,  0.48f, 0.48f, 0.32f, 0.66f, 0.73f,
                                           0.25f, 0.49f, 0.51f, 0.18f, 0.34f, 0.36f, 0.57f, 0.39f };
    return weights[((step % 16) + 16) % 16];
}

bool canDropDeepOctave (int32_t offset) noexcept
{
    return pitchClassOf (offset) >= 8;
}

std::vector<int32_t> buildDeepPitchSet (PatternRandom& rng, const std::vector<int32_t>& scale, float density)
{
    const auto extra = (size_t) rng.nextBelow (2);
    const size_t target = 4 + extra + (density > 0.55f ? 1 : 0);

    std::vector<int32_t> set { 0 };
    set.reserve (target);
    // A scale with few degrees may never reach the target (the octave-down variants must come), so
    // the passes are capped.
    for (int pass = 0; pass < 40 && set.size() < target; ++pass)
    {
        float sum = 0.0f;
        for (auto q : scale)
            if (q != 0)
                sum += deepDegreeWeight (pitchClassOf (q));
        if (sum <= 0.0f)
            break;

        // Unlike weightedPick, a walk that runs out without reaching 0 chooses nothing.
        float x = rng.nextFloat() * sum;
        bool picked = false;
        int32_t chosen = 0;
        for (auto q : scale)
        {
            if (q == 0)
                continue;
            x -= deepDegreeWeight (pitchClassOf (q));
            if (x <= 0.0f)
            {
                chosen = q;
                picked = true;
                break;
            }
        }
        if (! picked)
            continue;

        if (canDropDeepOctave (chosen) && rng.nextFloat() < 0.34f)
            chosen -= 12;
        if (std::find (set.begin(), set.end(), chosen) == set.end())
            set.push_back (chosen);
    }
    return set;
}

int32_t deepNoteCount (PatternRandom& rng, float density)
{
    const auto base = (int32_t) std::lroundf (clampAmount (density) * 7.0f);
    return std::max (base + (int32_t) rng.nextBelow (2) + 3, 2);
}

std::vector<int32_t> buildDeepRhythm (PatternRandom& rng, int32_t count)
{
    std::vector<int32_t> candidates;
    std::vector<float> weights;
    candidates.reserve (16);
    weights.reserve (16);
    for (int32_t s = 0; s < 16; ++s)
    {
        candidates.push_back (s);
        weights.push_back (deepStepWeight (s));
    }

    std::vector<int32_t> taken;
    taken.reserve (16);
    const int32_t picks = std::min (count, 16);
    for (int32_t i = 0; i < picks && ! candidates.empty(); ++i)
    {
        const int pick = weightedPick (rng, weights);
        if (pick < 0)
            break;
        taken.push_back (candidates[(size_t) pick]);
        candidates.erase (candidates.begin() + pick);
        weights.erase (weights.begin() + pick);
    }
    std::sort (taken.begin(), taken.end());
    return taken;
}

int32_t walkDeepPitch (PatternRandom& rng, const std::vector<int32_t>& pitchSet, int32_t previous, int32_t step)
{
    // A set holds at most 6 values; the cap only keeps the scratch array in bounds.
    float weights[16] = {};
    const size_t n = std::min (pitchSet.size(), (size_t) 16);
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const int32_t c = pitchSet[i];
        float w = deepIntervalWeight (pitchClassOf (c)) / ((float) std::abs (previous - c) * 0.14f + 1.0f);
        if (c == previous)
            w *= 0.5f;
        weights[i] = w;
        sum += w;
    }

    // The draw is made whatever the sum; running out without reaching 0 gives the first value.
    float x = rng.nextFloat() * sum;
    int32_t result = pitchSet.empty() ? 0 : pitchSet.front();
    for (size_t i = 0; i < n; ++i)
    {
        x -= weights[i];
        if (x <= 0.0f)
        {
            result = pitchSet[i];
            break;
        }
    }

    // An occasional jump up an octave, more likely on step 7; offsets below the root stay put.
    if (result >= 0 && rng.chance (step == 7 ? 0.26f : 0.1f))
        result += 12;
    return result;
}

Bassline generateMinDeepTech (const GeneratorParams& p)
{
    PatternRandom rng ((uint32_t) p.seed);
    const auto& scale = scaleIntervals (p.scale);

    const auto set = buildDeepPitchSet (rng, scale, p.density);
    const auto rhythm = buildDeepRhythm (rng, deepNoteCount (rng, p.density));

    std::vector<StepPitch> barA;
    barA.reserve (rhythm.size());
    int32_t previous = 0;
    for (auto s : rhythm)
    {
        previous = walkDeepPitch (rng, set, previous, s);
        barA.push_back ({ s, previous });
    }

    std::vector<StepPitch> barB;
    barB.reserve (barA.size() + 1);
    int32_t g = barA.empty() ? 0 : barA.back().offset;
    for (const auto& a : barA)
    {
        if (rng.nextFloat() < 0.15f)
            continue;
        g = rng.nextFloat() < 0.38f ? walkDeepPitch (rng, set, g, a.step) : a.offset;
        barB.push_back ({ a.step, g });
    }

    if (rng.nextFloat() < 0.45f)
    {
        const auto extra = buildDeepRhythm (rng, 1);
        if (! extra.empty())
        {
            const int32_t s = extra.front();
            barB.push_back ({ s, walkDeepPitch (rng, set, g, s) });
            // Stable, so on a shared step the note that was already there comes first (and is the
            // one later trimmed to a tick).
            std::stable_sort (barB.begin(), barB.end(),
                              [] (const StepPitch& x, const StepPitch& y) { return x.step < y.step; });
        }
    }

    auto barC = barB;
    if (p.bars == 4 && rng.nextFloat() < 0.31f)
    {
        barC.clear();
        int32_t t = barB.empty() ? 0 : barB.front().offset;
        for (const auto& b : barB)
        {
            if (rng.nextFloat() < 0.12f)
                continue;
            t = rng.nextFloat() < 0.32f ? walkDeepPitch (rng, set, t, b.step) : b.offset;
            barC.push_back ({ b.step, t });
        }
        if (barC.empty())
            barC = barB;
    }

    Bassline result;
    result.bars = p.bars;
    result.lengthTicks = p.bars * ticksPerBar;
    result.seed = p.seed;

    const int32_t w = swingTicks (p.swing);
    const int32_t root = p.baseNote + p.key;
    auto& notes = result.notes;
    notes.reserve ((size_t) p.bars * 17);
    for (int32_t i = 0; i < p.bars; ++i)
    {
        const auto& bar = (i % 2 == 0) ? barA : (i == 3 ? barC : barB);
        for (const auto& sp : bar)
        {
            PatternNote n;
            n.tick = stepTick (16 * i + sp.step, w);
            int32_t length = 420;
            if (p.length > 0.0f)
            {
                const float x = rng.nextFloat();
                length = (int32_t) std::lroundf (((x - 0.5f) * p.length + 1.0f) * 420.0f);
            }
            n.length = length < 121 ? 120 : length;
            n.pitch = std::clamp (sp.offset + root, 0, 127);
            uint32_t r = rng.next();
            while (r == 0)
                r = rng.next();
            n.velocity = (int32_t) (r % 15) + 86;
            n.slide = false;
            notes.push_back (n);
        }
    }

    // The notes are already in tick order; a stable sort keeps two notes on one tick in bar order,
    // which an unstable sort would leave to the library.
    std::stable_sort (notes.begin(), notes.end(), noteTickLess);
    trimToNextNote (notes, 1);
    applySlides (result, rng, p.slide, w);
    clampToPatternEnd (notes, result.lengthTicks);
    return result;
}

} // namespace grol
