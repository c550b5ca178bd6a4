#pragma once

#include "Reference.h"

// The variation generator: while a reference is loaded every roll is a variation of it, copied
// bar by bar, fitted to the current key, scale and range, and varied by the "vary" amount (0 keeps
// the reference as close as the settings allow, 1 makes every bar new from its statistics).
// Deterministic: its random generators are seeded from the roll's seed, a salt per purpose and a
// bar or step index, so what one bar or note draws does not shift the draws of the others.
namespace grol
{

// Working note: an absolute 16th step, a length in 16ths.
struct VaryNote
{
    int32_t step = 0;
    int32_t length = 0;
    int32_t pitch = 0;
    int32_t velocity = 0;
    bool slide = false;
};

// Salts of the five generators.
namespace VarySalt
{
constexpr uint64_t bar = 0x451e71c398a40259ULL;    // copy or fresh bar, then a fresh bar's draws
constexpr uint64_t repeat = 0x0476b930b588e812ULL; // a bar past the reference repeats an earlier one
constexpr uint64_t note = 0x8327480aef52b384ULL;   // the variations of one copied note
constexpr uint64_t extra = 0xc3cf009dd26dcdcbULL;  // the extra note of a copied bar
constexpr uint64_t slide = 0x427f8f780c37993dULL;  // whether a note slides into the next
} // namespace VarySalt

PatternRandom seedPatternRandom (uint32_t seed, uint64_t salt, int32_t index) noexcept;

// One nextFloat draw, not scaled by the sum: returns the first index at which the running
// remainder is at most 0, or fallback when the weights run out.
int32_t pickWeighted (PatternRandom& rng, const float* weights, int32_t count, int32_t fallback) noexcept;
int32_t pickLength (PatternRandom& rng, const ReferenceStats& stats) noexcept;
int32_t pickVelocity (PatternRandom& rng, const ReferenceStats& stats) noexcept;
// Returns previous without a draw when the pool is empty.
int32_t pickPitch (PatternRandom& rng, const ReferenceStats& stats, const std::vector<int32_t>& pool, int32_t previous);

int32_t snapToScale (int32_t pitch, int32_t root, const std::vector<int32_t>& offsets) noexcept;
int32_t foldIntoRange (int32_t pitch, int32_t root, int32_t range) noexcept;
std::vector<int32_t> buildScaleNotes (const ReferencePattern& ref, int32_t root, const std::vector<int32_t>& offsets,
                                      int32_t range);
std::vector<VaryNote> generateBar (PatternRandom& bar, const ReferenceStats& stats, const std::vector<int32_t>& pool,
                                   int32_t firstStep, int32_t& previous);

// Uses key, scale, range, slide, bars, swing, length, baseNote and seed of the parameters.
Bassline varyReferencePattern (const GeneratorParams& p, const ReferencePattern& ref, float vary);

} // namespace grol
