/*
 * Post-processing passes over a pattern's note list. They sort notes by tick, shorten each note to
 * stop before the next, mark slides between neighbouring notes of different pitch, cap lengths at
 * the pattern's end, and cut short a note that a later note of the same pitch overlaps.
 * applySlides and trimToNextNote compare neighbours in list order, so they expect notes already
 * sorted by tick. finishPattern runs slides before the end clamp, so a note lengthened for a slide
 * is still capped.
 */
#include "PatternPasses.h"

#include <algorithm>

namespace grol
{

bool noteTickLess (const PatternNote& a, const PatternNote& b) noexcept
{
    return a.tick < b.tick;
}

void sortByTick (std::vector<PatternNote>& notes)
{
    std::sort (notes.begin(), notes.end(), noteTickLess);
}

void trimToNextNote (std::vector<PatternNote>& notes, int32_t margin) noexcept
{
    // Each note except the last ends at most `margin` ticks before the next one starts, and never
    // gets shorter than 1. For example, ticks 0 and 240 with margin 20 cap the first note at 220.
    for (size_t j = 0; j + 1 < notes.size(); ++j)
        notes[j].length = std::min (notes[j].length, std::max (notes[j + 1].tick - notes[j].tick - margin, 1));
}

void applySlides (Bassline& pattern, PatternRandom& rng, float slideAmount, int32_t swingDelay) noexcept
{
    auto& notes = pattern.notes;
    for (size_t j = 1; j < notes.size(); ++j)
    {
        const int32_t d = notes[j].tick - notes[j - 1].tick;
        // Under swing the gap between adjacent steps alternates between 240 + delay and 240 -
        // delay, so a swing delay of 80 accepts gaps of 320 or 160.
        const bool candidate = (d == ticksPerStep + swingDelay || d == ticksPerStep - swingDelay)
            && notes[j].pitch != notes[j - 1].pitch && slideAmount > 0.0f;
        if (! candidate)
            continue;
        // When slideAmount is 1 or more, no draw is made, so the generator's sequence advances
        // only for candidates at lower amounts.
        const bool slides = slideAmount >= 1.0f || rng.nextFloat() < slideAmount;
        if (slides)
        {
            notes[j].slide = true;
            // The earlier note is held at least 24 ticks past the start of the sliding note, so
            // the two overlap.
            notes[j - 1].length = std::max (notes[j - 1].length, d + 24);
        }
    }
}

void clampToPatternEnd (std::vector<PatternNote>& notes, int32_t lengthTicks) noexcept
{
    for (auto& n : notes)
    {
        n.length = std::min (n.length, lengthTicks - n.tick);
        // Any length below 16 becomes 15, including a negative one from a note at or past
        // lengthTicks.
        if (n.length < 16)
            n.length = 15;
    }
}

void finishPattern (Bassline& pattern, PatternRandom& rng, float slideAmount, int32_t swingDelay) noexcept
{
    applySlides (pattern, rng, slideAmount, swingDelay);
    clampToPatternEnd (pattern.notes, pattern.lengthTicks);
}

void trimOverlaps (Bassline& pattern)
{
    auto& notes = pattern.notes;
    // The stable sort keeps notes of equal tick in their previous order. Each note is then checked
    // only against the first later note of the same pitch, and is cut to end one tick before it
    // (at least 1).
    std::stable_sort (notes.begin(), notes.end(), noteTickLess);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        for (size_t k = i + 1; k < notes.size(); ++k)
        {
            if (notes[k].pitch != notes[i].pitch)
                continue;
            if (notes[k].tick < notes[i].tick + notes[i].length)
                notes[i].length = std::max (notes[k].tick - notes[i].tick - 1, 1);
            break;
        }
    }
}

} // namespace grol
