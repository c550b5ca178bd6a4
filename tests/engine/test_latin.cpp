/*
 * Tests the style at index 1 piece by piece and as a whole: the density-to-cell-target mapping,
 * weighted cell picks, pitch sets, gate lengths, how later bars derive from bar 0, and pitch
 * clamping. Many checks copy a PatternRandom before a call and count its advance with
 * drawsBetween. They therefore pin how many random numbers each step consumes as well as what it
 * returns. A change in draw count shifts every later draw, and so every pattern built after it.
 */
#include "Generator.h"
#include "LatinTechHouse.h"
#include "PatternChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace grol;
using grol::testing::barNotes;
using grol::testing::drawsBetween;
using grol::testing::StepNote;
using grol::testing::styleParams;

namespace
{
// Fixes the style index at 1 so each test chooses only seed, density and bar count; styleParams
// supplies every other setting.
GeneratorParams latin (int seed, float density, int bars)
{
    return styleParams (1, seed, density, bars);
}
} // namespace

TEST (Latin, CellTargetFollowsDensity)
{
    // Density maps to a target from 1 to 7 and is clamped, so -2 acts like 0, 3 acts like 1, and
    // NaN also lands on the lowest target, 1.
    const std::pair<float, int> cases[] = { { 0.0f, 1 },
                                            { 0.25f, 3 },
                                            { 0.5f, 4 },
                                            { 1.0f, 7 },
                                            { -2.0f, 1 },
                                            { 3.0f, 7 },
                                            { std::numeric_limits<float>::quiet_NaN(), 1 } };
    for (auto [density, want] : cases)
        EXPECT_EQ (latinCellTarget (density), want) << density;
}

TEST (Latin, CellPicksFavourTheTargetCount)
{
    // Target 7: the seven-step cell carries about half the weight. Target 1: (0, 6) leads, then
    // (0, 3, 6), ahead of every other cell.
    const auto& cells = latinCells();
    // The indices checked below (3, 5 and 13) rely on this table's size and order.
    ASSERT_EQ (cells.size(), 14u);
    PatternRandom rng (4242);
    int counts7[14] = {}, counts1[14] = {};
    const int trials = 20000;
    for (int i = 0; i < trials; ++i)
    {
        PatternRandom before = rng;
        // pickLatinCell returns a reference into latinCells(), so subtracting data() gives the
        // picked cell's index. Target-7 and target-1 picks alternate on one generator, so each
        // sees an interleaved stream.
        counts7[&pickLatinCell (rng, 7) - cells.data()]++;
        ASSERT_EQ (drawsBetween (before, rng), 1) << "a cell pick is one draw";
        counts1[&pickLatinCell (rng, 1) - cells.data()]++;
    }
    // Cell 13 should win about half of the 20000 target-7 picks; 0.03 leaves room for sampling
    // noise.
    EXPECT_NEAR (counts7[13] / (double) trials, 0.5, 0.03);
    // For target 1, cell 3 must be the most frequent, and cell 5 must beat every cell other than
    // 3.
    const int* top1 = std::max_element (counts1, counts1 + 14);
    EXPECT_EQ (top1 - counts1, 3);
    for (int c = 0; c < 14; ++c)
    {
        if (c != 3 && c != 5)
        {
            EXPECT_LT (counts1[c], counts1[5]) << "cell " << c;
        }
    }
}

TEST (Latin, PitchSetKeepsItsShape)
{
    for (int scale = 0; scale < numScales; ++scale)
        for (int range = 1; range <= 3; ++range)
            for (int seed = 1; seed <= 150; ++seed)
            {
                SCOPED_TRACE ("scale " + std::to_string (scale) + " range " + std::to_string (range) + " seed "
                              + std::to_string (seed));
                const auto& degrees = scaleIntervals (scale);
                PatternRandom rng ((uint32_t) seed);
                // Density alternates between 0.2 and 0.9 by seed parity, so every scale and range
                // is tried at both a low and a high density.
                const auto set = buildLatinPitchSet (rng, degrees, seed % 2 ? 0.2f : 0.9f, range);
                ASSERT_FALSE (set.empty());
                EXPECT_EQ (set.front(), 0);
                const auto [lo, hi] = std::minmax_element (set.begin(), set.end());
                EXPECT_LE (*hi - *lo, 12);
                for (size_t i = 1; i < set.size(); ++i)
                {
                    const int n = set[i];
                    EXPECT_EQ (std::count (set.begin(), set.end(), n), 1);
                    // An added octave (12) must be the last entry, must appear only with range 2
                    // or more, and must never share a set with a lowered, negative entry.
                    if (n == 12)
                    {
                        EXPECT_EQ (i, set.size() - 1) << "12 comes last";
                        EXPECT_GE (range, 2);
                        EXPECT_GE (*lo, 0) << "no 12 beside a lowered degree";
                    }
                    else if (n < 0)
                    {
                        // A negative entry is a scale degree dropped an octave: canDropOctave must
                        // allow it and n + 12 must be a degree, so -2 stands for degree 10.
                        EXPECT_TRUE (canDropOctave (n)) << n;
                        EXPECT_EQ (std::count (degrees.begin(), degrees.end(), n + 12), 1);
                    }
                    else
                    {
                        EXPECT_EQ (std::count (degrees.begin(), degrees.end(), n), 1);
                    }
                }
            }
}

