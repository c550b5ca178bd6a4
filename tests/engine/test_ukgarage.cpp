/*
 * Tests of the UK garage bass style, from its building blocks up to whole basslines: the rhythm,
 * the pitch pool, single pitch and length choices, the two bar variations, and generateBassline
 * across bar counts and extreme settings. Each test seeds its own PatternRandom. Many of them copy
 * the generator first and then count the draws with drawsBetween, so they check how much
 * randomness each step uses as well as what it returns. The full-pattern tests walk hundreds of
 * seeds and assert properties that must hold for every note.
 */
#include "Generator.h"
#include "PatternChecks.h"
#include "UkGarage.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace grol;
using grol::testing::drawsBetween;
using grol::testing::isAscendingAndDistinct;
using grol::testing::styleParams;

namespace
{
// Generator parameters for the style these tests cover, with the given seed, density and bar
// count; every whole-bassline test below starts from it and then overrides single fields.
GeneratorParams garage (int seed, float density, int bars)
{
    return styleParams (5, seed, density, bars, 36);
}

// Share of `trials` calls of pickGarageLength that hold the note to the next one.
double holdShare (int32_t span, float noteLength)
{
    // A fixed seed keeps the shares repeatable. With 20000 trials the standard error at a share of
    // .5 is sqrt(.25 / 20000) ≈ .0035, so the .01 to .015 tolerances below allow about three to
    // four of those.
    PatternRandom rng (99);
    const int trials = 20000;
    int held = 0;
    for (int i = 0; i < trials; ++i)
        held += pickGarageLength (rng, span, noteLength) == span ? 1 : 0;
    return held / (double) trials;
}
} // namespace

// Across densities from 0 to 1, every rhythm has at least two steps, starts on step 0, 3 or 4,
// ends by step 15 and rises strictly. One generator per density supplies 3000 rhythms, so later
// rhythms start from varied generator states.
TEST (UkGarage, RhythmsHoldAtLeastTwoAscendingSteps)
{
    for (float density : { 0.0f, 0.3f, 0.6f, 1.0f })
    {
        PatternRandom rng (321);
        for (int i = 0; i < 3000; ++i)
        {
            const auto steps = buildGarageRhythm (rng, density);
            ASSERT_GE (steps.size(), 2u);
            EXPECT_TRUE (steps.front() == 0 || steps.front() == 3 || steps.front() == 4) << steps.front();
            EXPECT_LE (steps.back(), 15);
            EXPECT_TRUE (isAscendingAndDistinct (steps));
        }
    }
}

TEST (UkGarage, PoolPicksFourToSixValues)
{
    struct Case
    {
        float density;
        int range;
        int picks;
    };
    // Each case gives the density, the range in octaves and the expected number of picks.
    // Densities outside 0..1 must behave like the nearest end. For example, {0.25, 2, 5} expects 2
    // octave draws plus 5 picks, so 7 draws, and a pool of 6 values plus any ±12 the octave draws
    // add.
    const Case cases[] = { { 0.0f, 1, 4 },  { 1.0f, 1, 6 }, { 0.0f, 2, 4 },  { 1.0f, 3, 6 },
                           { 0.25f, 2, 5 }, { 0.7f, 2, 6 }, { -1.0f, 1, 4 }, { 9.0f, 2, 6 } };
    for (const auto& c : cases)
    {
        bool saw24 = false;
        for (int seed = 1; seed <= 300; ++seed)
        {
            SCOPED_TRACE ("density " + std::to_string (c.density) + " range " + std::to_string (c.range) + " seed "
                          + std::to_string (seed));
            PatternRandom rng ((uint32_t) seed);
            // A copy of the generator from before the call, so drawsBetween can count the draws
            // the pool took.
            const PatternRandom start = rng;
            const auto pool = buildGaragePitchPool (rng, scaleIntervals (0), c.density, c.range);
            const int octaveDraws = c.range >= 2 ? 2 : 0;
            EXPECT_EQ (drawsBetween (start, rng), octaveDraws + c.picks);
            EXPECT_TRUE (isAscendingAndDistinct (pool));
            EXPECT_EQ (std::count (pool.begin(), pool.end(), 0), 1);
            // With a range of one octave nothing may go below -5. With two or more, the pool may
            // reach down to -17.
            EXPECT_GE (pool.front(), c.range == 1 ? -5 : -17);
            EXPECT_LE (pool.back(), 24);
            // Every pick adds a value; the octave draws may add 12 and -12 on top.
            const int fromOctaves = octaveDraws == 0
                ? 0
                : (int) std::count_if (pool.begin(), pool.end(), [] (int v) { return v == 12 || v == -12; });
            // The 1 counts the root 0, which is always in the pool exactly once. The picks each
            // add a distinct value, and only the octave draws may add more.
            EXPECT_GE ((int) pool.size(), 1 + c.picks);
            EXPECT_LE ((int) pool.size(), 1 + c.picks + fromOctaves);
            saw24 = saw24 || pool.back() == 24;
        }
        // Of 300 seeds, at least one must put 24 in a three-octave pool.
        if (c.range == 3)
        {
            EXPECT_TRUE (saw24) << "24 is a candidate of three octaves";
        }
    }
}

