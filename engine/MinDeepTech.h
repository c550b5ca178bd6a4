#pragma once

#include "PatternTypes.h"

// The MIN DEEP TECH style: a small pitch set leaning on the minor seventh, fourth, fifth, minor
// sixth and the semitone above the root, one rhythm with a strong downbeat, root-leaning pitch walks
// with an occasional octave jump, and long notes. Bar B thins bar A and may gain one note, which can
// share a step with another.
namespace grol
{

// Takes clamped parameters (generateBassline clamps before it dispatches).
Bassline generateMinDeepTech (const GeneratorParams& clamped);

// Offsets in the order they were added, 0 first; at most 6 values, some possibly an octave down.
std::vector<int32_t> buildDeepPitchSet (PatternRandom& rng, const std::vector<int32_t>& scale, float density);
int32_t deepNoteCount (PatternRandom& rng, float density);
// Ascending distinct steps 0..15, at most min(count, 16) of them.
std::vector<int32_t> buildDeepRhythm (PatternRandom& rng, int32_t count);
int32_t walkDeepPitch (PatternRandom& rng, const std::vector<int32_t>& pitchSet, int32_t previous, int32_t step);

// Lookups by pitch class (any offset is reduced to its pitch class first) and by step 0..15.
float deepDegreeWeight (int32_t pitchClass) noexcept;
float deepIntervalWeight (int32_t pitchClass) noexcept;
float deepStepWeight (int32_t step) noexcept;
bool canDropDeepOctave (int32_t offset) noexcept;

} // namespace grol
