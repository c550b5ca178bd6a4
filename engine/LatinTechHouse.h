#pragma once

#include "PatternTypes.h"

// The LATIN TECH HOUSE style: half-bar rhythm cells from a fixed table, walked pitches over a small
// set of scale degrees (some an octave below the root), and bars that repeat the first one or,
// now and then, a fresh variation.
namespace grol
{

// Takes clamped parameters (generateBassline clamps before it dispatches).
Bassline generateLatinTechHouse (const GeneratorParams& clamped);

// A half-bar rhythm figure: ascending steps 0..7 and its weight among the cells.
struct LatinCell
{
    std::vector<int32_t> steps;
    float weight = 0.0f;
};

// The fourteen cells, built once and read-only afterwards.
const std::vector<LatinCell>& latinCells();

float latinDegreeWeight (int32_t offset) noexcept;
float latinIntervalWeight (int32_t offset) noexcept;
bool canDropOctave (int32_t degree) noexcept;

// Pitch offsets in the order they were added (0 first); the span never exceeds 12.
std::vector<int32_t> buildLatinPitchSet (PatternRandom& rng, const std::vector<int32_t>& scale, float density,
                                         int32_t range);
int32_t latinCellTarget (float density) noexcept;
const LatinCell& pickLatinCell (PatternRandom& rng, int32_t target);
PatternBar buildLatinHalf (PatternRandom& rng, const std::vector<int32_t>& cellSteps,
                           const std::vector<int32_t>& pitchSet, int32_t& last, bool first);
int32_t pickLatinPitch (PatternRandom& rng, const std::vector<int32_t>& pitchSet, int32_t previous);

} // namespace grol
