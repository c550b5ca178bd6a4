/*
 * Turns a loaded reference into a new bassline. Reference pitches are moved from the reference's
 * root to the current root, snapped to the scale and folded into the range. Each output bar is
 * then one of three things: a fresh bar drawn from the reference statistics, a repeat of an
 * earlier output bar, or a copy of a reference bar with per-note changes and perhaps one extra
 * note. The notes are sorted, cut to one per step and turned into ticks with swing, gate and
 * slides. Every random choice comes from a generator seeded with a purpose salt and a bar or step
 * index.
 */
#include "Variation.h"

#include "PatternPasses.h"

#include <algorithm>
#include <cmath>

namespace grol
{

// Mixes seed, salt and index into a 32-bit state, so equal inputs always give the same generator;
// a zero state is replaced by 1.
PatternRandom seedPatternRandom (uint32_t seed, uint64_t salt, int32_t index) noexcept
{
    constexpr uint64_t golden = 0x9e3779b97f4a7c15ULL;
    uint64_t x = (uint64_t) seed * golden;
    x ^= (uint64_t) ((uint32_t) index + 0x5f37u) * 0x94d049bb133111ebULL;
    x = (x ^ salt) + golden;
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    auto s = (uint32_t) ((x ^ (x >> 31)) >> 32);
    if (s == 0)
        s = 1;
    return PatternRandom (s);
}

int32_t pickWeighted (PatternRandom& rng, const float* weights, int32_t count, int32_t fallback) noexcept
{
    // Unlike weightedPick the draw is not scaled by the sum: the weights are shares summing to 1.
    const int i = walkWeights (rng.nextFloat(), count, [weights] (int k) { return weights[k]; });
    return i < 0 ? fallback : i;
}

// Index 0..7 plus one gives a length of 1..8 sixteenths; a draw that runs past every weight takes
// the fallback 1, giving 2.
int32_t pickLength (PatternRandom& rng, const ReferenceStats& stats) noexcept
{
    return pickWeighted (rng, stats.lengthWeights.data(), 8, 1) + 1;
}

// One of the four reference velocities, clamped to 1..127; the fallback is the first of them.
int32_t pickVelocity (PatternRandom& rng, const ReferenceStats& stats) noexcept
{
    const auto i = pickWeighted (rng, stats.velocityWeights.data(), 4, 0);
    return std::clamp (stats.topVelocities[(size_t) i], 1, 127);
}

int32_t pickPitch (PatternRandom& rng, const ReferenceStats& stats, const std::vector<int32_t>& pool, int32_t previous)
{
    if (pool.empty())
        return previous;

    std::vector<float> weights;
    weights.reserve (pool.size());
    // Weight by distance from previous: 0 takes samePitchShare, exactly 12 takes octaveShare, 6 or
    // more takes an eighth of leapShare, and 1..5 takes a fifth of smallIntervalShare. With
    // previous 40, pool pitches 40, 43, 47 and 52 get same, small, leap and octave in that order.
    for (auto q : pool)
    {
        const int32_t d = std::abs (previous - q);
        float w;
        if (d == 0)
            w = stats.samePitchShare;
        else if (d == 12)
            w = stats.octaveShare;
        else if (d > 5)
            w = stats.leapShare * 0.125f;
        else
            w = stats.smallIntervalShare / 5.0f;
        weights.push_back (w < 0.0001f ? 0.0001f : w);
    }
    // Every weight is at least 0.0001, so the sum is positive and the pick always draws.
    const int i = weightedPick (rng, weights);
    return i < 0 ? pool.back() : pool[(size_t) i];
}

int32_t snapToScale (int32_t pitch, int32_t root, const std::vector<int32_t>& offsets) noexcept
{
    if (offsets.empty())
        return pitch;
    // Floor division puts pitches below the root in the octave beneath: root 40 and pitch 38 give
    // octave -1 and offset 10.
    const auto octave = (int32_t) std::floor ((pitch - root) / 12.0);
    const int32_t off = pitch - root - 12 * octave;

    // Ties keep the offset listed first. With offsets {0, 3, 7} and offset 11, 7 is 4 away but the
    // root above is 1 away, so the next octave's root is returned.
    int32_t best = offsets.front();
    int32_t bestDistance = std::abs (best - off);
    for (auto offset : offsets)
    {
        const int32_t d = std::abs (offset - off);
        if (d < bestDistance)
        {
            best = offset;
            bestDistance = d;
        }
    }
    // The root above wins only when strictly nearer.
    if (12 - off < bestDistance)
        return root + 12 * octave + 12;
    return root + 12 * octave + best;
}

int32_t foldIntoRange (int32_t pitch, int32_t root, int32_t range) noexcept
{
    // The window runs from root - 12 up to, but not including, root + 12 * range + 12, moving
    // pitches by whole octaves. With root 36 and range 1 the window is 24..59, so 62 becomes 50
    // and 20 becomes 32.
    const int32_t r = std::clamp (range, 1, 3);
    const int32_t hi = root + 12 * r + 12;
    const int32_t lo = root - 12;
    if (pitch >= hi)
        pitch -= 12 * ((pitch - hi) / 12 + 1);
    if (pitch < lo)
        pitch += 12 * ((lo - pitch - 1) / 12 + 1);
    return std::clamp (pitch, 0, 127);
}

namespace
{

// The lowest pitch at or above the reference's lowest note that has the reference's key.
int32_t referenceRoot (const ReferencePattern& ref) noexcept
{
    return ref.lowestPitch + pitchClassOf (ref.key - ref.lowestPitch);
}

// The pool and the copied notes both take this path, so their pitches agree.
int32_t fitPitch (int32_t pitch, int32_t refRoot, int32_t root, const std::vector<int32_t>& offsets,
                  int32_t range) noexcept
{
    return foldIntoRange (snapToScale (pitch - refRoot + root, root, offsets), root, range);
}

} // namespace

std::vector<int32_t> buildScaleNotes (const ReferencePattern& ref, int32_t root, const std::vector<int32_t>& offsets,
                                      int32_t range)
{
    const int32_t refRoot = referenceRoot (ref);
    std::vector<int32_t> pool;
    for (const auto& n : ref.notes)
    {
        const int32_t q = fitPitch (n.pitch, refRoot, root, offsets, range);
        if (std::find (pool.begin(), pool.end(), q) == pool.end())
            pool.push_back (q);
    }
    std::sort (pool.begin(), pool.end());
    return pool;
}

std::vector<VaryNote> generateBar (PatternRandom& bar, const ReferenceStats& stats, const std::vector<int32_t>& pool,
                                   int32_t firstStep, int32_t& previous)
{
    std::vector<VaryNote> notes;
    const int32_t start = pickWeighted (bar, stats.stepWeights.data(), 16, 0);
    // A start past step 8 becomes step 0, so a fresh bar never begins in its second half.
    int32_t d = start <= 8 ? start : 0;
    for (;;)
    {
        VaryNote n;
        n.step = firstStep + d;
        n.length = pickLength (bar, stats);
        n.pitch = pickPitch (bar, stats, pool, previous);
        n.velocity = pickVelocity (bar, stats);
        previous = n.pitch;
        notes.push_back (n);
        // The gaps are 1..8 steps. The loop stops once the bar is filled or 20 notes exist, so at
        // least one note is always made.
        d += pickWeighted (bar, stats.gapWeights.data(), 8, 1) + 1;
        if (d >= stepsPerBar || notes.size() >= 20)
            break;
    }
    return notes;
}

namespace
{

// The notes of `from` in bar `sourceBar`, in order, moved into the bar starting at step `o`.
std::vector<VaryNote> notesOfBar (const std::vector<VaryNote>& from, int32_t sourceBar, int32_t o)
{
    std::vector<VaryNote> result;
    for (const auto& n : from)
    {
        if (n.step / stepsPerBar != sourceBar)
            continue;
        auto moved = n;
        moved.step = o + n.step % stepsPerBar;
        result.push_back (moved);
    }
    return result;
}

} // namespace

Bassline varyReferencePattern (const GeneratorParams& p, const ReferencePattern& ref, float vary)
{
    // clampAmount also turns a NaN into 0, which would otherwise slip through every comparison.
    const float v = clampAmount (vary);
    // Any other bar count falls back to 2.
    const int32_t bars = (p.bars == 1 || p.bars == 2 || p.bars == 4) ? p.bars : 2;

    auto result = makeBassline (bars, p.seed);
    if (! ref.loaded || ref.notes.empty())
        return result;

    const auto seed = (uint32_t) p.seed;
    // Summed in 64 bits, so key plus base note cannot overflow before the clamp.
    const auto root = (int32_t) std::clamp ((int64_t) p.key + p.baseNote, (int64_t) 0, (int64_t) 127);
    const auto& offsets = scaleIntervals (p.scale);
    const auto pool = buildScaleNotes (ref, root, offsets, p.range);

    const int32_t refRoot = referenceRoot (ref);
    std::vector<VaryNote> transposed;
    transposed.reserve (ref.notes.size());
    for (const auto& n : ref.notes)
        transposed.push_back (
            { n.step, n.length, fitPitch (n.pitch, refRoot, root, offsets, p.range), n.velocity, false });

    int32_t previous = transposed.front().pitch;
    // The loader and the parser give 1, 2 or 4 bars; a hand-made 0 must not divide by zero.
    const int32_t refBars = std::max (ref.bars, 1);
    // No fresh bars up to vary 0.55, then rising linearly to certain at 1: for example, 0.775
    // gives 0.5.
    const float freshChance = v <= 0.55f ? 0.0f : (v - 0.55f) / 0.45f;
    const auto& stats = ref.stats;

    std::vector<VaryNote> out;
    for (int32_t f = 0; f < bars; ++f)
    {
        const int32_t o = stepsPerBar * f;
        // Reference bars cycle: a 2-bar reference over 4 output bars copies its bars 0, 1, 0, 1.
        const int32_t b = f % refBars;

        // The chance is drawn before the pool is looked at.
        auto barRng = seedPatternRandom (seed, VarySalt::bar, f);
        if (barRng.chance (freshChance) && ! pool.empty())
        {
            const auto fresh = generateBar (barRng, stats, pool, o, previous);
            out.insert (out.end(), fresh.begin(), fresh.end());
            continue;
        }

        const auto copied = notesOfBar (transposed, b, o);

        // A bar past the reference's length may repeat the output bar one reference length back.
        if (f >= refBars)
        {
            auto repeatRng = seedPatternRandom (seed, VarySalt::repeat, f);
            // A higher vary makes a repeat less likely, down to half of barTwoBackShare at 1. An
            // empty earlier bar falls through to copying.
            if (repeatRng.chance ((1.0f - v * 0.5f) * stats.barTwoBackShare))
            {
                const auto repeated = notesOfBar (out, f - refBars, o);
                if (! repeated.empty())
                {
                    out.insert (out.end(), repeated.begin(), repeated.end());
                    continue;
                }
            }
        }

        std::vector<VaryNote> kept;
        for (size_t i = 0; i < copied.size(); ++i)
        {
            // The pitch before this note, as copied (not as varied).
            const int32_t earlier = i == 0 ? previous : copied[i - 1].pitch;
            auto n = copied[i];
            // Seeded by the note's absolute step, so its changes do not depend on the draws made
            // for other notes.
            auto noteRng = seedPatternRandom (seed, VarySalt::note, n.step);

            // A dropped note is still the pitch the next note weighs from, since that comes from
            // copied.
            if (noteRng.chance (v * 0.22f * 0.9f))
                continue;
            if (noteRng.chance (v * 0.85f))
                n.velocity = pickVelocity (noteRng, stats);
            if (noteRng.chance (v * 0.45f))
                n.length = pickLength (noteRng, stats);
            if (noteRng.chance (v * 0.3f))
            {
                const float f1 = noteRng.nextFloat();
                // Up or down an octave with even odds, folded back into range; the pitch pick
                // below may still replace it.
                n.pitch = foldIntoRange (f1 < 0.5f ? n.pitch + 12 : n.pitch - 12, root, p.range);
            }
            if (noteRng.chance (v * 0.6f) && ! pool.empty())
                n.pitch = pickPitch (noteRng, stats, pool, earlier);
            if (noteRng.chance (v * 0.35f))
            {
                const float f2 = noteRng.nextFloat();
                const float f3 = noteRng.nextFloat();
                // Moves one step with chance 0.7, otherwise two, in either direction. A move that
                // would leave the output bar is not made.
                const int32_t s = n.step + (f3 < 0.7f ? 1 : 2) * (f2 < 0.5f ? 1 : -1);
                if (s >= o && s < o + stepsPerBar)
                    n.step = s;
            }
            kept.push_back (n);
        }
        // Carries the last copied pitch of the bar forward, whatever was dropped or changed.
        if (! copied.empty())
            previous = copied.back().pitch;

        // At vary 0 this is 0 and no generator is seeded, so a plain copy gains no note; at vary 1
        // the chance is 0.495.
        const float q = v * 0.45f * 1.1f;
        if (q > 0.0f)
        {
            auto extraRng = seedPatternRandom (seed, VarySalt::extra, f);
            if (extraRng.chance (q))
            {
                const int32_t k = pickWeighted (extraRng, stats.stepWeights.data(), 16, 0);
                const int32_t length = pickLength (extraRng, stats);
                const int32_t pitch = pool.empty() ? root : pickPitch (extraRng, stats, pool, previous);
                const int32_t velocity = pickVelocity (extraRng, stats);
                const bool taken =
                    std::any_of (kept.begin(), kept.end(), [&] (const VaryNote& n) { return n.step == o + k; });
                if (! taken)
                    kept.push_back ({ o + k, length, pitch, velocity, false });
            }
        }
        out.insert (out.end(), kept.begin(), kept.end());
    }

    // One note per step, the lowest; a stable sort makes the survivor of equal step and pitch
    // the one produced first, on every platform.
    std::stable_sort (out.begin(), out.end(), [] (const VaryNote& a, const VaryNote& b) {
        return a.step < b.step || (a.step == b.step && a.pitch < b.pitch);
    });
    out.erase (
        std::unique (out.begin(), out.end(), [] (const VaryNote& a, const VaryNote& b) { return a.step == b.step; }),
        out.end());

    const int32_t w = swingTicks (p.swing);
    // With p.length 0.5 the gate is 1.2, so a 2-sixteenth note lasts 576 ticks; no note is made
    // shorter than 120.
    const float gate = p.length * 1.3f + 0.55f;
    result.notes.reserve (out.size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        auto& n = out[i];
        const int32_t tick = stepTick (n.step, w);
        auto len = (int32_t) std::lroundf (((float) n.length * 240.0f) * gate);
        if (len < 120)
            len = 120;

        if (i + 1 < out.size())
        {
            auto& next = out[i + 1];
            const int32_t gap = (next.step - n.step) * ticksPerStep; // unswung
            const int32_t interval = std::abs (next.pitch - n.pitch);
            bool slides = false;
            // Only notes at most 480 unswung ticks apart, with intervals of 1..5 semitones, may
            // slide. The chance is slide * 0.55, seeded by the step.
            if (gap <= 480 && interval >= 1 && interval <= 5)
            {
                auto slideRng = seedPatternRandom (seed, VarySalt::slide, n.step);
                slides = slideRng.chance (p.slide * 0.55f);
            }
            if (slides)
            {
                // This note overlaps the next by at least 120 ticks so the voice glides into it.
                next.slide = true;
                len = std::max (len, gap + 120);
            }
            else
            {
                // Without a slide, a note ends no later than where the next one starts.
                len = std::min (len, gap);
            }
        }

        len = std::min (len, result.lengthTicks - tick);
        if (len < 16)
            len = 15;
        result.notes.push_back ({ tick, len, std::clamp (n.pitch, 0, 127), std::clamp (n.velocity, 1, 127), n.slide });
    }
    return result;
}

} // namespace grol
