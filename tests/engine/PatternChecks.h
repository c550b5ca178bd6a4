/*
 * Helpers shared by the engine tests: describe turns GeneratorParams into one line for failure
 * messages, makeParams fills params from positional values, and expectWellFormed checks the
 * invariants every generated Bassline must keep.
 */
#pragma once

#include "Generator.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

// Invariants every generated pattern keeps, whatever its style and settings.
namespace grol::testing
{

inline std::string describe (const GeneratorParams& p)
{
    std::ostringstream s;
    s << "genre " << p.genre << " seed " << p.seed << " density " << p.density << " key " << p.key
      << " scale " << p.scale << " range " << p.range << " slide " << p.slide << " bars " << p.bars
      << " swing " << p.swing << " length " << p.length << " base " << p.baseNote;
    return s.str();
}

inline void expectWellFormed (const Bassline& b, const GeneratorParams& p, bool ticksMayRepeat = false)
{
    SCOPED_TRACE (describe (p));
    // Expectations use clampParams's output, since the generator may adjust out-of-range settings,
    // so b.bars must equal the clamped count, not the requested one.
    const auto q = clampParams (p);
    EXPECT_EQ (b.bars, q.bars);
    // lengthTicks must match exactly the clamped bar count times ticksPerBar.
    EXPECT_EQ (b.lengthTicks, q.bars * ticksPerBar);
    EXPECT_EQ (b.seed, q.seed);
    std::set<int> ticks;
    int previousTick = -1;
    for (const auto& n : b.notes)
    {
        EXPECT_GE (n.tick, previousTick) << "notes out of tick order";
        previousTick = n.tick;
        EXPECT_GE (n.tick, 0);
        // 15 ticks is the shortest note length allowed.
        EXPECT_GE (n.length, 15);
        EXPECT_LE (n.tick + n.length, b.lengthTicks);
        EXPECT_GE (n.pitch, 0);
        EXPECT_LE (n.pitch, 127);
        EXPECT_GE (n.velocity, 1);
        EXPECT_LE (n.velocity, 127);
        // Slides are checked only when slide is zero or below: then none may be set.
        if (q.slide <= 0.0f)
        {
            EXPECT_FALSE (n.slide);
        }
        // Callers whose style puts several notes on one tick pass true to skip the duplicate-tick
        // check.
        if (! ticksMayRepeat)
        {
            EXPECT_TRUE (ticks.insert (n.tick).second) << "two notes on tick " << n.tick;
        }
    }
}

inline GeneratorParams makeParams (int genre, int seed, float density, int key, int scale, int range,
                                   float slide, int bars, float swing, float length, int baseNote)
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

} // namespace grol::testing