TEST (UkGarage, PitchPickAvoidsThePreviousPitch)
{
    PatternRandom rng (5);
    PatternRandom start = rng;
    // A lone candidate is returned even when it equals the previous pitch. An empty list gives 0.
    // Neither case draws from the generator.
    EXPECT_EQ (pickGaragePitch (rng, { 7 }, 7), 7);
    EXPECT_EQ (pickGaragePitch (rng, {}, 3), 0);
    EXPECT_EQ (drawsBetween (start, rng), 0) << "nothing to choose, nothing drawn";
    for (int i = 0; i < 200; ++i)
        EXPECT_NE (pickGaragePitch (rng, { 0, 5, 12 }, 5), 5);
}

TEST (UkGarage, LengthClassesAndHoldProbabilities)
{
    // Hold probability (1.57 L + .45) f, capped at .97: class 0 f = .82, class 4 f = .3.
    EXPECT_NEAR (holdShare (240, 1.0f), 0.97, 0.01);
    // Span 1200 is the class with f = .3, so at L = 1 the share is (1.57 + .45) × .3 = .606. At
    // span 240 the same 2.02 × .82 ≈ 1.66 is capped to .97.
    EXPECT_NEAR (holdShare (1200, 1.0f), 0.606, 0.015);
    // At L = 0 only .45 remains: .45 × .82 = .369 at 240 ticks and .45 × .3 = .135 at 1200.
    EXPECT_NEAR (holdShare (240, 0.0f), 0.369, 0.015);
    EXPECT_NEAR (holdShare (1200, 0.0f), 0.135, 0.01);

    // Not held: class 0 gets half a step after a second draw; 359 ticks is class 0, 360 class 1.
    struct Case
    {
        int span;
        std::vector<int> lengths;
    };
    // Each case lists every length an unheld note may get for that span. Span 359 falls below the
    // class boundary, so it gives the same 120 as span 120.
    const Case cases[] = { { 120, { 120 } }, { 359, { 120 } }, { 360, { 240, 360 } }, { 600, { 480, 240, 600 } } };
    for (const auto& c : cases)
    {
        PatternRandom rng (77);
        int unheld = 0;
        for (int i = 0; i < 400; ++i)
        {
            const PatternRandom before = rng;
            const int len = pickGarageLength (rng, c.span, 0.0f);
            const int draws = drawsBetween (before, rng);
            // One draw means the note was held and its length is the full span. Two draws mean it
            // was not held, and the length must come from the case's list.
            if (draws == 2)
            {
                ++unheld;
                EXPECT_NE (std::find (c.lengths.begin(), c.lengths.end(), len), c.lengths.end())
                    << "span " << c.span << " length " << len;
            }
            else
            {
                EXPECT_EQ (draws, 1);
                EXPECT_EQ (len, c.span);
            }
        }
        // At length 0 the hold chance is at most .369, so well over 100 of the 400 calls should be
        // unheld.
        EXPECT_GT (unheld, 100);
    }
}

