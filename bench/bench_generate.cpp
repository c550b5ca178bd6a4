#include "Generator.h"

#include <benchmark/benchmark.h>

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
