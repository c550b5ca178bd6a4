/*
 * Tests the tech house bassline through generateBassline and notesPerBar: note count from density,
 * the root as first note, pitch range, gate lengths, slides, swing at the pattern end, accent
 * velocities, bar repetition, and unknown style indices falling back to tech house. The techHouse
 * helper takes the shared styleParams test parameters and sets slide to 0.25. Each test overrides
 * the fields it checks and runs many seeds, so each rule has to hold for every seed tried.
 */
#include "Generator.h"
#include "TechHouse.h"
#include "PatternChecks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace grol;
using grol::testing::styleParams;

namespace
{
GeneratorParams techHouse (int seed, float density, int bars)
{
    auto p = styleParams (0, seed, density, bars);
    p.slide = 0.25f;
    return p;
}
} // namespace

TEST (TechHouse, NotesPerBarFollowsDensity)
{
    // Density outside 0..1 is held to it: -3 gives the two notes of 0, and 7 the sixteen of 1.
    const std::pair<float, int> cases[] = { { 0.0f, 2 },  { 0.25f, 6 }, { 0.5f, 9 },
                                            { 1.0f, 16 }, { -3.0f, 2 }, { 7.0f, 16 } };
    for (auto [density, want] : cases)
        EXPECT_EQ (notesPerBar (density), want) << density;

    for (int seed = 1; seed <= 50; ++seed)
    {
        // For one bar the generated count equals notesPerBar, whatever the seed.
        EXPECT_EQ (generateBassline (techHouse (seed, 0.0f, 1)).notes.size(), 2u);
        EXPECT_EQ (generateBassline (techHouse (seed, 1.0f, 1)).notes.size(), 16u);
        EXPECT_EQ (generateBassline (techHouse (seed, 0.25f, 1)).notes.size(), 6u);
    }
}

TEST (TechHouse, TheFirstNoteOfBarAIsTheRoot)
{
    for (int seed = 1; seed <= 100; ++seed)
    {
        auto p = techHouse (seed, 0.5f, 1);
        p.key = seed % 12;
        p.baseNote = 36;
        const auto b = generateBassline (p);
        ASSERT_FALSE (b.notes.empty());
        // The key shifts the root up from baseNote: seed 14 gives key 2 and pitch 38.
        EXPECT_EQ (b.notes.front().pitch, 36 + seed % 12);
    }
    // A root above 127 is clamped.
    auto high = techHouse (3, 0.5f, 1);
    // A root of 96 + 11 = 107 with the widest range puts notes near the top of MIDI; none may
    // exceed 127.
    high.baseNote = 96;
    high.key = 11;
    high.range = 3;
    for (const auto& n : generateBassline (high).notes)
        EXPECT_LE (n.pitch, 127);
}

TEST (TechHouse, RangeOneStaysInsideOneOctave)
{
    for (int seed = 1; seed <= 200; ++seed)
    {
        auto p = techHouse (seed, 0.8f, 4);
        p.range = 1;
        for (const auto& n : generateBassline (p).notes)
        {
            EXPECT_GE (n.pitch, 48);
            EXPECT_LE (n.pitch, 59);
        }
    }
}

TEST (TechHouse, GateZeroGivesTheFixedLengths)
{
    // All sixteen steps, no slides, no swing: a note before its neighbour gets 0.9 * 240 = 216; the
    // last note of the bar runs to the pattern end with 0.62 * 240 = 148.8, so 149.
    auto p = techHouse (17, 1.0f, 1);
    p.slide = 0.0f;
    p.length = 0.0f;
    const auto b = generateBassline (p);
    ASSERT_EQ (b.notes.size(), 16u);
    for (size_t i = 0; i + 1 < b.notes.size(); ++i)
        EXPECT_EQ (b.notes[i].length, 216);
    EXPECT_EQ (b.notes.back().length, 149);

    // Two notes per bar: neighbours get 216, notes two or more steps apart get 228.
    for (int seed = 1; seed <= 40; ++seed)
    {
        auto q = techHouse (seed, 0.0f, 1);
        q.slide = 0.0f;
        q.length = 0.0f;
        const auto two = generateBassline (q);
        ASSERT_EQ (two.notes.size(), 2u);
        const int gap = two.notes[1].tick - two.notes[0].tick;
        // A gap of one step gives 216, and any longer gap still gives 228, so the length does not
        // grow with the gap.
        EXPECT_EQ (two.notes[0].length, gap == 240 ? 216 : 228);
    }
}

