/*
 * Tests the style at index 2: note count from density, rhythm steps, pitch sets that may reach an
 * octave below the root, the pitch walk, velocity and length ranges, two notes on one tick, and
 * bar repeats. countsOverSeeds collects every value a count function returns over a run of seeds,
 * so each density is pinned to two neighbouring counts. The bar form checked last repeats bar 0 in
 * bar 2. The fourth bar is normally bar 1 again, and now and then a newly drawn bar.
 */
#include "Generator.h"
#include "MinDeepTech.h"
#include "PatternChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

using namespace grol;
using grol::testing::barNotes;
using grol::testing::countsOverSeeds;
using grol::testing::isAscendingAndDistinct;
using grol::testing::styleParams;

namespace
{
GeneratorParams deep (int seed, float density, int bars)
{
    return styleParams (2, seed, density, bars);
}
} // namespace

TEST (Deep, NoteCountFollowsDensity)
{
    // Density is clamped: 3.0 gives the same counts as 1.0, while -1 and NaN give those of 0.
    const std::pair<float, std::set<int>> cases[] = {
        { 0.0f, { 3, 4 } },   { 1.0f, { 10, 11 } }, { 0.5f, { 7, 8 } },
        { 3.0f, { 10, 11 } }, { -1.0f, { 3, 4 } },  { std::numeric_limits<float>::quiet_NaN(), { 3, 4 } },
    };
    for (const auto& [density, want] : cases)
        EXPECT_EQ (countsOverSeeds (deepNoteCount, density), want) << density;
}

TEST (Deep, RhythmTakesDistinctStepsUpToSixteen)
{
    // The count is clamped to 0..16, so a negative count yields no steps and 40 yields all
    // sixteen. Seed 99 is reused for each case.
    const std::pair<int, size_t> cases[] = { { 0, 0 }, { -3, 0 }, { 1, 1 }, { 5, 5 }, { 16, 16 }, { 40, 16 } };
    for (auto [count, want] : cases)
    {
        PatternRandom rng (99);
        const auto rhythm = buildDeepRhythm (rng, count);
        EXPECT_EQ (rhythm.size(), want) << count;
        EXPECT_TRUE (isAscendingAndDistinct (rhythm));
        if (! rhythm.empty())
        {
            EXPECT_GE (rhythm.front(), 0);
            EXPECT_LE (rhythm.back(), 15);
        }
    }
}

TEST (Deep, PitchSetsHoldScaleDegreesAndTheirLowerOctaves)
{
    EXPECT_TRUE (canDropDeepOctave (8));
    EXPECT_TRUE (canDropDeepOctave (11));
    EXPECT_TRUE (canDropDeepOctave (-2));
    EXPECT_FALSE (canDropDeepOctave (7));
    EXPECT_FALSE (canDropDeepOctave (12));

    for (int scale = 0; scale < numScales; ++scale)
    {
        const auto& offsets = scaleIntervals (scale);
        std::set<int> lowered;
        for (int seed = 1; seed <= 200; ++seed)
        {
            // Density alternates between 0.3 and 0.8. This covers both the cap of 5 and the cap of
            // 6 that applies above 0.55.
            const float density = seed % 2 == 0 ? 0.3f : 0.8f;
            PatternRandom rng ((uint32_t) seed);
            const auto set = buildDeepPitchSet (rng, offsets, density);
            ASSERT_FALSE (set.empty());
            EXPECT_EQ (set[0], 0);
            EXPECT_LE (set.size(), density > 0.55f ? 6u : 5u);
            EXPECT_EQ (std::set<int> (set.begin(), set.end()).size(), set.size());
            for (size_t i = 1; i < set.size(); ++i)
            {
                const int v = set[i];
                const bool inScale = std::find (offsets.begin(), offsets.end(), v) != offsets.end();
                // A negative value must be a droppable degree one octave down; for example, -4 is
                // degree 8 lowered.
                const bool octaveDown = v < 0 && canDropDeepOctave (v)
                    && std::find (offsets.begin(), offsets.end(), v + 12) != offsets.end();
                EXPECT_TRUE (inScale || octaveDown) << "scale " << scale << " value " << v;
                if (v < 0)
                    lowered.insert (v);
            }
        }
        // Every scale has a degree of pitch class 8 to 11, so every scale can reach below the root.
        EXPECT_FALSE (lowered.empty()) << scale;
        if (scale == 0)
        {
            // In scale 0 the lowered values seen are exactly -4 and -2, meaning degrees 8 and 10
            // dropped an octave.
            EXPECT_EQ (lowered, (std::set<int> { -4, -2 }));
        }
    }
}

TEST (Deep, WalkRaisesOnlyOffsetsAtOrAboveTheRootAndStepSevenMostOften)
{
    // With the set {0, -2}, only 0 may come back raised to 12; -2 must never be raised.
    const std::vector<int32_t> set { 0, -2 };
    int raised[2] = {};
    const int tries = 4000;
    PatternRandom rng (2024);
    for (int i = 0; i < tries; ++i)
    {
        for (int k = 0; k < 2; ++k)
        {
            const int step = k == 0 ? 7 : 6;
            const int32_t v = walkDeepPitch (rng, set, 0, step);
            EXPECT_TRUE (v == 0 || v == 12 || v == -2) << v;
            raised[k] += v == 12 ? 1 : 0;
        }
    }
    // 0 is picked most of the time; it is then raised with chance 0.26 on step 7 and 0.1 elsewhere.
    EXPECT_GT (raised[0], raised[1] * 2);
    // With 4000 tries, raised[1] must fall between 200 and 571, matching a 0.1 chance applied to
    // the frequent picks of 0.
    EXPECT_GT (raised[1], tries / 20);
    EXPECT_LT (raised[1], tries / 7);
}

