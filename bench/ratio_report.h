// Benchmarks that compare the runtime with a bare baseline: the console report
// as usual, then one line per pair with the ratio of their times, and a line
// per time aimed at.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "measured / baseline" for each pair whose both times were measured.
    void print_ratios(const std::vector<std::pair<std::string, std::string>>& pairs, double aim) const
    {
        for (const auto& [measured, baseline] : pairs) {
            auto m = times_.find(measured);
            auto b = times_.find(baseline);
            if (m == times_.end() || b == times_.end() || b->second <= 0)
                continue;
            std::printf("ratio %s / %s: %.2fx (aim: at most %.2fx)\n", measured.c_str(), baseline.c_str(),
                        m->second / b->second, aim);
        }
    }

    // Prints a line for each benchmark measured, saying whether its time (in
    // nanoseconds, the default unit) is within the aim: "held" or "MISSED".
    void print_aims(const std::vector<std::string>& names, double aim_ns, const char* what) const
    {
        for (const std::string& name : names) {
            auto t = times_.find(name);
            if (t == times_.end())
                continue;
            std::printf("aim %s: %.2f ns %s, at most %.2f ns: %s\n", name.c_str(), t->second, what, aim_ns,
                        t->second <= aim_ns ? "held" : "MISSED");
        }
    }

private:
    std::map<std::string, double> times_;
};

// Runs the registered benchmarks with the ratio report.
inline int run_with_ratios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs,
                           double aim)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(pairs, aim);
    benchmark::Shutdown();
    return 0;
}
