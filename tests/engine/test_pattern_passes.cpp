/*
 * Unit tests for the shared passes: swing placement, slides, clamping to the pattern end, trimming
 * to the next note, overlap trimming and sorting. Patterns are built by hand, so every expected
 * length can be worked out from the ticks.
 */
#include "PatternPasses.h"

#include <gtest/gtest.h>

using namespace grol;

namespace
{
PatternNote note (int tick, int length, int pitch)
{
    // Every test note has velocity 100 and no slide, so only tick, length and pitch vary.
    return { tick, length, pitch, 100, false };
}
Bassline pattern (std::vector<PatternNote> notes, int bars = 1)
{
    Bassline b;
    b.notes = std::move (notes);
    b.bars = bars;
    b.lengthTicks = bars * ticksPerBar;
    return b;
}
} // namespace

TEST (StepTick, SwingDelaysOnlyOddSteps)
{
    // Steps are 240 ticks apart, and swing is added only on odd steps: step 1 with swing 160 lands
    // on 240 + 160 = 400.
    EXPECT_EQ (stepTick (0, 160), 0);
    EXPECT_EQ (stepTick (1, 160), 400);
    EXPECT_EQ (stepTick (2, 160), 480);
    EXPECT_EQ (stepTick (17, 80), 17 * 240 + 80);
}

TEST (ApplySlides, AmountZeroChangesNothingAndDrawsNothing)
{
    auto b = pattern ({ note (0, 100, 40), note (240, 100, 43) });
    PatternRandom rng (5), ref (5);
    applySlides (b, rng, 0.0f, 0);
    EXPECT_FALSE (b.notes[1].slide);
    EXPECT_EQ (b.notes[0].length, 100);
    EXPECT_EQ (rng.state, ref.state);
}

TEST (ApplySlides, AmountOneSlidesEveryCandidateWithoutDrawing)
{
    // With swing 160: step 0 -> 1 is 400 ticks, 1 -> 2 is 80, 2 -> 4 is 480 (never a candidate).
    auto b = pattern ({ note (0, 100, 40), note (400, 50, 43), note (480, 100, 45), note (960, 100, 40) });
    PatternRandom rng (5), ref (5);
    applySlides (b, rng, 1.0f, 160);
    EXPECT_EQ (rng.state, ref.state);
    EXPECT_TRUE (b.notes[1].slide);
    EXPECT_TRUE (b.notes[2].slide);
    EXPECT_FALSE (b.notes[3].slide);
    // A sliding note stretches its predecessor to 24 ticks past its own onset: 400 + 24 = 424, and
    // 80 + 24 = 104.
    EXPECT_EQ (b.notes[0].length, 424);
    EXPECT_EQ (b.notes[1].length, 104);
}

TEST (ApplySlides, EqualPitchesNeitherSlideNorDrawAndLongNotesStayLong)
{
    auto same = pattern ({ note (0, 100, 40), note (240, 100, 40) });
    PatternRandom rng (5), ref (5);
    applySlides (same, rng, 0.5f, 0);
    EXPECT_FALSE (same.notes[1].slide);
    EXPECT_EQ (rng.state, ref.state);

    auto longFirst = pattern ({ note (0, 900, 40), note (240, 100, 43) });
    applySlides (longFirst, rng, 1.0f, 0);
    EXPECT_TRUE (longFirst.notes[1].slide);
    // A note that already reaches past the next onset keeps its 900 ticks; the slide never
    // shortens it.
    EXPECT_EQ (longFirst.notes[0].length, 900);
}

TEST (ApplySlides, PartialAmountDrawsOncePerCandidate)
{
    auto b = pattern ({ note (0, 100, 40), note (240, 100, 43), note (480, 100, 45) });
    PatternRandom rng (9), ref (9);
    // ref replays the expected draws: one nextFloat per candidate, with a slide whenever the draw
    // is below the amount.
    const bool first = ref.nextFloat() < 0.5f;
    const bool second = ref.nextFloat() < 0.5f;
    applySlides (b, rng, 0.5f, 0);
    EXPECT_EQ (rng.state, ref.state);
    EXPECT_EQ (b.notes[1].slide, first);
    EXPECT_EQ (b.notes[2].slide, second);
}

TEST (ClampToPatternEnd, EndsInsideThePatternAndLastsAtLeast15Ticks)
{
    std::vector<PatternNote> notes { note (0, 5000, 40), note (3830, 100, 40), note (100, 10, 40) };
    clampToPatternEnd (notes, 3840);
    // The note at tick 0 is cut at the 3840-tick end. The 15-tick minimum wins over the end, so
    // the note at 3830 gets 15 rather than 10.
    EXPECT_EQ (notes[0].length, 3840);
    EXPECT_EQ (notes[1].length, 15);
    EXPECT_EQ (notes[2].length, 15);
}

TEST (TrimToNextNote, KeepsAMarginBeforeTheNextNote)
{
    std::vector<PatternNote> notes { note (0, 500, 40), note (240, 500, 40), note (241, 50, 40) };
    trimToNextNote (notes, 1);
    // With margin 1, the note at 0 ends one tick before 240. The note at 240 has no room before
    // 241 but keeps length 1, and the last note is untouched.
    EXPECT_EQ (notes[0].length, 239);
    EXPECT_EQ (notes[1].length, 1);
    EXPECT_EQ (notes[2].length, 50);
}

TEST (TrimOverlaps, OnlyTheNextNoteOfTheSamePitchShortensANote)
{
    auto b = pattern ({ note (0, 500, 40), note (240, 100, 43), note (480, 100, 40) });
    trimOverlaps (b);
    // The pitch-43 note at 240 is ignored; the next pitch-40 note, at 480, cuts the first note to
    // 479.
    EXPECT_EQ (b.notes[0].length, 479);
    EXPECT_EQ (b.notes[1].length, 100);

    auto twins = pattern ({ note (0, 300, 40), note (0, 200, 40) });
    trimOverlaps (twins);
    // For the same pitch on the same tick, the first note is cut to 1 tick.
    EXPECT_EQ (twins.notes[0].length, 1);
    EXPECT_EQ (twins.notes[1].length, 200);
}

TEST (TrimOverlaps, SortsStablyAndLeavesSlideOverlapsOfOtherPitches)
{
    auto b = pattern ({ note (480, 100, 45), note (0, 300, 40), note (240, 400, 43) });
    // Input out of tick order is sorted first. Overlaps between different pitches, such as 300
    // ticks over 240 and 400 over 480, are kept.
    trimOverlaps (b);
    ASSERT_EQ (b.notes.size(), 3u);
    EXPECT_EQ (b.notes[0].tick, 0);
    EXPECT_EQ (b.notes[0].length, 300);
    EXPECT_EQ (b.notes[1].length, 400);
}

TEST (Passes, EmptyListsPassThrough)
{
    Bassline b;
    PatternRandom rng (1), ref (1);
    sortByTick (b.notes);
    trimToNextNote (b.notes, 1);
    applySlides (b, rng, 1.0f, 0);
    clampToPatternEnd (b.notes, 3840);
    trimOverlaps (b);
    EXPECT_TRUE (b.notes.empty());
    EXPECT_EQ (rng.state, ref.state);
}