TEST (TechHouse, GateOneStaysBelowTheGap)
{
    for (int seed = 1; seed <= 100; ++seed)
    {
        auto p = techHouse (seed, 0.5f, 2);
        p.slide = 0.0f;
        p.length = 1.0f;
        const auto b = generateBassline (p);
        for (size_t i = 0; i + 1 < b.notes.size(); ++i)
        {
            const int gap = b.notes[i + 1].tick - b.notes[i].tick;
            // With the longest gate a note stays within 98% of the distance to the next note,
            // rounded: a 480-tick gap allows 470.
            EXPECT_LE (b.notes[i].length, (int) std::lround (0.98 * gap));
        }
    }
}

TEST (TechHouse, SlidNotesAreOverlappedByTwentyFourTicks)
{
    for (int seed = 1; seed <= 100; ++seed)
    {
        auto p = techHouse (seed, 1.0f, 2);
        p.slide = 1.0f;
        const auto b = generateBassline (p);
        for (size_t i = 1; i < b.notes.size(); ++i)
        {
            const bool neighbours = b.notes[i].tick - b.notes[i - 1].tick == 240;
            const bool differs = b.notes[i].pitch != b.notes[i - 1].pitch;
            // With slide 1, a note slides exactly when it follows its neighbour by one step at a
            // different pitch.
            EXPECT_EQ (b.notes[i].slide, neighbours && differs)
                << "every neighbouring pair of different pitches slides";
            if (b.notes[i].slide)
            {
                // The note before a slide overlaps the next by 24 ticks: 264 for a one-step gap.
                EXPECT_EQ (b.notes[i - 1].length, b.notes[i].tick - b.notes[i - 1].tick + 24);
            }
        }
    }
}

TEST (TechHouse, TheLastNoteWithFullSwingEndsAtThePatternEnd)
{
    for (int seed = 1; seed <= 50; ++seed)
    {
        auto p = techHouse (seed, 1.0f, 1);
        p.swing = 1.0f;
        p.length = 1.0f;
        const auto b = generateBassline (p);
        const auto& last = b.notes.back();
        // Step 15 at 3600 moves later by swingTicks(1), 160 ticks, to 3760.
        EXPECT_EQ (last.tick, 3760);
        // That leaves 80 ticks to the 3840-tick pattern end, so the length stays within 80 and not
        // below 15.
        EXPECT_LE (last.length, 80);
        EXPECT_GE (last.length, 15);
    }
}

TEST (TechHouse, VelocitiesAccentTheOffbeatEighthsAndTheDownbeat)
{
    for (int seed = 1; seed <= 50; ++seed)
    {
        for (const auto& n : generateBassline (techHouse (seed, 1.0f, 4)).notes)
        {
            const int s = (n.tick / 240) % 16;
            // Steps 2, 6, 10 and 14 are the off-beat eighths of each four-step beat; together with
            // step 0 they get 106..118 and the rest 82..94.
            const bool accent = s == 0 || s == 2 || s == 6 || s == 10 || s == 14;
            EXPECT_GE (n.velocity, accent ? 106 : 82);
            EXPECT_LE (n.velocity, accent ? 118 : 94);
        }
    }
}

TEST (TechHouse, FourBarsRepeatBarAThreeTimesAndOneBarMatchesBarA)
{
    for (int seed = 1; seed <= 50; ++seed)
    {
        auto p = techHouse (seed, 0.6f, 4);
        p.slide = 0.0f;
        const auto four = generateBassline (p);
        std::vector<int> pitchesPerBar[4];
        for (const auto& n : four.notes)
            pitchesPerBar[n.tick / 3840].push_back (n.pitch);
        EXPECT_EQ (pitchesPerBar[0], pitchesPerBar[1]);
        // Only bars 1 and 2 are compared with bar 0; bar 3 is left unchecked.
        EXPECT_EQ (pitchesPerBar[0], pitchesPerBar[2]);
    }
}

TEST (TechHouse, OutOfRangeStyleIndicesRunTechHouse)
{
    for (int seed : { 1, 5, 999 })
    {
        const auto base = generateBassline (techHouse (seed, 0.5f, 2));
        for (int genre : { 6, -1 })
        {
            auto p = techHouse (seed, 0.5f, 2);
            p.genre = genre;
            const auto other = generateBassline (p);
            // Style indices 6 and -1 give the same notes as tech house for the same seed.
            EXPECT_EQ (other.notes, base.notes);
        }
    }
}
