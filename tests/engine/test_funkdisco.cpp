/*
 * Tests the funk and disco style: length snapping, pitch-pool weights and building, rhythms, bar
 * building and whole generated patterns. funk builds params for style 4 through styleParams, and
 * barVelocities collects one bar's velocities. Several tests copy PatternRandom before a call,
 * replay the expected draws on the copy and then compare the two states. This pins the results and
 * also the number of random draws each step takes, so any added or removed draw fails them.
 */
#include "FunkDisco.h"
#include "Generator.h"
#include "PatternChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

using namespace grol;
using grol::testing::barNotes;
using grol::testing::isAscendingAndDistinct;
using grol::testing::styleParams;

namespace
{
GeneratorParams funk (int seed, float density, int bars)
{
    return styleParams (4, seed, density, bars);
}

// Integer division of a tick by ticksPerBar gives its bar, so each note is counted in exactly one
// bar.
std::vector<int> barVelocities (const Bassline& b, int bar)
{
    std::vector<int> v;
    for (const auto& n : b.notes)
        if (n.tick / ticksPerBar == bar)
            v.push_back (n.velocity);
    return v;
}
} // namespace

// The cases imply the allowed values 0.5, 0.75, 1, 1.5, 1.75, 2, 2.5 and 3; 1.25 lies midway
// between 1 and 1.5 and takes 1, and values outside the range, such as 40 or -2, go to the nearest
// end.
TEST (Funk, SnapFunkLengthTakesTheNearestValueAndTheSmallerOnATie)
{
    const std::pair<float, float> cases[] = {
        { 1.25f, 1.0f }, { 2.25f, 2.0f }, { 0.625f, 0.5f }, { 1.625f, 1.5f }, { 2.75f, 2.5f }, { 0.8f, 0.75f },
        { 1.8f, 1.75f }, { 2.6f, 2.5f },  { 3.0f, 3.0f },   { 40.0f, 3.0f },  { 0.0f, 0.5f },  { -2.0f, 0.5f },
    };
    for (auto [x, want] : cases)
        EXPECT_EQ (snapFunkLength (x), want) << x;
}

// 17 has pitch class 5 yet weighs 0.35, against 1.0 for 5 and 29 (29 - 24), so a named offset wins
// over its pitch class.
TEST (Funk, PoolWeightsNameFourOffsetsAndOtherwiseGoByPitchClass)
{
    const std::pair<int, float> cases[] = {
        { 0, 1.0f }, { 12, 0.95f }, { 17, 0.35f }, { 19, 0.25f }, { 24, 0.3f },
        { 5, 1.0f }, { 29, 1.0f },  { 7, 0.82f },  { 4, 0.05f },  { 15, 0.73f },
    };
    for (auto [offset, want] : cases)
        EXPECT_EQ (funkPoolWeight (offset), want) << offset;
}

TEST (Funk, PoolSizeFollowsDensityAndAlwaysHoldsRootAndOctave)
{
    std::set<size_t> sizesAtZero;
    for (int seed = 1; seed <= 200; ++seed)
    {
        // NaN density must behave like zero, giving 5 or 6 values rather than 9.
        for (float density : { 0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN() })
        {
            PatternRandom rng ((uint32_t) seed);
            const auto pool = buildFunkPitchPool (rng, scaleIntervals (0), density, 2);
            ASSERT_GE (pool.size(), 2u);
            EXPECT_TRUE (isAscendingAndDistinct (pool));
            EXPECT_EQ (pool[0], 0);
            EXPECT_TRUE (std::find (pool.begin(), pool.end(), 12) != pool.end());
            if (density == 1.0f)
            {
                EXPECT_EQ (pool.size(), 9u);
            }
            else
            {
                EXPECT_TRUE (pool.size() == 5 || pool.size() == 6) << pool.size();
                sizesAtZero.insert (pool.size());
            }
        }
    }
    // Across 200 seeds at low density both 5 and 6 occur, so the sixth value is drawn rather than
    // fixed.
    EXPECT_EQ (sizesAtZero.size(), 2u) << "the extra value is drawn";

    // One octave of PENTATONIC offers only four values besides 0 and 12: the pool stops at six.
    for (int seed = 1; seed <= 50; ++seed)
    {
        PatternRandom rng ((uint32_t) seed);
        const auto pool = buildFunkPitchPool (rng, scaleIntervals (4), 1.0f, 1);
        EXPECT_EQ (pool, (std::vector<int32_t> { 0, 3, 5, 7, 10, 12 }));
    }
}

