// What one more plug-in instance costs a host: the time to construct a processor and the memory it
// keeps while it lives, for the first instance of the process and for one more beside it. Memory is
// the change of the heap in use (mallinfo2: small blocks and mapped ones) and of the resident set.
// A summary at the end compares the second instance with its targets (under 5 ms, under 1 MB).

#include "PluginProcessor.h"

#include "RunRecorder.h"
#include "TempFolder.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace
{
int64_t heapInUse()
{
    const auto info = mallinfo2();
    return (int64_t) (info.uordblks + info.hblkhd);
}

int64_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (int64_t) sysconf (_SC_PAGESIZE);
}

// Constructs one processor per iteration (timed) and keeps it until the memory it holds has been
// read (untimed). With `alongside`, one instance lives for the whole benchmark, as in a host
// that already has GROL on another track.
void constructInstance (benchmark::State& state, bool alongside)
{
    std::unique_ptr<grol::GrolAudioProcessor> first;
    if (alongside)
        first = std::make_unique<grol::GrolAudioProcessor>();

    int64_t heap = 0, resident = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto heapBefore = heapInUse();
        const auto residentBefore = residentBytes();
        state.ResumeTiming();

        auto instance = std::make_unique<grol::GrolAudioProcessor>();
        benchmark::DoNotOptimize (instance.get());

        state.PauseTiming();
        heap += heapInUse() - heapBefore;
        resident += residentBytes() - residentBefore;
        instance.reset();
        state.ResumeTiming();
    }
    const auto n = (double) state.iterations();
    state.counters["heap_MB"] = (double) heap / n / 1.0e6;
    state.counters["rss_MB"] = (double) resident / n / 1.0e6;
}

void BM_FirstInstance (benchmark::State& state)
{
    constructInstance (state, false);
}
void BM_SecondInstance (benchmark::State& state)
{
    constructInstance (state, true);
}

BENCHMARK (BM_FirstInstance)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_SecondInstance)->Unit (benchmark::kMillisecond)->UseRealTime();

void printSummary (const RunRecorder& reporter)
{
    const auto second = reporter.runs.find ("BM_SecondInstance/real_time");
    if (second == reporter.runs.end())
        return;
    const auto& run = second->second;
    const double ms = run.GetAdjustedRealTime();
    const double heap = run.counters.at ("heap_MB").value;
    const double resident = run.counters.at ("rss_MB").value;
    std::printf ("second instance: %.2f ms to construct (target < 5: %s), %.3f MB heap (target < 1: %s), "
                 "%.3f MB resident\n",
                 ms, ms < 5.0 ? "met" : "MISSED", heap, heap < 1.0 ? "met" : "MISSED", resident);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    // The processor reads the saved-rolls file: never the user's own. A folder of its own, since the
    // store keeps its lock file beside the file, and both go with the folder.
    const grol::testing::ScopedTempFolder rolls { "grol-bench-rolls" };
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = rolls.folder.getChildFile ("rolls.xml");

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RunRecorder reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    printSummary (reporter);

    return 0;
}
