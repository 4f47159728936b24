// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The console report, keeping the median times of every benchmark by name, for the table the
// benchmarks print at the end.
class MedianTable : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> median_ms;
    std::map<std::string, double> median_cpu_ms;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                median_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
                median_cpu_ms[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

// A benchmark of `run`, which says whether it did its work, as the tables compare them: the
// median real time of five repetitions, in milliseconds.
template<typename Run>
void register_median(const std::string &name, Run run, const char *failure)
{
    benchmark::RegisterBenchmark(name.c_str(), [run = std::move(run), failure](benchmark::State &state) {
        for (auto _ : state)
            if (!run())
                state.SkipWithError(failure);
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
}
