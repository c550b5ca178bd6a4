/*
 * Generates a UK garage bassline from one PatternRandom seeded from p.seed. buildGaragePitchPool
 * draws the offsets the whole pattern may use, buildGarageRhythm walks weighted gaps through a
 * bar, and buildGarageBar gives each step a pitch from a small palette taken from the pool. A
 * second bar and a four-bar phrase follow, with the last pitch carried by reference from one bar
 * build to the next. The notes are then laid out, given lengths from the distance to the next note
 * and handed to finishPattern.
 */
#include "UkGarage.h"

#include "PatternPasses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace grol
{

namespace
{
// The octave jumps a palette keeps apart from its ordinary picks.
bool isOctaveJump (int32_t offset) noexcept
{
    return offset == 12 || offset == -12;
}
} // namespace

bool sameBar (const GarageBar& a, const GarageBar& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].step != b[i].step || a[i].offset != b[i].offset)
            return false;
    return true;
}

float garageStepWeight (int32_t step) noexcept
{
    static constexpr float weights[16] = { 0.78f, 0.04f, 0.25f, 0.15f, 0.41f, 0.06f, 0.43f, 0.11f,
                                           0.53f, 0.14f, 0.3f,  0.18f, 0.45f, 0.11f, 0.53f, 0.08f };
    return weights[((step % 16) + 16) % 16];
}

float garageOffsetWeight (int32_t offset) noexcept
{
    // Offsets -17..17; everything else weighs 0.3.
    static constexpr float weights[35] = {
        0.9f,  0.3f, 0.3f, 0.3f, 0.3f, 2.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.8f, 1.0f, // -17 .. -6
        4.9f,  4.4f, 0.3f, 3.8f, 1.5f,                                           // -5 .. -1
        39.1f,                                                                   // 0
        4.2f,  2.6f, 4.1f, 0.5f, 5.8f, 1.4f, 5.9f, 6.1f, 0.4f, 0.9f, 0.4f, 4.5f, // 1 .. 12
        1.5f,  0.3f, 0.3f, 0.3f, 0.7f,                                           // 13 .. 17
    };
    if (offset < -17 || offset > 17)
        return 0.3f;
    // Offset 0 dominates at 39.1; offset 7, at index 24, weighs 5.9.
    return weights[offset + 17];
}

std::vector<int32_t> buildGaragePitchPool (PatternRandom& rng, const std::vector<int32_t>& intervals, float density,
                                           int32_t range)
{
    density = clampAmount (density);

    std::vector<int32_t> candidates;
    candidates.reserve (4 * intervals.size() + 1);
    // Range 1 takes octaves 0 and 1, range 2 adds the octave below, and range 3 adds the second
    // octave up; candidates stay within -17..24 and never include the root.
    const int32_t lowOctave = range < 2 ? 0 : -1;
    const int32_t highOctave = std::max (std::min (range - 1, 2), 1);
    for (int32_t k = lowOctave; k <= highOctave; ++k)
        for (auto q : intervals)
        {
            const int32_t v = q + 12 * k;
            if (v != 0 && v >= -17 && v <= 24)
                candidates.push_back (v);
        }
    if (range < 2)
        candidates.push_back (-5);

    std::vector<int32_t> pool { 0 };
    pool.reserve (9);
    // The pool always holds the root; the octaves above and below are drawn in only when the range
    // is two or more octaves.
    if (range >= 2)
    {
        if (rng.nextFloat() < 0.62f)
            pool.push_back (12);
        if (rng.nextFloat() < 0.3f)
            pool.push_back (-12);
    }

    // Density 0 gives 4 picks, 0.5 gives 5 and 1 gives 6; an offset already taken cannot be picked
    // again, and a negative result other than pickNoWeight only uses up a turn.
    const long picks = std::lroundf (density * 2.2f) + 4;
    const auto untaken = [&] (int i) { return ! contains (pool, candidates[(size_t) i]); };
    const auto weightOf = [&] (int i) { return garageOffsetWeight (candidates[(size_t) i]); };
    for (long i = 0; i < picks; ++i)
    {
        const int pick = weightedPickAmong (rng, (int) candidates.size(), weightOf, untaken);
        if (pick == pickNoWeight)
            break;
        if (pick >= 0)
            pool.push_back (candidates[(size_t) pick]);
    }

    std::sort (pool.begin(), pool.end());
    pool.erase (std::unique (pool.begin(), pool.end()), pool.end());
    return pool;
}

