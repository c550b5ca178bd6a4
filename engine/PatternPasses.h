#pragma once

#include "PatternTypes.h"

#include <algorithm>

// The passes that turn a style's bars into a finished pattern, shared by the style generators, and
// the overlap repair the MIDI file writer runs on its own copy.
namespace grol
{

inline int32_t stepTick (int32_t absoluteStep, int32_t swingDelay) noexcept
{
    return absoluteStep * ticksPerStep + ((absoluteStep & 1) != 0 ? swingDelay : 0);
}

// Appends the notes of a style's bars to the pattern, bar after bar. `barOf` (called once per
// output bar, in order, before that bar's notes, so it may draw) names the list of StepPitch that
// output bar b plays; each of its notes, in order, gets tick stepTick (16 b + step, swingDelay),
// pitch root + offset clamped to 0..127 and slide false, and then `shape` (PatternNote&, const
// StepPitch&) gives it its length and velocity with the style's own draws.
template <typename BarOf, typename Shape>
void appendBarNotes (Bassline& pattern, int32_t root, int32_t swingDelay, BarOf&& barOf, Shape&& shape)
{
    // At most 17 notes a bar: a MIN DEEP TECH bar B may gain one on an occupied step.
    pattern.notes.reserve (pattern.notes.size() + (size_t) pattern.bars * 17);
    for (int32_t b = 0; b < pattern.bars; ++b)
    {
        const std::vector<StepPitch>& bar = barOf (b);
        for (const auto& sp : bar)
        {
            PatternNote n;
            n.tick = stepTick (stepsPerBar * b + sp.step, swingDelay);
            n.pitch = std::clamp (root + sp.offset, 0, 127);
            n.slide = false;
            shape (n, sp);
            pattern.notes.push_back (n);
        }
    }
}

bool noteTickLess (const PatternNote& a, const PatternNote& b) noexcept;

void sortByTick (std::vector<PatternNote>& notes);
void trimToNextNote (std::vector<PatternNote>& notes, int32_t margin) noexcept;
void applySlides (Bassline& pattern, PatternRandom& rng, float slideAmount, int32_t swingDelay) noexcept;
void clampToPatternEnd (std::vector<PatternNote>& notes, int32_t lengthTicks) noexcept;
void trimOverlaps (Bassline& pattern);

// The last two passes of the standard tail of styles 1 to 5: applySlides with the style's generator
// (continuing its sequence) and the swing delay that placed the steps, then clampToPatternEnd.
void finishPattern (Bassline& pattern, PatternRandom& rng, float slideAmount, int32_t swingDelay) noexcept;

} // namespace grol
