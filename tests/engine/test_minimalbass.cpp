/*
 * Tests the style at index 3: note count, the pitch pool and its size, the rhythm and its thinning
 * or filling, filling a bar from the pool, variation with a root-only pool, and the resulting
 * velocities, lengths and bar repeats. Direct calls each get their own PatternRandom. Whole
 * patterns come from generateBassline, using styleParams for style 3.
 */
#include "Generator.h"
#include "MinimalBass.h"
#include "PatternChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

using namespace grol;
using grol::testing::barNotes;
using grol::testing::countsOverSeeds;
using grol::testing::isAscendingAndDistinct;
using grol::testing::StepNote;
using grol::testing::styleParams;

namespace
{
GeneratorParams minimal (int seed, float density, int bars)
{
    return styleParams (3, seed, density, bars);
}
} // namespace

TEST (Minimal, NoteCountFollowsDensity)
{
    // Each density gives two neighbouring counts, with clamping: 5.0 acts like 1.0, and -1 and NaN
    // act like 0.
    const std::pair<float, std::set<int>> cases[] = {
        { 0.0f, { 3, 4 } },   { 0.5f, { 7, 8 } },  { 1.0f, { 11, 12 } },
        { 5.0f, { 11, 12 } }, { -1.0f, { 3, 4 } }, { std::numeric_limits<float>::quiet_NaN(), { 3, 4 } },
    };
    for (const auto& [density, want] : cases)
        EXPECT_EQ (countsOverSeeds (minimalNoteCount, density), want) << density;
}

TEST (Minimal, PoolsStayCloseToTheRoot)
{
    std::set<size_t> sizes;
    for (int seed = 1; seed <= 400; ++seed)
    {
        // Scales 0 to 5 and densities 0, 0.5 and 1 rotate with the seed. Over 400 seeds, every
        // pool size from 1 to 6 must appear.
        const int scale = seed % 6;
        const float density = (float) (seed % 3) / 2.0f;
        PatternRandom rng ((uint32_t) seed);
        const auto pool = buildMinimalPitchPool (rng, scaleIntervals (scale), density);
        ASSERT_FALSE (pool.empty());
        EXPECT_EQ (pool[0], 0);
        EXPECT_LE (pool.size(), 6u);
        sizes.insert (pool.size());
        std::set<int> distinct (pool.begin(), pool.end());
        EXPECT_EQ (distinct.size(), pool.size());
        for (size_t i = 1; i < pool.size(); ++i)
        {
            // Every non-root entry must have a positive pool weight and lie between 4 below and 7
            // above the root.
            EXPECT_GT (minimalPoolWeight (pool[i]), 0.0f) << pool[i];
            EXPECT_GE (pool[i], -4);
            EXPECT_LE (pool[i], 7);
        }
        // A pool of two keeps its companion close: never a fourth or more above the root.
        if (pool.size() == 2)
        {
            // Combined with the bound of 7 checked above, this leaves only companions below 5,
            // negatives included, for a pool of two.
            EXPECT_TRUE (pool[1] < 5 || pool[1] > 7) << pool[1];
        }
    }
    EXPECT_EQ (sizes, (std::set<size_t> { 1, 2, 3, 4, 5, 6 }));

    // At density 0 the size draw never reaches 0.89.
    for (int seed = 1; seed <= 200; ++seed)
    {
        PatternRandom rng ((uint32_t) seed);
        EXPECT_LE (minimalPoolSize (rng, 0.0f), 4);
    }
}

TEST (Minimal, RhythmsReachTheWantedCountAndKeepALateStep)
{
    for (int seed = 1; seed <= 300; ++seed)
    {
        // Wanted counts run from 2 to 16.
        const int wanted = 2 + seed % 15;
        PatternRandom rng ((uint32_t) seed);
        const auto rhythm = buildMinimalRhythm (rng, wanted);
        ASSERT_FALSE (rhythm.empty());
        EXPECT_TRUE (isAscendingAndDistinct (rhythm));
        EXPECT_GE (rhythm.front(), 0);
        EXPECT_LE (rhythm.back(), 15);
        // Thinning keeps the grid's last step (12 at the earliest); filling always reaches the count
        // unless the plain grid was kept.
        EXPECT_GE (rhythm.back(), 12);
        if ((int) rhythm.size() < wanted)
        {
            // When the rhythm falls short of the count, every gap must equal the first, giving an
            // evenly spaced grid such as steps 0, 4, 8, 12.
            for (size_t i = 2; i < rhythm.size(); ++i)
                EXPECT_EQ (rhythm[i] - rhythm[i - 1], rhythm[1] - rhythm[0]) << "only a kept grid falls short";
        }
    }
}

