/*
 * Checks the basic pattern helpers. clampParams limits every generator field, and the style, note
 * and scale tables fall back to their first entry. swingTicks and the pitch extent helpers handle
 * edge input, and PatternRandom and weightedPick give a fixed sequence from each seed. The random
 * tests compare generator state before and after each call, so they fix how many draws a call
 * makes as well as what it returns; one draw more or less shifts every later value.
 */
#include "PatternTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace grol;

TEST (GeneratorParamsClamp, OutOfRangeFieldsBecomeTheirDefaultsOrLimits)
{
    struct Case
    {
        int genre, scale, range, bars, baseNote, key, seed;
        int wantGenre, wantScale, wantRange, wantBars, wantBase, wantKey, wantSeed;
    };
    // Read across: genre and scale outside their tables fall back to 0, range is held to 1..3, and
    // bars other than 1, 2 or 4 become 2. baseNote is held to 0..96, key wraps by twelve (-13 and
    // -1 give 11, 25 gives 1), and seed 0 becomes 1 while negative seeds stay.
    const Case cases[] = {
        { -1, -3, 0, 3, -5, -13, 0, 0, 0, 1, 2, 0, 11, 1 },
        { 9, 6, 7, 8, 120, 25, 5, 0, 0, 3, 2, 96, 1, 5 },
        { 5, 5, 2, 4, 48, 11, -7, 5, 5, 2, 4, 48, 11, -7 },
        { 3, 2, 3, 1, 24, -1, 999999, 3, 2, 3, 1, 24, 11, 999999 },
    };
    for (const auto& c : cases)
    {
        GeneratorParams p;
        p.genre = c.genre;
        p.scale = c.scale;
        p.range = c.range;
        p.bars = c.bars;
        p.baseNote = c.baseNote;
        p.key = c.key;
        p.seed = c.seed;
        const auto q = clampParams (p);
        EXPECT_EQ (q.genre, c.wantGenre);
        EXPECT_EQ (q.scale, c.wantScale);
        EXPECT_EQ (q.range, c.wantRange);
        EXPECT_EQ (q.bars, c.wantBars);
        EXPECT_EQ (q.baseNote, c.wantBase);
        EXPECT_EQ (q.key, c.wantKey);
        EXPECT_EQ (q.seed, c.wantSeed);
    }
}

TEST (GeneratorParamsClamp, AmountsAreLimitedAndNaNBecomesZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> cases[] = { { 1.5f, 1.0f }, { -0.2f, 0.0f }, { nan, 0.0f }, { 0.3f, 0.3f } };
    for (auto [in, want] : cases)
    {
        GeneratorParams p;
        // One input goes into all four amounts, so each pair shows every field held to 0..1 on its
        // own, with NaN giving 0.
        p.density = p.slide = p.swing = p.length = in;
        const auto q = clampParams (p);
        EXPECT_EQ (q.density, want);
        EXPECT_EQ (q.slide, want);
        EXPECT_EQ (q.swing, want);
        EXPECT_EQ (q.length, want);
    }
}

TEST (Tables, StyleKeysAreMatchedExactly)
{
    EXPECT_EQ (genreFromKey ("ukgarage"), 5);
    EXPECT_EQ (genreFromKey ("latin"), 1);
    EXPECT_EQ (genreFromKey ("Latin"), 0);
    EXPECT_EQ (genreFromKey (" latin"), 0);
    EXPECT_EQ (genreFromKey ("latin "), 0);
    EXPECT_EQ (genreFromKey (""), 0);
    EXPECT_EQ (genreFromKey ("techhouse"), 0);
    // Every index maps to a key that maps back to the same index, so no two styles share a key.
    for (int i = 0; i < numGenres; ++i)
        EXPECT_EQ (genreFromKey (genreKey (i)), i);
    EXPECT_STREQ (genreDisplayName (6), "TECH HOUSE");
    EXPECT_STREQ (genreDisplayName (4), "FUNK / DISCO HOUSE");
    EXPECT_STREQ (genreKey (-1), "techhouse");
}

TEST (Tables, OutOfRangeIndicesGiveTheFirstEntry)
{
    EXPECT_STREQ (noteName (12), "C");
    EXPECT_STREQ (noteName (-1), "C");
    EXPECT_STREQ (noteName (10), "A#");
    EXPECT_STREQ (scaleName (6), "MINOR");
    EXPECT_STREQ (scaleName (3), "HARM MINOR");
    EXPECT_EQ (scaleIntervals (4), (std::vector<int32_t> { 0, 3, 5, 7, 10 }));
    // Equal addresses show that scaleIntervals returns a reference into its table, and that -1
    // falls back to entry 0.
    EXPECT_EQ (&scaleIntervals (-1), &scaleIntervals (0));
}

