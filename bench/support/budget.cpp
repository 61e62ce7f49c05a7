#include "support/budget.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <map>
#include <vector>

namespace Budget {

namespace {

struct RateBudget {
    std::string what;
    std::string figure;
    std::string floor;
    double minRatio;
};

std::vector<RateBudget> &budgets()
{
    static std::vector<RateBudget> b;
    return b;
}

bool onTerminal()
{
#ifdef _WIN32
    return false;
#else
    return isatty(fileno(stdout));
#endif
}

// Keeps each benchmark's rate: the median of its repetitions, else its single run.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so logs stay plain.
    CollectingReporter()
        : ConsoleReporter(onTerminal() ? OO_Defaults : OO_Tabular)
    {
    }

    std::map<std::string, double> rates;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it == run.counters.end())
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    rates[name] = it->second.value;
                    medians[name] = true;
                }
            } else if (!medians[name]) {
                rates[name] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, bool> medians;
};

} // namespace

void rateAtLeast(std::string what, std::string figure, std::string floor, double minRatio)
{
    budgets().push_back({ std::move(what), std::move(figure), std::move(floor), minRatio });
}

int runAll(int argc, char **argv)
{
    static std::string defaults[] = { "--benchmark_repetitions=5",
        "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true" };
    bool own = false;
    for (int i = 1; i < argc; ++i)
        own = own || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(argv[i]);
        if (i == 0 && !own) {
            for (std::string &d : defaults)
                args.push_back(d.data());
        }
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int failed = 0;
    for (const RateBudget &b : budgets()) {
        const auto figure = reporter.rates.find(b.figure);
        const auto floor = reporter.rates.find(b.floor);
        if (figure == reporter.rates.end() || floor == reporter.rates.end()) {
            std::printf("[bench] %s: not measured (filtered out)\n", b.what.c_str());
            continue;
        }
        const double ratio = figure->second / floor->second;
        const bool ok = ratio >= b.minRatio;
        failed += ok ? 0 : 1;
        std::printf("[bench] %s: figure %.0f/s, floor %.0f/s, ratio %.2f, budget >= %.2f: %s\n",
            b.what.c_str(), figure->second, floor->second, ratio, b.minRatio,
            ok ? "ok" : "OVER BUDGET");
    }
    return failed ? 1 : 0;
}

} // namespace Budget