TEST (Minimal, AFreshBarIsAtLeastHalfRoot)
{
    for (int seed = 1; seed <= 300; ++seed)
    {
        PatternRandom rng ((uint32_t) seed);
        const auto pool = buildMinimalPitchPool (rng, scaleIntervals (seed % 6), 1.0f);
        // Pool, note count, rhythm and bar all draw from one generator at density 1.
        const auto rhythm = buildMinimalRhythm (rng, minimalNoteCount (rng, 1.0f));
        const auto bar = buildMinimalBar (rng, rhythm, pool);
        ASSERT_EQ (bar.size(), rhythm.size());
        const auto roots = std::count_if (bar.begin(), bar.end(), [] (const StepPitch& n) { return n.offset == 0; });
        // At least half the notes must sit on the root: with 7 notes, at least 4 need offset 0.
        EXPECT_GE (2 * roots, (long) bar.size());
        for (size_t i = 0; i < bar.size(); ++i)
        {
            EXPECT_EQ (bar[i].step, rhythm[i]);
            EXPECT_TRUE (std::find (pool.begin(), pool.end(), bar[i].offset) != pool.end());
        }
    }

    // Bar 0 of a pattern is bar A, always freshly built.
    for (int seed = 1; seed <= 200; ++seed)
    {
        const auto notes = barNotes (generateBassline (minimal (seed, 0.8f, 1)), 0);
        // Pitch 48 is taken as the root under styleParams' settings.
        const auto roots = std::count_if (notes.begin(), notes.end(), [] (const StepNote& n) { return n.pitch == 48; });
        EXPECT_GE (2 * roots, (long) notes.size());
    }
}

TEST (Minimal, APoolOfOnlyTheRootKeepsEveryNoteOnItWithoutDraws)
{
    const std::vector<int32_t> rootOnly { 0 };
    // Offsets 5 and -2 are not in the pool. Variation still keeps all three offsets and draws
    // nothing, and pickMinimalPitch returns the root without a draw.
    const std::vector<StepPitch> bar { { 0, 0 }, { 3, 5 }, { 8, -2 } };
    PatternRandom rng (77);
    const auto before = rng.state;
    const auto varied = varyMinimalBar (rng, bar, rootOnly);
    EXPECT_EQ (rng.state, before);
    ASSERT_EQ (varied.size(), bar.size());
    for (size_t i = 0; i < bar.size(); ++i)
        EXPECT_EQ (varied[i].offset, bar[i].offset);
    EXPECT_EQ (pickMinimalPitch (rng, rootOnly, 3, 5), 0);
    EXPECT_EQ (rng.state, before);
}

TEST (Minimal, RangeMakesNoDifference)
{
    for (int seed = 1; seed <= 50; ++seed)
    {
        auto p = minimal (seed, 0.6f, 4);
        // With slide set to 0.5, ranges 1, 2 and 3 must still give identical notes.
        p.slide = 0.5f;
        p.range = 1;
        const auto one = generateBassline (p);
        for (int range : { 2, 3 })
        {
            p.range = range;
            EXPECT_EQ (generateBassline (p).notes, one.notes);
        }
    }
}

TEST (Minimal, OddStepsKeepVelocity100)
{
    for (int seed = 1; seed <= 200; ++seed)
    {
        auto p = minimal (seed, 1.0f, 4);
        p.swing = 0.5f;
        for (const auto& n : generateBassline (p).notes)
        {
            // The step is read from the tick's position within its bar. With swing 0.5, odd steps
            // must still carry velocity 100, and even steps use only 116, 92, 84 or 100.
            const int step = (n.tick % ticksPerBar) / ticksPerStep;
            if (step % 2 == 1)
            {
                EXPECT_EQ (n.velocity, 100);
            }
            else
            {
                EXPECT_TRUE (n.velocity == 116 || n.velocity == 92 || n.velocity == 84 || n.velocity == 100);
            }
        }
    }
}

TEST (Minimal, NotesAreOneOrTwoStepsAndEndBeforeTheNext)
{
    for (float length : { 0.0f, 0.62f, 1.0f })
    {
        for (int seed = 1; seed <= 100; ++seed)
        {
            auto p = minimal (seed, 0.5f, 2);
            p.length = length;
            p.swing = (float) (seed % 3) / 2.0f;
            const auto b = generateBassline (p);
            for (size_t i = 0; i < b.notes.size(); ++i)
            {
                const auto& n = b.notes[i];
                // The gap runs to the next note, or to the pattern end for the last note.
                const int next = i + 1 < b.notes.size() ? b.notes[i + 1].tick : b.lengthTicks;
                const int gap = next - n.tick;
                if (gap < 480)
                {
                    // A gap under 480 allows one step at most: min(gap - 1, 240), floored at 15. A
                    // gap of 300 gives 240, and a gap of 10 gives 15.
                    EXPECT_EQ (n.length, std::max (std::min (gap - 1, 240), 15));
                }
                else if (length >= 0.62f)
                {
                    // The long-note chance reaches 1: two steps without a draw.
                    EXPECT_EQ (n.length, std::min (gap - 1, 480));
                }
                else
                {
                    // Below 0.62, a drawn chance chooses between one step (240) and two steps
                    // trimmed to the next note.
                    EXPECT_TRUE (n.length == 240 || n.length == std::min (gap - 1, 480)) << n.length;
                }
            }
        }
    }
}

TEST (Minimal, BarOneOfTwoBarsMatchesBarOneOfFourBars)
{
    for (int seed = 1; seed <= 100; ++seed)
    {
        const auto two = generateBassline (minimal (seed, 0.5f, 2));
        const auto four = generateBassline (minimal (seed, 0.5f, 4));
        // Two and four bars agree on bars 0 and 1, and bar 2 of four repeats bar 0.
        EXPECT_EQ (barNotes (two, 0), barNotes (four, 0));
        EXPECT_EQ (barNotes (two, 1), barNotes (four, 1));
        EXPECT_EQ (barNotes (four, 2), barNotes (four, 0));
    }
}
