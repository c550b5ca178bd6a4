#pragma once

#include "FuzzHarness.h"
#include "ReferenceText.h"
#include "Variation.h"

#include <cstdlib>

// Invariants a reference and its variations keep whatever the input; a broken one aborts the run so
// the fuzzer keeps the input that caused it.
namespace grol::fuzz
{

inline void checkReference (const ReferencePattern& r)
{
    require (r.bars == 1 || r.bars == 2 || r.bars == 4);
    require (r.key >= 0 && r.key < 12);
    require (r.scale >= 0 && r.scale < numScales);
    require (r.loaded == ! r.notes.empty());
    for (const auto& n : r.notes)
    {
        require (n.step >= 0 && n.step < r.bars * stepsPerBar);
        require (n.length >= 1 && n.length <= r.bars * stepsPerBar);
        require (n.pitch >= 0 && n.pitch <= 127 && n.pitch >= r.lowestPitch);
        require (n.velocity >= 1 && n.velocity <= 127);
    }
    if (! r.loaded)
        return;

    // The text form gives back the same reference.
    const auto back = parseReferenceText (formatReferenceText (r), r.name);
    require (back.loaded && back.bars == r.bars && back.key == r.key && back.scale == r.scale);
    require (back.lowestPitch == r.lowestPitch && back.notes == r.notes && back.stats == r.stats);

    // Its variations are well-formed patterns.
    for (float vary : { 0.0f, 0.6f, 1.0f })
    {
        GeneratorParams p;
        p.bars = 4;
        p.slide = 1.0f;
        p.swing = 1.0f;
        p.length = 1.0f;
        p.seed = (int32_t) r.notes.size() + 1;
        const auto b = varyReferencePattern (p, r, vary);
        int32_t previousTick = -1;
        for (const auto& n : b.notes)
        {
            require (n.tick > previousTick && n.tick < b.lengthTicks);
            require (n.length >= 15 && n.tick + n.length <= b.lengthTicks);
            require (n.pitch >= 0 && n.pitch <= 127 && n.velocity >= 1 && n.velocity <= 127);
            previousTick = n.tick;
        }
    }
}

} // namespace grol::fuzz
