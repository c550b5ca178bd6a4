#pragma once

#include "PatternTypes.h"

// The UK GARAGE style: a phrase of four one-bar patterns over a small pitch pool, syncopated
// rhythms whose gaps lead back to even sixteenths, and note lengths chosen from the distance to the
// next note.
namespace grol
{

// Takes clamped parameters (generateBassline clamps before it dispatches).
Bassline generateUkGarage (const GeneratorParams& clamped);

using GarageBar = std::vector<StepPitch>;

// Same number of notes with equal steps and offsets position by position.
bool sameBar (const GarageBar& a, const GarageBar& b) noexcept;

float garageStepWeight (int32_t step) noexcept;
float garageOffsetWeight (int32_t offset) noexcept;

// The functions below that take a density clamp it to 0..1 themselves. `last` is the running last
// pitch offset of the generation, read and updated in call order.
std::vector<int32_t> buildGaragePitchPool (PatternRandom& rng, const std::vector<int32_t>& intervals, float density,
                                           int32_t range);
std::vector<int32_t> buildGarageRhythm (PatternRandom& rng, float density);
GarageBar buildGarageBar (PatternRandom& rng, const std::vector<int32_t>& rhythm, const std::vector<int32_t>& pool,
                          int32_t& last);
int32_t pickGaragePitch (PatternRandom& rng, const std::vector<int32_t>& palette, int32_t previous);
GarageBar varyGarageSecondHalf (PatternRandom& rng, const GarageBar& bar, const std::vector<int32_t>& pool,
                                float density, int32_t& last);
GarageBar varyGaragePitch (PatternRandom& rng, const GarageBar& bar, const std::vector<int32_t>& pool);
int32_t pickGarageLength (PatternRandom& rng, int32_t span, float noteLength);

} // namespace grol