TEST (Latin, RangeOneSkipsTheOctaveDraw)
{
    for (int seed = 1; seed <= 200; ++seed)
    {
        // Two generators start from the same seed; range 2 must consume exactly one more draw than
        // range 1, the octave draw.
        PatternRandom one ((uint32_t) seed), two ((uint32_t) seed);
        const auto setOne = buildLatinPitchSet (one, scaleIntervals (0), 0.6f, 1);
        auto setTwo = buildLatinPitchSet (two, scaleIntervals (0), 0.6f, 2);
        EXPECT_EQ (drawsBetween (one, two), 1);
        EXPECT_EQ (std::count (setOne.begin(), setOne.end(), 12), 0);
        // Removing a trailing 12 must leave exactly the range-1 set, so the octave draw comes
        // after every other choice and alters none of them.
        if (setTwo.back() == 12)
            setTwo.pop_back();
        EXPECT_EQ (setOne, setTwo);
    }
}

TEST (Latin, AnUnreachableTargetUsesAllFortyPasses)
{
    // Density above 0.45 with nextBelow(3) = 2 aims at six entries; the pentatonic scale has four
    // degrees besides the root, so every pass runs (one draw each, plus octave-drop draws).
    int tested = 0;
    for (int seed = 1; seed <= 300; ++seed)
    {
        PatternRandom probe ((uint32_t) seed);
        // A probe copy predicts the first draw. Only seeds whose first nextBelow(3) returns 2 get
        // the six-entry target described above.
        if (probe.nextBelow (3) != 2)
            continue;
        ++tested;
        PatternRandom rng ((uint32_t) seed);
        const PatternRandom start = rng;
        const auto set = buildLatinPitchSet (rng, scaleIntervals (4), 0.9f, 1);
        EXPECT_LE (set.size(), 5u);
        EXPECT_GE (drawsBetween (start, rng), 41) << "seed " << seed;
    }
    EXPECT_GT (tested, 50);

    // Degrees that never drop an octave: exactly one size draw and forty pass draws.
    const std::vector<int32_t> twoDegrees { 0, 3, 4 };
    for (int seed = 1; seed <= 100; ++seed)
    {
        PatternRandom rng ((uint32_t) seed);
        const PatternRandom start = rng;
        const auto set = buildLatinPitchSet (rng, twoDegrees, 0.9f, 1);
        // Root plus both degrees gives three entries. Exactly 41 draws shows that neither 3 nor 4
        // triggered an octave-drop draw.
        EXPECT_EQ (set.size(), 3u);
        EXPECT_EQ (drawsBetween (start, rng), 41) << "seed " << seed;
    }
}

TEST (Latin, GateZeroGivesHalfBarsTrimmedToTheNextNote)
{
    for (int seed = 1; seed <= 100; ++seed)
    {
        // Density rises from 0.307 to 1.0 across seeds. With length 0, a note lasts 480 ticks
        // unless the next note is closer. In that case it ends one tick before that note: a note
        // at 960 followed by one at 1200 gets 239. The last note runs to the pattern end with no
        // margin.
        auto p = latin (seed, 0.3f + 0.007f * (float) seed, 2);
        p.length = 0.0f;
        const auto b = generateBassline (p);
        for (size_t i = 0; i < b.notes.size(); ++i)
        {
            const auto& n = b.notes[i];
            const int gap = i + 1 < b.notes.size() ? b.notes[i + 1].tick - n.tick - 1 : b.lengthTicks - n.tick;
            EXPECT_EQ (n.length, std::min (480, gap)) << "seed " << seed << " note " << i;
            EXPECT_GE (n.velocity, 88);
            EXPECT_LE (n.velocity, 100);
        }
    }
}

TEST (Latin, LaterBarsRepeatTheBaseBarOrDoubleOneNewHalf)
{
    // Counts later bars that differ from bar 0, over every seed and both bar counts.
    int varied = 0;
    for (int seed = 1; seed <= 300; ++seed)
    {
        const auto one = generateBassline (latin (seed, 0.6f, 1));
        const auto base = barNotes (one, 0);
        for (int bars : { 2, 4 })
        {
            const auto b = generateBassline (latin (seed, 0.6f, bars));
            // Bar 0 is the base bar, with the same velocities whatever the bar count.
            ASSERT_EQ (barNotes (b, 0), base) << "seed " << seed;
            for (size_t i = 0; i < base.size(); ++i)
                EXPECT_EQ (b.notes[i].velocity, one.notes[i].velocity);

            for (int bar = 1; bar < bars; ++bar)
            {
                const auto notes = barNotes (b, bar);
                if (notes == base)
                    continue;
                ++varied;
                // A varied bar is split at step 8 and its second half shifted back by 8. The
                // halves then compare equal only when the bar is one half played twice.
                std::vector<StepNote> first, second;
                for (auto n : notes)
                    (n.step < 8 ? first : second).push_back (n);
                for (auto& n : second)
                    n.step -= 8;
                EXPECT_EQ (first, second) << "seed " << seed << " bar " << bar;
            }
        }
    }
    // 300 seeds give 1 + 3 later bars each, 1200 in all. One in eight would be about 150, so more
    // than 30 is a loose bound.
    EXPECT_GT (varied, 30) << "about one later bar in eight is a variation";
}

TEST (Latin, ClampsPitchesAtBothEnds)
{
    for (int seed = 1; seed <= 60; ++seed)
    {
        // Base 0 in key 0 and base 96 in key 11 at range 3 push pitches toward both ends of the
        // note range. expectWellFormed then checks the pattern against p.
        for (auto [base, key] : { std::pair { 0, 0 }, std::pair { 96, 11 } })
        {
            auto p = latin (seed, 0.8f, 4);
            p.baseNote = base;
            p.key = key;
            p.range = 3;
            p.slide = 0.5f;
            p.swing = 0.6f;
            const auto b = generateBassline (p);
            grol::testing::expectWellFormed (b, p);
        }
    }
}