std::vector<int32_t> buildGarageRhythm (PatternRandom& rng, float density)
{
    const float a = clampAmount (density);

    // Weights of the gaps 1, 2, 3, 4, 6 and 8 once the figure has started.
    const float W1 = (2.4f * a + 0.1f) * 0.1f;
    const float W2 = (0.95f * a + 0.55f) * 0.33f;
    const float W3 = (1.1f - 0.2f * a) * 0.28f;
    const float W4 = (2.1f - 1.5f * a) * 0.2f;
    const float W6 = (2.6f - 2.4f * a) * 0.05f;
    const float W8 = (2.6f - 2.5f * a) * 0.03f;

    std::vector<int32_t> steps;
    steps.reserve (17);
    // The figure starts on the downbeat 78% of the time; otherwise it starts at 3 plus a draw
    // below 2.
    const int32_t first = rng.nextFloat() < 0.78f ? 0 : 3 + (int32_t) rng.nextBelow (2);
    steps.push_back (first);
    int32_t current = first;
    int32_t previousGap = 0;

    for (int iteration = 0; iteration < 20; ++iteration)
    {
        // From an odd step the odd gaps lead back onto even sixteenths.
        const bool odd = (current & 1) != 0;
        // From an odd step, gaps 1 and 3 are weighted up 3.2 times and the even gaps down to 0.4;
        // the first gap uses fixed weights that ignore density.
        const float m = odd ? 3.2f : 1.0f;
        const float o = odd ? 0.4f : 1.0f;

        float w1, w2, w3, w4, w6, w8;
        if (steps.size() == 1)
        {
            w1 = 0.05f * m;
            w2 = 0.22f * o;
            w3 = 0.31f * m;
            w4 = 0.26f * o;
            w6 = 0.09f * o;
            w8 = 0.06f * o;
        }
        else
        {
            w1 = W1 * m;
            w2 = W2 * o;
            w3 = W3 * m;
            w4 = W4 * o;
            w6 = W6 * o;
            w8 = W8 * o;
        }

        // The sum starts with w2 (float order matters); gap 8 is what remains after the walk.
        const float x = rng.nextFloat() * (w2 + w1 + w3 + w4 + w6 + w8);
        const float gapWeights[5] = { w1, w2, w3, w4, w6 };
        static constexpr int32_t gapSizes[5] = { 1, 2, 3, 4, 6 };
        const int walked = walkWeights (x, 5, [&] (int g) { return gapWeights[g]; });
        int32_t gap = walked < 0 ? 8 : gapSizes[walked];

        // Two gaps of 3 in a row are broken up 62% of the time.
        if (gap == 3 && previousGap == 3 && rng.nextFloat() < 0.62f)
            gap = rng.nextFloat() < 0.55f ? 2 : 4;

        // A landing on a weak step (1, 5, 7, 13 or 15, all below 0.12) is pushed one step further
        // 60% of the time.
        if (current + gap < 16 && garageStepWeight (current + gap) < 0.12f && rng.chance (0.6f))
            ++gap;

        // After step 6, once the bar has enough notes, the figure may end early: q is 0.32 at
        // density 0 and 0.02 at density 1.
        if (current >= 6 && steps.size() >= (a > 0.5f ? 3u : 2u))
        {
            const float q = (1.6f - 1.5f * a) * 0.2f;
            if (rng.chance (q))
                break;
        }

        current += gap;
        if (current >= 16)
            break;
        steps.push_back (current);
        previousGap = gap;
    }

    // A bar of at most five notes that has no note on step 14 and ends by step 12 gains a note on
    // 14 18% of the time.
    if (rng.nextFloat() < 0.18f && steps.size() <= 5 && ! contains (steps, 14) && steps.back() <= 12)
        steps.push_back (14);

    std::sort (steps.begin(), steps.end());
    steps.erase (std::unique (steps.begin(), steps.end()), steps.end());
    return steps;
}

