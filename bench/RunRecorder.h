#pragma once

#include <benchmark/benchmark.h>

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
};
