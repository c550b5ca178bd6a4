#pragma once

#include "PatternTypes.h"

// The passes that finish a style's pattern, shared by the style generators, and the overlap repair
// the MIDI file writer runs on its own copy.
namespace grol
{

inline int32_t stepTick (int32_t absoluteStep, int32_t swingDelay) noexcept
{
    return absoluteStep * ticksPerStep + ((absoluteStep & 1) != 0 ? swingDelay : 0);
}

bool noteTickLess (const PatternNote& a, const PatternNote& b) noexcept;

void sortByTick (std::vector<PatternNote>& notes);
void trimToNextNote (std::vector<PatternNote>& notes, int32_t margin) noexcept;
void applySlides (Bassline& pattern, PatternRandom& rng, float slideAmount, int32_t swingDelay) noexcept;
void clampToPatternEnd (std::vector<PatternNote>& notes, int32_t lengthTicks) noexcept;
void trimOverlaps (Bassline& pattern);

} // namespace grol