TEST (Deep, VelocitiesStayBetween86And100)
{
    std::set<int> seen;
    for (int seed = 1; seed <= 200; ++seed)
        for (const auto& n : generateBassline (deep (seed, 1.0f, 4)).notes)
            seen.insert (n.velocity);
    // Fifteen distinct values spanning 86 to 100 means every integer velocity in that range occurs
    // across these 200 four-bar patterns.
    EXPECT_EQ (*seen.begin(), 86);
    EXPECT_EQ (*seen.rbegin(), 100);
    EXPECT_EQ (seen.size(), 15u);
}

TEST (Deep, LengthsStartAt420AndEndBeforeTheNextNote)
{
    for (float amount : { 0.0f, 1.0f })
    {
        for (int seed = 1; seed <= 150; ++seed)
        {
            auto p = deep (seed, 0.5f, 2);
            p.length = amount;
            p.range = 1 + seed % 3; // unused by this style
            const auto b = generateBassline (p);
            for (size_t i = 0; i < b.notes.size(); ++i)
            {
                const auto& n = b.notes[i];
                if (i + 1 == b.notes.size())
                {
                    if (amount == 0.0f)
                    {
                        // At length 0 the last note is cut at the pattern end, without the
                        // one-tick margin, and never drops below 15 ticks.
                        EXPECT_EQ (n.length, std::max (std::min (420, b.lengthTicks - n.tick), 15));
                    }
                    continue;
                }
                const int gap = b.notes[i + 1].tick - n.tick;
                if (gap == 0)
                    continue; // two notes on one tick, below
                if (amount == 0.0f)
                {
                    // Length 0 gives 420 ticks, trimmed to one tick before the next note and
                    // floored at 15. A gap of 240 gives 239; a gap of 10 gives 9, which is lifted
                    // to 15.
                    EXPECT_EQ (n.length, std::max (std::min (420, gap - 1), 15));
                }
                else
                {
                    // lroundf ((x + 0.5) * 420) for a draw x in [0, 1): 210 to 630.
                    EXPECT_LE (n.length, 630);
                    // A length below 210 is allowed only when the drawn length was trimmed to the
                    // next note and possibly lifted to 15.
                    EXPECT_TRUE (n.length >= 210 || n.length == std::max (gap - 1, 15)) << n.length;
                }
            }
        }
    }
}

TEST (Deep, TwoNotesOnOneStepShortenTheFirstAndOnlyInOddBars)
{
    int pairs = 0;
    for (int seed = 1; seed <= 400; ++seed)
    {
        auto p = deep (seed, 0.8f, 4);
        p.swing = 0.4f;
        const auto b = generateBassline (p);
        for (size_t i = 0; i + 1 < b.notes.size(); ++i)
        {
            if (b.notes[i + 1].tick != b.notes[i].tick)
                continue;
            ++pairs;
            const int bar = b.notes[i].tick / ticksPerBar;
            // Same-tick pairs may appear only in bars 1 and 3.
            EXPECT_TRUE (bar == 1 || bar == 3) << "seed " << seed;
            // Trimmed to one tick, which the pattern-end pass then lifts to its 15-tick minimum.
            EXPECT_EQ (b.notes[i].length, 15);
            EXPECT_GT (b.notes[i + 1].length, 15);
        }
    }
    // Ensures the seeds produced at least one pair, so the checks above actually ran.
    EXPECT_GT (pairs, 0);
}

TEST (Deep, BarsAAndBRepeatAndOnlyFourBarsDrawForC)
{
    int differs = 0;
    for (int seed = 1; seed <= 100; ++seed)
    {
        const auto one = generateBassline (deep (seed, 0.6f, 1));
        const auto two = generateBassline (deep (seed, 0.6f, 2));
        const auto four = generateBassline (deep (seed, 0.6f, 4));
        // Bar 0 is identical whatever the bar count, and bar 2 of four repeats it exactly.
        EXPECT_EQ (barNotes (one, 0), barNotes (two, 0));
        EXPECT_EQ (barNotes (two, 0), barNotes (four, 0));
        EXPECT_EQ (barNotes (four, 2), barNotes (four, 0));
        EXPECT_EQ (barNotes (two, 1), barNotes (four, 1));
        // Bar 1 matches between two and four bars. Bar 3 of four is compared with bar 1 to count
        // how often a new bar replaces it.
        differs += barNotes (four, 3) != barNotes (four, 1) ? 1 : 0;
        // One and two bars make the same draws up to bar 0's last note.
        for (size_t i = 0; i < one.notes.size(); ++i)
            EXPECT_EQ (one.notes[i].velocity, two.notes[i].velocity);
    }
    EXPECT_GT (differs, 0) << "C replaces B in the fourth bar now and then";
}