int32_t pickGaragePitch (PatternRandom& rng, const std::vector<int32_t>& palette, int32_t previous)
{
    std::vector<float> weights;
    weights.reserve (palette.size());
    for (auto v : palette)
    {
        float w = 0.0f;
        if (v != previous)
        {
            const int32_t d = std::abs (v - previous);
            // The previous pitch weighs 0, an octave away 13.1, one to five semitones away 6.16,
            // and anything else 1.5875; octave offsets then keep 0.26 of that. From 0 over {0, 3,
            // 12}, the weights are 0, 6.16 and 3.406.
            w = d == 12 ? 13.1f : (d >= 1 && d <= 5 ? 6.16f : 1.5875f);
        }
        if (v == -24 || v == -12 || v == 12 || v == 24)
            w *= 0.26f;
        weights.push_back (w);
    }
    const int pick = weightedPick (rng, weights);
    // When nothing can be picked, the first palette entry is used, or 0 if the palette is empty.
    if (pick < 0)
        return palette.empty() ? 0 : palette.front();
    return palette[(size_t) pick];
}

GarageBar buildGarageBar (PatternRandom& rng, const std::vector<int32_t>& rhythm, const std::vector<int32_t>& pool,
                          int32_t& last)
{
    const float u = rng.nextFloat();
    // The palette target is 1 pitch 6% of the time, 2 pitches 46%, 3 pitches 40% and 4 pitches 8%.
    const size_t target = u < 0.06f ? 1 : (u < 0.52f ? 2 : (u < 0.92f ? 3 : 4));

    std::vector<int32_t> palette;
    palette.reserve (6);
    // The root may already fill a one-pitch target, in which case no pick is made.
    if (rng.chance (0.46f))
        palette.push_back (0);

    // Octave jumps are left to the step below, so the ordinary picks never take them.
    const auto eligible = [&] (int i) {
        const int32_t v = pool[(size_t) i];
        return ! isOctaveJump (v) && ! contains (palette, v);
    };
    const auto weightOf = [&] (int i) { return garageOffsetWeight (pool[(size_t) i]); };
    while (palette.size() < target)
    {
        // Unlike the pool's picks, a walk that runs out ends the palette.
        const int pick = weightedPickAmong (rng, (int) pool.size(), weightOf, eligible);
        if (pick < 0)
            break;
        palette.push_back (pool[(size_t) pick]);
    }

    // Adding the octave jump can take the palette past its target; +12 is preferred two times in
    // three, and the other sign is used when the pool lacks the first.
    if (palette.size() >= 2 && rng.nextFloat() < 0.7f)
    {
        const int32_t o = rng.nextFloat() < 0.67f ? 12 : -12;
        if (contains (pool, o))
            palette.push_back (o);
        else if (contains (pool, -o))
            palette.push_back (-o);
    }

    if (palette.empty())
        palette.push_back (0);

    GarageBar bar;
    bar.reserve (rhythm.size());
    for (size_t i = 0; i < rhythm.size(); ++i)
    {
        const int32_t s = rhythm[i];
        int32_t pitch = 0;
        if (i == 0)
        {
            // A figure that starts on the downbeat keeps the root 55% of the time, even when the
            // palette lacks it.
            if (! (s == 0 && rng.nextFloat() < 0.55f))
                pitch = pickGaragePitch (rng, palette, last);
        }
        else
        {
            // When last is an octave jump the condition stops early and its draw is skipped, which
            // shifts every later draw.
            const bool repeat = ! isOctaveJump (last) && rng.nextFloat() < 0.54f && contains (palette, last);
            pitch = repeat ? last : pickGaragePitch (rng, palette, last);
        }
        last = pitch;
        bar.push_back ({ s, pitch });
    }
    return bar;
}

