#pragma once

#include "PatternTypes.h"

// The MINIMAL BASS style: a small pool of offsets close to the root, a rhythm thinned or filled from
// an even grid, pitches that mostly repeat or return to the root, and at least half of every freshly
// built bar on the root.
namespace grol
{

// Takes clamped parameters (generateBassline clamps before it dispatches).
Bassline generateMinimalBass (const GeneratorParams& clamped);

// Offsets in the order they were added, 0 first; 1 to 6 values between -4 and 7.
std::vector<int32_t> buildMinimalPitchPool (PatternRandom& rng, const std::vector<int32_t>& intervals, float density);
int32_t minimalPoolSize (PatternRandom& rng, float density);
int32_t minimalNoteCount (PatternRandom& rng, float density);
// Ascending distinct steps 0..15.
std::vector<int32_t> buildMinimalRhythm (PatternRandom& rng, int32_t wanted);
std::vector<StepPitch> buildMinimalBar (PatternRandom& rng, const std::vector<int32_t>& rhythm,
                                        const std::vector<int32_t>& pool);
int32_t pickMinimalPitch (PatternRandom& rng, const std::vector<int32_t>& pool, int32_t step, int32_t previous);
std::vector<StepPitch> varyMinimalBar (PatternRandom& rng, const std::vector<StepPitch>& bar,
                                       const std::vector<int32_t>& pool);

// 0 for every offset that can never join the pool.
float minimalPoolWeight (int32_t offset) noexcept;

} // namespace grol
