#pragma once

#include "PatternTypes.h"

// The FUNK / DISCO HOUSE style: a pitch pool that always holds the root and its octave, a rhythm of
// short gaps (now and then an even grid), pitches chosen by interval, by closeness to a per-step
// target height and by the wish to keep moving one way, and lengths snapped to musical values.
namespace grol
{

// Takes clamped parameters (generateBassline clamps before it dispatches).
Bassline generateFunkDisco (const GeneratorParams& clamped);

// Ascending offsets, always holding 0 and 12; 5 to 9 values when the scale allows.
std::vector<int32_t> buildFunkPitchPool (PatternRandom& rng, const std::vector<int32_t>& intervals, float density,
                                         int32_t range);
// Ascending distinct steps 0..15, never empty.
std::vector<int32_t> buildFunkRhythm (PatternRandom& rng, float density);
// One note per rhythm step; lastPitch carries the running pitch from bar to bar.
std::vector<StepPitch> buildFunkBar (PatternRandom& rng, const std::vector<int32_t>& rhythm,
                                     const std::vector<int32_t>& pool, int32_t& lastPitch);
int32_t pickFunkPitch (PatternRandom& rng, const std::vector<int32_t>& pool, int32_t previous, int32_t step,
                       int32_t direction);

float funkPoolWeight (int32_t offset) noexcept;
// The nearest of 0.5, 0.75, 1, 1.5, 1.75, 2, 2.5 and 3 steps; a tie goes to the smaller value.
float snapFunkLength (float steps) noexcept;

} // namespace grol
