#include "Generator.h"
#include "ReferenceText.h"
#include "Variation.h"

#include <benchmark/benchmark.h>

#include <string>

// One 4-bar pattern per iteration, a new seed each time, per style.
static void BM_GenerateFourBars (benchmark::State& state)
{
    grol::GeneratorParams p;
    p.genre = (int32_t) state.range (0);
    p.bars = 4;
    p.density = 0.6f;
    p.slide = 0.4f;
    p.swing = 0.2f;
    int32_t seed = 1;
    for (auto _ : state)
    {
        p.seed = seed;
        seed = seed % 999999 + 1;
        benchmark::DoNotOptimize (grol::generateBassline (p));
    }
    state.SetLabel (grol::genreKey (p.genre));
}
BENCHMARK (BM_GenerateFourBars)->DenseRange (0, grol::numGenres - 1)->Unit (benchmark::kMicrosecond);

// One regeneration while a reference is loaded, a new seed each time: from a reference as a dropped
// file gives it (four bars, one note a step), and from the largest a project can bring, made by
// hand: a one-bar text of as many notes as are read, over every pitch, so that each of the four
// output bars copies and varies all of them against the widest pitch pool. The vary amount (in
// percent) just below where fresh bars start makes every note's variations likely.
static void BM_VaryReference (benchmark::State& state)
{
    const bool largest = state.range (0) == 1;
    std::string text = largest ? "1|0|0" : "4|9|0";
    const size_t notes = largest ? grol::maxReferenceTextNotes : (size_t) 4 * grol::stepsPerBar;
    for (size_t i = 0; i < notes; ++i)
        text += "|" + std::to_string (i % 16) + "," + std::to_string (1 + i % 4) + ","
            + std::to_string (largest ? (i * 37) % 128 : 33 + (i * 5) % 24) + "," + std::to_string (40 + i % 80);
    const auto reference = grol::parseReferenceText (juce::String (text), "bench");

    grol::GeneratorParams p;
    p.bars = 4;
    p.range = 3;
    p.slide = 1.0f;
    p.swing = 0.3f;
    int32_t seed = 1;
    for (auto _ : state)
    {
        p.seed = seed;
        seed = seed % 999999 + 1;
        benchmark::DoNotOptimize (grol::varyReferencePattern (p, reference, (float) state.range (1) / 100.0f));
    }
    state.SetLabel (std::to_string (reference.notes.size()) + " notes");
}
BENCHMARK (BM_VaryReference)
    ->ArgsProduct ({ { 0, 1 }, { 0, 55, 100 } })
    ->ArgNames ({ "largest", "vary" })
    ->Unit (benchmark::kMicrosecond);