GarageBar varyGarageSecondHalf (PatternRandom& rng, const GarageBar& bar, const std::vector<int32_t>& pool,
                                float density, int32_t& last)
{
    GarageBar result;
    result.reserve (bar.size() + 8);
    for (const auto& note : bar)
        if (note.step < 8)
            result.push_back (note);
    // last follows the kept first half so the new notes continue from it; with no first-half notes
    // it keeps the caller's value.
    if (! result.empty())
        last = result.back().offset;

    auto late = buildGarageRhythm (rng, density);
    // The fresh rhythm is ascending, so cutting off its front leaves only steps 8 and up; if none
    // are left, one note goes on 14 (60%) or 12, and these notes get a palette of their own.
    late.erase (late.begin(), std::find_if (late.begin(), late.end(), [] (int32_t s) { return s >= 8; }));
    if (late.empty())
        late.push_back (rng.nextFloat() < 0.6f ? 14 : 12);

    const auto second = buildGarageBar (rng, late, pool, last);
    result.insert (result.end(), second.begin(), second.end());
    return result;
}

GarageBar varyGaragePitch (PatternRandom& rng, const GarageBar& bar, const std::vector<int32_t>& pool)
{
    GarageBar result = bar;

    std::vector<size_t> candidates;
    candidates.reserve (bar.size());
    for (size_t i = 0; i < bar.size(); ++i)
        if (bar[i].step != 0)
            candidates.push_back (i);
    // Every bar of this style has a note off the downbeat; anything else is left as it is.
    if (candidates.empty())
        return result;

    // Only a note off step 0 changes; it takes another offset from the bar, or one from the pool
    // when the bar holds a single pitch.
    const size_t j = candidates[rng.nextBelow ((uint32_t) candidates.size())];
    const int32_t current = bar[j].offset;

    std::vector<int32_t> alternatives;
    alternatives.reserve (bar.size());
    for (const auto& note : bar)
        if (note.offset != current && ! contains (alternatives, note.offset))
            alternatives.push_back (note.offset);
    if (alternatives.empty())
        for (auto v : pool)
            if (v != current)
                alternatives.push_back (v);
    if (alternatives.empty())
        return result;

    result[j].offset = alternatives[rng.nextBelow ((uint32_t) alternatives.size())];
    return result;
}

int32_t pickGarageLength (PatternRandom& rng, int32_t span, float noteLength)
{
    // One class per step of distance, rounded: class 0 is anything below one and a half steps.
    const long rounded = std::lroundf ((float) span / 240.0f);
    // Span 120 rounds up to 1 and span 360 rounds to 2, giving classes 0 and 1; span 720 gives
    // class 2.
    const int32_t cls = (int32_t) std::max (rounded, 1L) - 1;

    static constexpr float holdFactors[8] = { 0.82f, 0.81f, 0.43f, 0.65f, 0.3f, 0.61f, 0.57f, 0.4f };
    const float f = holdFactors[std::min (cls, 7)];

    float p = (1.57f * noteLength + 0.45f) * f;
    if (! (p > 0.03f))
        p = 0.03f;
    if (p > 0.97f)
        p = 0.97f;
    // A held note fills the whole span, at least 120 ticks. For span 720 and length 0.5, p = 1.235
    // × 0.43 ≈ 0.53.
    if (rng.chance (p))
        return std::max (span, 120);

    const float v = rng.nextFloat();
    float h = 0.0f;
    switch (std::min (cls, 7))
    {
        case 0: h = 0.5f; break;
        case 1: h = v < 0.78f ? 1.0f : 1.5f; break;
        case 2: h = v < 0.72f ? 2.0f : (v < 0.9f ? 1.0f : 2.5f); break;
        case 3: h = v < 0.65f ? 3.0f : (v < 0.87f ? 2.0f : 3.5f); break;
        case 4: h = v < 0.6f ? 3.0f : 1.0f; break;
        case 5:
        case 6: h = v < 0.62f ? 3.0f : (v < 0.85f ? 4.0f : 2.0f); break;
        default: h = v < 0.33f ? 4.0f : (v < 0.59f ? 2.0f : (v < 0.8f ? 6.0f : 3.0f)); break;
    }
    // Otherwise h counts steps of 240 ticks, cut to the span and raised to 120; class 2 gives 480
    // most of the time.
    const int32_t result = std::min ((int32_t) std::lroundf (h * 240.0f), span);
    return std::max (result, 120);
}

