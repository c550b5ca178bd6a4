#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Prints the runs as usual and keeps each benchmark's last run by name, for a summary after them.
class RunRecorder : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, Run> runs;

    void ReportRuns (const std::vector<Run>& report) override
    {
        ConsoleReporter::ReportRuns (report);
        for (const auto& run : report)
            runs[run.benchmark_name()] = run;
    }

    // The run's real time per iteration in milliseconds, or a negative number when it did not run.
    double milliseconds (const std::string& name) const
    {
        const auto it = runs.find (name);
        if (it == runs.end() || it->second.error_occurred)
            return -1.0;
        const auto& run = it->second;
        return run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier (benchmark::kMillisecond)
            / benchmark::GetTimeUnitMultiplier (run.time_unit);
    }

    // Of a benchmark run by repeatedWithSpread, named as registered: the median time of its
    // repetitions and the fastest and slowest, in milliseconds (negative when it did not run).
    struct Spread
    {
        double median = -1.0, min = -1.0, max = -1.0;
    };
    Spread spread (const std::string& name) const
    {
        Spread s;
        for (const auto& [runName, run] : runs)
        {
            if (run.run_name.function_name != name || run.error_occurred)
                continue;
            const double ms = milliseconds (runName);
            if (run.aggregate_name == "median")
                s.median = ms;
            else if (run.aggregate_name == "min")
                s.min = ms;
            else if (run.aggregate_name == "max")
                s.max = ms;
        }
        return s;
    }
};

// Times the benchmark in milliseconds of real time, `repetitions` times, and reports only what the
// repetitions add up to: the mean, the median, the deviation and the fastest and slowest one.
inline benchmark::internal::Benchmark* repeatedWithSpread (benchmark::internal::Benchmark* b, int repetitions)
{
    return b->Unit (benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions (repetitions)
        ->ReportAggregatesOnly (true)
        ->ComputeStatistics ("min",
                             [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); })
        ->ComputeStatistics ("max",
                             [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });
}

// Runs the benchmarks the command line picks, reported to `reporter`; false, having run none, when
// the command line holds arguments the benchmark library does not know.
inline bool runBenchmarks (int& argc, char** argv, RunRecorder& reporter)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return true;
}