TEST (UkGarage, VaryPitchChangesOneNoteOffTheDownbeat)
{
    const GarageBar flat { { 0, 0 }, { 4, 0 }, { 6, 0 } };
    const GarageBar two { { 0, 0 }, { 4, 3 } };
    PatternRandom rng (11);
    for (int i = 0; i < 50; ++i)
    {
        // No other offset in the bar: the pool supplies the alternative.
        const auto varied = varyGaragePitch (rng, flat, { 0, 5, 7 });
        // The downbeat note keeps its pitch, and exactly one of the other two changes, to a pool
        // value other than the bar's only offset 0.
        EXPECT_EQ (varied[0].offset, 0);
        int changed = 0;
        for (size_t j = 1; j < varied.size(); ++j)
            if (varied[j].offset != 0)
            {
                ++changed;
                EXPECT_TRUE (varied[j].offset == 5 || varied[j].offset == 7);
            }
        EXPECT_EQ (changed, 1);

        const auto swapped = varyGaragePitch (rng, two, { 0, 3, 5 });
        // In a bar that already holds offsets 0 and 3, the note at step 4 switches to the bar's
        // other offset, 0, rather than to a pool value.
        EXPECT_EQ (swapped[1].offset, 0) << "the bar's own other offset comes first";
    }
    // A bar with nothing off the downbeat is left alone.
    const PatternRandom before = rng;
    EXPECT_TRUE (sameBar (varyGaragePitch (rng, { { 0, 2 } }, { 0, 2, 5 }), { { 0, 2 } }));
    // Such a bar takes no draws, so the variation costs nothing when there is nothing to vary.
    EXPECT_EQ (drawsBetween (before, rng), 0);
}

TEST (UkGarage, SecondHalfVariationKeepsTheFirstHalf)
{
    const std::vector<int32_t> pool { -5, 0, 3, 7, 12 };
    const GarageBar bar { { 0, 0 }, { 3, 7 }, { 6, 3 }, { 10, 0 }, { 14, -5 } };
    PatternRandom rng (8);
    for (int i = 0; i < 300; ++i)
    {
        // 99 is not in the pool, so the check after the loop shows that the call overwrote `last`
        // with a new note's offset.
        int32_t last = 99;
        int32_t lastSeen = 0;
        const auto varied = varyGarageSecondHalf (rng, bar, pool, 0.5f, last);
        ASSERT_GT (varied.size(), 3u);
        // Steps 0, 3 and 6 lie before step 8 and must stay exactly as they were. Every later note
        // must be on step 8 or after, rise in step and take its pitch from the pool.
        for (size_t j = 0; j < 3; ++j)
        {
            EXPECT_EQ (varied[j].step, bar[j].step);
            EXPECT_EQ (varied[j].offset, bar[j].offset);
        }
        for (size_t j = 3; j < varied.size(); ++j)
        {
            EXPECT_GE (varied[j].step, 8);
            EXPECT_GT (varied[j].step, varied[j - 1].step);
            EXPECT_NE (std::find (pool.begin(), pool.end(), varied[j].offset), pool.end());
            lastSeen = varied[j].offset;
        }
        EXPECT_EQ (last, lastSeen) << "the running last pitch follows the new notes";
    }
}