Bassline generateUkGarage (const GeneratorParams& p)
{
    PatternRandom rng ((uint32_t) p.seed);
    const auto& intervals = scaleIntervals (p.scale);

    const auto pool = buildGaragePitchPool (rng, intervals, p.density, p.range);
    int32_t last = 0;

    const GarageBar a = buildGarageBar (rng, buildGarageRhythm (rng, p.density), pool, last);

    GarageBar b;
    // 72% of the time bar B keeps A's first half with a new second half; otherwise B is a wholly
    // new bar.
    if (rng.nextFloat() < 0.72f)
        b = varyGarageSecondHalf (rng, a, pool, p.density, last);
    else
        b = buildGarageBar (rng, buildGarageRhythm (rng, p.density), pool, last);

    std::array<GarageBar, 4> phrase;
    const float m = rng.nextFloat();
    // The phrase is A C A C 19% of the time, with C a one-note change of A (or a second-half
    // variant if that change left it the same). It is A B A B 55% of the time, and A B A D 26% of
    // the time, with D a denser second-half variant.
    if (m < 0.19f)
    {
        GarageBar c = varyGaragePitch (rng, a, pool);
        if (sameBar (c, a))
            c = varyGarageSecondHalf (rng, a, pool, p.density, last);
        phrase = { a, c, a, c };
    }
    else if (m < 0.74f)
    {
        phrase = { a, b, a, b };
    }
    else
    {
        const GarageBar d = varyGarageSecondHalf (rng, a, pool, std::min (p.density + 0.15f, 1.0f), last);
        phrase = { a, b, a, d };
    }

    // No bar of the phrase simply repeats the one before it.
    for (size_t i = 1; i < phrase.size(); ++i)
        if (sameBar (phrase[i], phrase[i - 1]))
            phrase[i] = varyGaragePitch (rng, phrase[i], pool);

    auto result = makeBassline (p.bars, p.seed);
    const int32_t w = swingTicks (p.swing);

    // Bars cycle through the phrase by bar % 4, so a two-bar pattern plays only the first two
    // bars.
    const auto barOf = [&] (int32_t bar) -> const GarageBar& { return phrase[(size_t) (bar % 4)]; };
    appendBarNotes (result, p.baseNote + p.key, w, barOf, [&] (PatternNote& note, const StepPitch&) {
        const float v = rng.nextFloat();
        // Velocity is 88 at 11%, 116 at 17%, 122 at 13% and 100 otherwise; the length is replaced
        // below, once the notes are in tick order.
        note.velocity = v < 0.11f ? 88 : (v < 0.28f ? 116 : (v < 0.41f ? 122 : 100));
        note.length = ticksPerStep;
    });

    sortByTick (result.notes);

    auto& notes = result.notes;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const int32_t next = i + 1 < notes.size() ? notes[i + 1].tick : result.lengthTicks;
        // Each note's span runs to the next onset, or to the pattern end for the last note, and is
        // never taken below 120 ticks.
        notes[i].length = pickGarageLength (rng, std::max (next - notes[i].tick, 120), p.length);
    }

    // A repeated pitch must be heard as a new note, so it keeps a short gap before it.
    for (size_t i = 0; i + 1 < notes.size(); ++i)
    {
        const int32_t d = notes[i + 1].tick - notes[i].tick;
        if (d > 0)
        {
            // A note before the same pitch ends 2 ticks early, any other note just stops at the
            // next onset, and notes sharing a tick are left alone.
            const int32_t limit = std::max (notes[i + 1].pitch == notes[i].pitch ? d - 2 : d, 1);
            notes[i].length = std::min (notes[i].length, limit);
        }
    }

    finishPattern (result, rng, p.slide, w);
    return result;
}

} // namespace grol
