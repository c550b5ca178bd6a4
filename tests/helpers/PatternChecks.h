#pragma once

#include "Generator.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

// Shared by the engine's tests: the invariants every generated pattern keeps, whatever its style and
// settings, settings makers, bar-by-bar comparison and draw counting.
namespace grol::testing
{

inline std::string describe (const GeneratorParams& p)
{
    std::ostringstream s;
    s << "genre " << p.genre << " seed " << p.seed << " density " << p.density << " key " << p.key << " scale "
      << p.scale << " range " << p.range << " slide " << p.slide << " bars " << p.bars << " swing " << p.swing
      << " length " << p.length << " base " << p.baseNote;
    return s.str();
}

inline void expectWellFormed (const Bassline& b, const GeneratorParams& p, bool ticksMayRepeat = false)
{
    SCOPED_TRACE (describe (p));
    const auto q = clampParams (p);
    EXPECT_EQ (b.bars, q.bars);
    EXPECT_EQ (b.lengthTicks, q.bars * ticksPerBar);
    EXPECT_EQ (b.seed, q.seed);
    std::set<int> ticks;
    int previousTick = -1;
    for (const auto& n : b.notes)
    {
        EXPECT_GE (n.tick, previousTick) << "notes out of tick order";
        previousTick = n.tick;
        EXPECT_GE (n.tick, 0);
        EXPECT_GE (n.length, 15);
        EXPECT_LE (n.tick + n.length, b.lengthTicks);
        EXPECT_GE (n.pitch, 0);
        EXPECT_LE (n.pitch, 127);
        EXPECT_GE (n.velocity, 1);
        EXPECT_LE (n.velocity, 127);
        if (q.slide <= 0.0f)
        {
            EXPECT_FALSE (n.slide);
        }
        if (! ticksMayRepeat)
        {
            EXPECT_TRUE (ticks.insert (n.tick).second) << "two notes on tick " << n.tick;
        }
    }
}

inline GeneratorParams makeParams (int genre, int seed, float density, int key, int scale, int range, float slide,
                                   int bars, float swing, float length, int baseNote)
{
    GeneratorParams p;
    p.genre = genre;
    p.seed = seed;
    p.density = density;
    p.key = key;
    p.scale = scale;
    p.range = range;
    p.slide = slide;
    p.bars = bars;
    p.swing = swing;
    p.length = length;
    p.baseNote = baseNote;
    return p;
}

// One style's settings as its tests start from: key C, MINOR, two octaves, no slide or swing and the
// default note length.
inline GeneratorParams styleParams (int genre, int seed, float density, int bars, int baseNote = 48)
{
    return makeParams (genre, seed, density, 0, 0, 2, 0.0f, bars, 0.0f, 0.35f, baseNote);
}

// A note of one bar by its step and pitch, as two patterns are compared bar by bar.
struct StepNote
{
    int step, pitch;
    bool operator== (const StepNote& o) const { return step == o.step && pitch == o.pitch; }
};

inline std::vector<StepNote> barNotes (const Bassline& b, int bar)
{
    std::vector<StepNote> notes;
    for (const auto& n : b.notes)
        if (n.tick / ticksPerBar == bar)
            notes.push_back ({ (n.tick % ticksPerBar) / ticksPerStep, n.pitch });
    return notes;
}

// How many draws lie between two states of one generator (-1 when `after` is not reached).
inline int drawsBetween (PatternRandom before, const PatternRandom& after)
{
    for (int i = 0; i < 1000; ++i, before.next())
        if (before.state == after.state)
            return i;
    return -1;
}

// The values a count drawn from the density (a style's note count) takes over seeds 1 to 40.
inline std::set<int> countsOverSeeds (int32_t (*count) (PatternRandom&, float), float density)
{
    std::set<int> seen;
    for (int seed = 1; seed <= 40; ++seed)
    {
        PatternRandom rng ((uint32_t) seed);
        seen.insert (count (rng, density));
    }
    return seen;
}

inline bool isAscendingAndDistinct (const std::vector<int32_t>& v)
{
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] >= v[i])
            return false;
    return true;
}

} // namespace grol::testing