TEST (Funk, RhythmsAreNeverEmptyAndStartOnZeroTwoOrFour)
{
    std::set<int> firsts;
    for (int seed = 1; seed <= 300; ++seed)
    {
        PatternRandom rng ((uint32_t) seed);
        // seed % 5 / 4 cycles density through 0, 0.25, 0.5, 0.75 and 1.
        const auto rhythm = buildFunkRhythm (rng, (float) (seed % 5) / 4.0f);
        ASSERT_FALSE (rhythm.empty());
        EXPECT_TRUE (isAscendingAndDistinct (rhythm));
        // Steps run from 0 to 15, sixteen per bar.
        EXPECT_LE (rhythm.back(), 15);
        EXPECT_TRUE (rhythm[0] == 0 || rhythm[0] == 2 || rhythm[0] == 4);
        firsts.insert (rhythm[0]);
    }
    // All three starting steps must occur across the seeds.
    EXPECT_EQ (firsts.size(), 3u);
}

TEST (Funk, OnlyAFirstNoteOnStepZeroDrawsForTheRoot)
{
    const std::vector<int32_t> pool { 0, 3, 7, 12, 15 };
    for (int seed = 1; seed <= 100; ++seed)
    {
        // First step 2: straight to pickFunkPitch.
        PatternRandom rng ((uint32_t) seed);
        // A copy taken before the call replays the expected draws.
        PatternRandom expected = rng;
        int32_t last = 7;
        const auto bar = buildFunkBar (rng, { 2 }, pool, last);
        const int32_t want = pickFunkPitch (expected, pool, 7, 2, 0);
        ASSERT_EQ (bar.size(), 1u);
        EXPECT_EQ (bar[0].offset, want);
        EXPECT_EQ (last, want);
        // Equal states mean buildFunkBar made exactly the draws of that one pickFunkPitch and no
        // others.
        EXPECT_EQ (rng.state, expected.state);

        // First step 0: one extra draw, below 0.62 the root without a pitch pick.
        PatternRandom rng0 ((uint32_t) seed);
        PatternRandom expected0 = rng0;
        int32_t last0 = 7;
        const auto bar0 = buildFunkBar (rng0, { 0 }, pool, last0);
        const int32_t want0 = expected0.nextFloat() < 0.62f ? 0 : pickFunkPitch (expected0, pool, 7, 0, 0);
        EXPECT_EQ (bar0[0].offset, want0);
        EXPECT_EQ (rng0.state, expected0.state);
    }
}

// Bars 0 and 1 come out the same whatever the bar count, and with four bars bar 2 repeats bar 0.
TEST (Funk, BarsAAndBDoNotDependOnTheBarCount)
{
    for (int seed = 1; seed <= 100; ++seed)
    {
        const auto one = generateBassline (funk (seed, 0.6f, 1));
        const auto two = generateBassline (funk (seed, 0.6f, 2));
        const auto four = generateBassline (funk (seed, 0.6f, 4));
        EXPECT_EQ (barNotes (one, 0), barNotes (two, 0));
        EXPECT_EQ (barNotes (one, 0), barNotes (four, 0));
        EXPECT_EQ (barNotes (four, 2), barNotes (four, 0));
        EXPECT_EQ (barNotes (two, 1), barNotes (four, 1));
        // One and two bars make the same draws for bar 0's lengths and velocities.
        EXPECT_EQ (barVelocities (one, 0), barVelocities (two, 0));
    }
}

TEST (Funk, LengthsAndVelocitiesStayInTheirSets)
{
    for (int seed = 1; seed <= 200; ++seed)
    {
        auto p = funk (seed, (float) (seed % 5) / 4.0f, 4);
        // length cycles through 0, 0.5 and 1, and swing through 0, 1/3, 2/3 and 1.
        p.length = (float) (seed % 3) / 2.0f;
        p.swing = (float) (seed % 4) / 3.0f;
        const auto b = generateBassline (p);
        for (size_t i = 0; i < b.notes.size(); ++i)
        {
            const auto& n = b.notes[i];
            // Only these four velocities may appear.
            EXPECT_TRUE (n.velocity == 118 || n.velocity == 86 || n.velocity == 110 || n.velocity == 100);
            // At most three steps (the longest snapped length and the longest gap fill).
            EXPECT_LE (n.length, 720);
            if (i + 1 < b.notes.size())
            {
                // Trimmed to end by the next start; at least half a step unless the gap is shorter.
                const int gap = b.notes[i + 1].tick - n.tick;
                EXPECT_LE (n.length, gap);
                // For example, a gap of 60 ticks both caps the length at 60 and requires 60, while
                // a gap of 480 requires at least 120.
                EXPECT_GE (n.length, std::min (120, gap));
            }
        }
    }
}