TEST (Tables, SwingTicksRoundsTheClampedAmount)
{
    // 0.5 of the 160-tick maximum gives 80; 1.7 is held to 1 first, giving 160.
    EXPECT_EQ (swingTicks (0.5f), 80);
    EXPECT_EQ (swingTicks (1.7f), 160);
    EXPECT_EQ (swingTicks (-1.0f), 0);
    EXPECT_EQ (swingTicks (std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST (Tables, PitchExtentOfEmptyAndShortLists)
{
    // With no notes the helpers return fixed defaults, 48 and 36, so the highest is never below
    // the lowest.
    EXPECT_EQ (highestPitch ({}), 48);
    EXPECT_EQ (lowestPitch ({}), 36);
    std::vector<PatternNote> one { { 0, 10, 60, 100, false } };
    EXPECT_EQ (highestPitch (one), 60);
    EXPECT_EQ (lowestPitch (one), 60);
    one.push_back ({ 240, 10, 41, 100, false });
    EXPECT_EQ (highestPitch (one), 60);
    EXPECT_EQ (lowestPitch (one), 41);
}

TEST (PatternRandom, SeedOneGivesThePublishedStateAndOutputs)
{
    PatternRandom rng (1);
    EXPECT_EQ (rng.state, 0x9d0315400ad203ceULL);
    const uint32_t want[] = { 3355653132u, 2397455696u, 2085876682u, 161800957u };
    for (auto w : want)
        EXPECT_EQ (rng.next(), w);

    PatternRandom fresh (1);
    // A fresh generator starts the float from the initial state rather than after the four draws
    // above.
    EXPECT_EQ (fresh.nextFloat(), 0.7812988758087158f);
}

TEST (PatternRandom, NextBelowSequenceAndDrawCounts)
{
    PatternRandom rng (1);
    const uint32_t want[] = { 0, 12, 6, 6, 9 };
    for (auto w : want)
        EXPECT_EQ (rng.nextBelow (13), w);

    PatternRandom a (7), b (7);
    // nextBelow(0) returns 0 without drawing, while nextBelow(1) still spends one draw, matched by
    // one next() on b.
    EXPECT_EQ (a.nextBelow (0), 0u);
    EXPECT_EQ (a.state, b.state);
    EXPECT_EQ (a.nextBelow (1), 0u);
    b.next();
    EXPECT_EQ (a.state, b.state);
}

TEST (PatternRandom, ChanceDrawsOnlyStrictlyBetweenZeroAndOne)
{
    for (float p : { 0.0f, -0.5f, 1.0f, 2.0f })
    {
        PatternRandom rng (3);
        const auto before = rng.state;
        // At or below 0 gives false and at or above 1 gives true, with no draw; only a probability
        // strictly inside 0..1 spends one draw.
        EXPECT_EQ (rng.chance (p), p >= 1.0f);
        EXPECT_EQ (rng.state, before);
    }
    PatternRandom rng (3), ref (3);
    rng.chance (0.5f);
    ref.next();
    EXPECT_EQ (rng.state, ref.state);
}

TEST (PatternRandom, SeedZeroIsAValidSeed)
{
    PatternRandom rng (0);
    EXPECT_EQ (rng.state, 0x34a37c9e094255e5ULL);
    const float f = rng.nextFloat();
    EXPECT_GE (f, 0.0f);
    EXPECT_LT (f, 1.0f);
}

TEST (PatternRandom, WeightedPickMakesOneDrawAndSkipsEmptySums)
{
    PatternRandom rng (11), ref (11);
    const std::vector<float> zero { 0.0f, 0.0f };
    EXPECT_EQ (weightedPick (rng, zero), -1);
    EXPECT_EQ (rng.state, ref.state);

    const std::vector<float> weights { 1.0f, 0.0f, 3.0f };
    // The expected pick follows from the one draw, f in [0, 4): if f - 1 is not above 0, entry 0
    // wins; otherwise the zero weight of entry 1 is passed and entry 2 is taken, e.g. f = 2.5
    // gives 2.
    const float f = ref.nextFloat() * 4.0f;
    const int pick = weightedPick (rng, weights);
    EXPECT_EQ (rng.state, ref.state);
    EXPECT_EQ (pick, f - 1.0f <= 0.0f ? 0 : 2);
}
