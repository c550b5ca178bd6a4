#pragma once

#include "PatternTypes.h"

// The TECH HOUSE style: a weighted pitch set over one to three octaves, a rhythm leaning on the
// off-beats, pitches walked by closeness, and a second bar that keeps the first half of bar A.
namespace grol
{

// Takes clamped parameters (generateBassline clamps before it dispatches).
Bassline generateTechHouse (const GeneratorParams& clamped);

float intervalWeight (int32_t offset) noexcept;
float octaveWeight (int32_t octave) noexcept;
float stepWeight (int32_t step) noexcept;

std::vector<int32_t> buildPitchSet (PatternRandom& rng, int32_t scaleIndex, int32_t range);
int32_t notesPerBar (float density) noexcept;
std::vector<int32_t> pickSteps (PatternRandom& rng, int32_t n);
int32_t walkPitch (PatternRandom& rng, const std::vector<int32_t>& pitchSet, int32_t previous);
void raiseTopNote (PatternRandom& rng, PatternBar& bar, const std::vector<int32_t>& pitchSet, int32_t top);
PatternBar varySecondHalf (PatternRandom& rng, const PatternBar& bar, const std::vector<int32_t>& pitchSet);

} // namespace grol