TEST (UkGarage, BarZeroIsTheSameForEveryBarCount)
{
    // For each seed, the one-bar pattern must start the two- and four-bar patterns note for note,
    // in tick, pitch and velocity. Extra bars therefore must not change the draws that bar 0 uses.
    for (int seed = 1; seed <= 200; ++seed)
    {
        const auto one = generateBassline (garage (seed, 0.5f, 1));
        ASSERT_GE (one.notes.size(), 2u);
        EXPECT_LT (one.notes.front().tick, 8 * ticksPerStep);
        for (int bars : { 2, 4 })
        {
            const auto b = generateBassline (garage (seed, 0.5f, bars));
            ASSERT_GT (b.notes.size(), one.notes.size());
            for (size_t i = 0; i < one.notes.size(); ++i)
            {
                EXPECT_EQ (b.notes[i].tick, one.notes[i].tick);
                EXPECT_EQ (b.notes[i].pitch, one.notes[i].pitch);
                EXPECT_EQ (b.notes[i].velocity, one.notes[i].velocity);
            }
            // The first note after bar 0's notes starts at or after the bar line, so bar 0 has no
            // extra notes in longer patterns.
            EXPECT_GE (b.notes[one.notes.size()].tick, ticksPerBar);
        }
    }
}

TEST (UkGarage, NeighbouringBarsOfThePhraseDiffer)
{
    for (int seed = 1; seed <= 200; ++seed)
    {
        // seed % 5 cycles the density through 0, .25, .5, .75 and 1.
        const auto b = generateBassline (garage (seed, (float) (seed % 5) * 0.25f, 4));
        std::vector<std::pair<int, int>> bars[4];
        for (const auto& n : b.notes)
            bars[n.tick / ticksPerBar].push_back ({ n.tick % ticksPerBar, n.pitch });
        for (int i = 1; i < 4; ++i)
            EXPECT_NE (bars[i], bars[i - 1]) << "seed " << seed << " bar " << i;
        // Each bar must differ from the bar before it, while bar 2 repeats bar 0 exactly.
        EXPECT_EQ (bars[2], bars[0]);
    }
}

TEST (UkGarage, RepeatedPitchesEndTwoTicksEarly)
{
    int sameSeen = 0, differentReached = 0;
    for (int seed = 1; seed <= 300; ++seed)
    {
        auto p = garage (seed, 0.8f, 2);
        p.length = 1.0f;
        // The swing cycles through 0, .4 and .8 with the seed, all at the longest note length.
        p.swing = (float) (seed % 3) * 0.4f;
        const auto b = generateBassline (p);
        for (size_t i = 0; i + 1 < b.notes.size(); ++i)
        {
            const auto& n = b.notes[i];
            const auto& next = b.notes[i + 1];
            const int d = next.tick - n.tick;
            if (next.pitch == n.pitch)
            {
                ++sameSeen;
                // A note followed by the same pitch must stop at least two ticks short. For
                // example, with the next note 240 ticks later its length is at most 238.
                EXPECT_LE (n.length, d - 2) << "seed " << seed << " note " << i;
            }
            else
            {
                EXPECT_LE (n.length, d);
                // Different pitches may touch. Counting the notes that end exactly on the next one
                // shows that the longest length really is used.
                differentReached += n.length == d ? 1 : 0;
            }
        }
    }
    EXPECT_GT (sameSeen, 100);
    EXPECT_GT (differentReached, 100);
}

TEST (UkGarage, ExtremeSettingsStayWellFormed)
{
    int clampedLow = 0;
    for (int seed = 1; seed <= 60; ++seed)
    {
        // Every setting is at its top, and each seed is tried at both extremes: the lowest base
        // with the first key and base 96 with key 11.
        for (auto [base, key] : { std::pair { 0, 0 }, std::pair { 96, 11 } })
        {
            auto p = garage (seed, 1.0f, 4);
            p.baseNote = base;
            p.key = key;
            p.range = 3;
            p.slide = 1.0f;
            p.swing = 1.0f;
            p.length = 1.0f;
            const auto b = generateBassline (p);
            grol::testing::expectWellFormed (b, p);
            if (base == 0)
                clampedLow += (int) std::count_if (b.notes.begin(), b.notes.end(),
                                                   [] (const PatternNote& n) { return n.pitch == 0; });
        }
    }
    // With base 0 some offsets fall below the root, and those notes must come out at pitch 0, not
    // below it.
    EXPECT_GT (clampedLow, 0) << "offsets below the root clamp to pitch 0";
}
