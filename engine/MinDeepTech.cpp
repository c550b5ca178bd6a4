#include "MinDeepTech.h"

#include "PatternPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace grol
{

float deepDegreeWeight (int32_t pitchClass) noexcept
{
    static constexpr float weights[12] = { 0.3f,  0.58f, 0.42f, 0.42f, 0.1f, 0.83f,
                                           0.25f, 0.83f, 0.83f, 0.12f, 1.0f, 0.1f };
    return weights[pitchClassOf (pitchClass)];
}

float deepIntervalWeight (int32_t pitchClass) noexcept
{
    static constexpr float weights[12] = { 0.45f, 0.19f, 0.05f, 0.08f, 0.1f,  0.1f,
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
    const auto nonRoot = [&scale] (int i) { return scale[(size_t) i] != 0; };
    const auto weightOf = [&scale] (int i) { return deepDegreeWeight (pitchClassOf (scale[(size_t) i])); };
    for (int pass = 0; pass < 40 && set.size() < target; ++pass)
    {
        const int pick = weightedPickAmong (rng, (int) scale.size(), weightOf, nonRoot);
        if (pick == pickNoWeight)
            break;
        if (pick == pickRanOut)
            continue;

        int32_t chosen = scale[(size_t) pick];
        if (canDropDeepOctave (chosen) && rng.nextFloat() < 0.34f)
            chosen -= 12;
        if (! contains (set, chosen))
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
    return takeWeightedSteps (rng, 0, std::min (count, 16), deepStepWeight);
}

int32_t walkDeepPitch (PatternRandom& rng, const std::vector<int32_t>& pitchSet, int32_t previous, int32_t step)
{
    // A set holds at most 6 values; the cap only keeps the scratch array in bounds.
    float weights[16] = {};
    const int n = (int) std::min (pitchSet.size(), (size_t) 16);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const int32_t c = pitchSet[(size_t) i];
        float w = deepIntervalWeight (pitchClassOf (c)) / ((float) std::abs (previous - c) * 0.14f + 1.0f);
        if (c == previous)
            w *= 0.5f;
        weights[i] = w;
        sum += w;
    }

    // The draw is made whatever the sum (as weightedWalk does, with the sum taken on the way);
    // running out without reaching 0 gives the first value.
    const int pick = walkWeights (rng.nextFloat() * sum, n, [&weights] (int i) { return weights[i]; });
    int32_t result = pick >= 0 ? pitchSet[(size_t) pick] : (pitchSet.empty() ? 0 : pitchSet.front());

    // An occasional jump up an octave, more likely on step 7; offsets below the root stay put.
    if (result >= 0 && rng.chance (step == 7 ? 0.26f : 0.1f))
        result += 12;
    return result;
}

namespace
{
// A copy of `source` thinned and partly walked again: per note, a draw below `leaveOut` drops it
// (and draws nothing more); otherwise a second draw below `rewalk` walks its pitch on from the
// running pitch, else it keeps its own. `running` follows the kept notes.
std::vector<StepPitch> thinDeepBar (PatternRandom& rng, const std::vector<int32_t>& set,
                                    const std::vector<StepPitch>& source, int32_t& running, float leaveOut,
                                    float rewalk)
{
    std::vector<StepPitch> bar;
    // One more for the note bar B may gain.
    bar.reserve (source.size() + 1);
    for (const auto& n : source)
    {
        if (rng.nextFloat() < leaveOut)
            continue;
        running = rng.nextFloat() < rewalk ? walkDeepPitch (rng, set, running, n.step) : n.offset;
        bar.push_back ({ n.step, running });
    }
    return bar;
}
} // namespace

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

    int32_t g = barA.empty() ? 0 : barA.back().offset;
    auto barB = thinDeepBar (rng, set, barA, g, 0.15f, 0.38f);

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
        int32_t t = barB.empty() ? 0 : barB.front().offset;
        barC = thinDeepBar (rng, set, barB, t, 0.12f, 0.32f);
        if (barC.empty())
            barC = barB;
    }

    auto result = makeBassline (p.bars, p.seed);

    const int32_t w = swingTicks (p.swing);
    const auto barOf = [&](int32_t b) -> const auto&
    {
        return barOfPhrase (b, barA, barB, barC);
    };
    appendBarNotes (result, p.baseNote + p.key, w, barOf, [&] (PatternNote& n, const StepPitch&) {
        int32_t length = 420;
        if (p.length > 0.0f)
        {
            const float x = rng.nextFloat();
            length = (int32_t) std::lroundf (((x - 0.5f) * p.length + 1.0f) * 420.0f);
        }
        n.length = length < 121 ? 120 : length;
        uint32_t r = rng.next();
        while (r == 0)
            r = rng.next();
        n.velocity = (int32_t) (r % 15) + 86;
    });

    auto& notes = result.notes;

    // The notes are already in tick order; a stable sort keeps two notes on one tick in bar order,
    // which an unstable sort would leave to the library.
    std::stable_sort (notes.begin(), notes.end(), noteTickLess);
    trimToNextNote (notes, 1);
    finishPattern (result, rng, p.slide, w);
    return result;
}

} // namespace grol
