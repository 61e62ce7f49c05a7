/*
 * Holds a list of performance budgets, runs the registered benchmarks and judges each budget by
 * what was measured. The registration functions only append entries to one process-wide list, so
 * they must be called before runAll, which reads it once the benchmarks have ended. In between, a
 * reporter derived from the console one stores figures by benchmark function name while the usual
 * table still prints. Entries then find their figure and floor by those names, and the exit code
 * sums up the results.
 */
#include "support/budget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <map>
#include <vector>

namespace Budget {

namespace {

// The kind decides three things in step: which figure valueOf reads, how formatValue prints it and
// which bound runAll applies. A new kind needs a case in each of these switches, and a place in
// runAll's `fixed` test if it has no floor.
enum class Kind { Rate, Time, Counter, TimeLimit, CounterLimit, CounterExcess };

// Filled by position in the registration functions, so a field put in the middle would shift their
// values into the wrong members. New fields go at the end with a default, as floorCounter does.
struct Entry {
    Kind kind;
    std::string what;
    std::string figure;
    std::string floor; // empty for a fixed limit
    std::string counter;
    std::string unit;
    double ratio = 0; // the bound on figure/floor
    // seconds, or the counter's unit, for a fixed limit; CounterExcess: the allowed excess
    double limit = 0;
    bool worst = false; // of the worst repetition, not the median
    std::string floorCounter = {}; // CounterExcess: the figure's own counter that is its floor
};

// A local static is built at the first call, so entries can be added without depending on the
// order in which globals are initialised. Budgets print in the order they were added.
std::vector<Entry> &budgets()
{
    static std::vector<Entry> b;
    return b;
}

std::vector<std::string> &notes()
{
    static std::vector<std::string> n;
    return n;
}

bool onTerminal()
{
#ifdef _WIN32
    return false;
#else
    return isatty(fileno(stdout));
#endif
}

// One benchmark's figures: seconds per iteration and its counters, from the median of its
// repetitions, else from its single run.
struct Figures {
    double seconds = 0;
    std::map<std::string, double> counters;
};

// Keys are the bare function names, without arguments or repetition suffixes, so an entry's figure
// and floor must be spelled as the benchmark function is.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so logs stay plain.
    CollectingReporter()
        : ConsoleReporter(onTerminal() ? OO_Defaults : OO_Tabular)
    {
    }

    std::map<std::string, Figures> figures;
    // The worst repetition's figures (the "max" statistic), else those of a single run.
    std::map<std::string, Figures> worst;
    // Benchmarks with at least one reported error. This lets runAll tell a failed benchmark, which
    // counts against the exit code, from one filtered out, which does not.
    std::map<std::string, bool> failedRuns;

    // Single runs and aggregates may arrive in separate calls, so the maps carry the choice
    // between them: a median replaces single runs in `figures` and is not replaced by a later one,
    // and the same holds for the maximum in `worst`.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) {
                failedRuns[name] = true;
                continue;
            }
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            const bool median = aggregate && run.aggregate_name == "median";
            const bool max = aggregate && run.aggregate_name == "max";
            // Means, deviations and other statistics arrive under the same function name and would
            // otherwise be stored as the figure.
            if (aggregate && !median && !max)
                continue;
            Figures f;
            // The time the benchmark asked for: real or manual time, else CPU time, which a
            // busy machine disturbs least.
            const bool wall = !run.run_name.time_type.empty();
            // The adjusted times are per iteration in the benchmark's own unit, and dividing by
            // the unit's multiplier brings them to seconds: 250 with kMillisecond, whose
            // multiplier is 1000, becomes 0.25.
            f.seconds = (wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime())
                / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto &[key, counter] : run.counters)
                f.counters[key] = counter.value;
            // Without a maximum, the latest single run stands in. A median does not, so a
            // benchmark that reports only aggregates and has no "max" statistic leaves no entry
            // here.
            if (max || (!aggregate && !maxes[name]))
                worst[name] = f;
            maxes[name] = maxes[name] || max;
            if (max || (!median && medians[name]))
                continue;
            figures[name] = f;
            medians[name] = medians[name] || median;
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, bool> medians;
    std::map<std::string, bool> maxes;
};

std::string formatTime(double seconds)
{
    char text[64];
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
    return text;
}

std::string formatValue(const Entry &b, double value)
{
    char text[64];
    switch (b.kind) {
    case Kind::Rate:
        std::snprintf(text, sizeof text, "%.0f/s", value);
        return text;
    case Kind::Time:
    case Kind::TimeLimit:
        return formatTime(value);
    case Kind::Counter:
    case Kind::CounterLimit:
    case Kind::CounterExcess:
        // "KiB" values are scaled for reading: 51200 prints as 50.0 MiB. Other units only label
        // the number.
        if (b.unit == "KiB")
            std::snprintf(text, sizeof text, "%.1f MiB", value / 1024);
        else
            std::snprintf(text, sizeof text, "%.2f %s", value, b.unit.c_str());
        return text;
    }
    return {};
}

// The entry's value in one benchmark's figures, or false when it was not measured.
bool valueOf(const Entry &b, const Figures &f, double &value)
{
    std::string key;
    switch (b.kind) {
    case Kind::Rate:
        // The library fills this counter when a benchmark calls SetItemsProcessed. Without it the
        // lookup below fails, and runAll counts the entry as failed.
        key = "items_per_second";
        break;
    case Kind::Counter:
    case Kind::CounterLimit:
    case Kind::CounterExcess:
        key = b.counter;
        break;
    case Kind::Time:
    case Kind::TimeLimit:
        value = f.seconds;
        return true;
    }
    const auto it = f.counters.find(key);
    if (it == f.counters.end())
        return false;
    value = it->second;
    return true;
}

} // namespace

void rateAtLeast(std::string what, std::string figure, std::string floor, double minRatio)
{
    budgets().push_back(
        { Kind::Rate, std::move(what), std::move(figure), std::move(floor), {}, {}, minRatio });
}

void timeAtMost(std::string what, std::string figure, std::string floor, double maxRatio)
{
    budgets().push_back(
        { Kind::Time, std::move(what), std::move(figure), std::move(floor), {}, {}, maxRatio });
}

void counterAtMost(std::string what, std::string figure, std::string floor, std::string counter,
    std::string unit, double maxRatio)
{
    budgets().push_back({ Kind::Counter, std::move(what), std::move(figure), std::move(floor),
        std::move(counter), std::move(unit), maxRatio });
}

void counterWithin(std::string what, std::string figure, std::string counter,
    std::string floorCounter, std::string unit, double maxExcess)
{
    // The excess goes into `limit` rather than `ratio`, and `floor` stays empty, because both
    // values come from the same benchmark's counters.
    Entry e { Kind::CounterExcess, std::move(what), std::move(figure), {}, std::move(counter),
        std::move(unit) };
    e.floorCounter = std::move(floorCounter);
    e.limit = maxExcess;
    budgets().push_back(std::move(e));
}

void timeUnder(std::string what, std::string figure, std::chrono::nanoseconds limit)
{
    // Limits are kept in seconds to match Figures: 250 ms is stored as 0.25.
    budgets().push_back({ Kind::TimeLimit, std::move(what), std::move(figure), {}, {}, {}, 0,
        std::chrono::duration<double>(limit).count() });
}

void worstTimeUnder(std::string what, std::string figure, std::chrono::nanoseconds limit)
{
    Entry e { Kind::TimeLimit, std::move(what), std::move(figure), {}, {}, {}, 0,
        std::chrono::duration<double>(limit).count() };
    e.worst = true;
    budgets().push_back(std::move(e));
}

void worstCounterUnder(
    std::string what, std::string figure, std::string counter, std::string unit, double limit)
{
    Entry e { Kind::CounterLimit, std::move(what), std::move(figure), {}, std::move(counter),
        std::move(unit), 0, limit };
    e.worst = true;
    budgets().push_back(std::move(e));
}

double worst(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void note(std::string text)
{
    notes().push_back(std::move(text));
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
        // The defaults go straight after the program name, so later options from the command line
        // win over them. Giving a repetition count drops all three defaults, not just the first.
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

    for (const std::string &n : notes())
        std::printf("[bench] %s\n", n.c_str());
    int failed = 0;
    for (const Entry &b : budgets()) {
        const std::map<std::string, Figures> &source = b.worst ? reporter.worst : reporter.figures;
        const auto figure = source.find(b.figure);
        double value = 0;
        // Filtered out means no figure, no worst value and no error, and is skipped without
        // failing. A worst-repetition entry whose benchmark has a median but no maximum goes on to
        // the next test and fails there.
        if (figure == source.end() && !reporter.failedRuns[b.figure]
            && reporter.figures.find(b.figure) == reporter.figures.end()) {
            std::printf("[bench] %s: not measured (filtered out)\n", b.what.c_str());
            continue;
        }
        if (figure == source.end() || !valueOf(b, figure->second, value)) {
            std::printf("[bench] %s: not measured (the benchmark failed)\n", b.what.c_str());
            ++failed;
            continue;
        }
        const bool fixed = b.kind == Kind::TimeLimit || b.kind == Kind::CounterLimit;
        // For a fixed limit the printed ratio is the share of the limit used: 30 ms against 40 ms
        // gives 0.75. The other kinds overwrite this value with a measured floor.
        double floorValue = b.limit;
        if (b.kind == Kind::CounterExcess) {
            const auto it = figure->second.counters.find(b.floorCounter);
            // A floor of zero counts as a failure, since the ratio below divides by it.
            if (it == figure->second.counters.end() || it->second <= 0) {
                std::printf("[bench] %s: floor not measured (it failed)\n", b.what.c_str());
                ++failed;
                continue;
            }
            floorValue = it->second;
        } else if (!fixed) {
            const auto floor = reporter.figures.find(b.floor);
            if (floor == reporter.figures.end() && !reporter.failedRuns[b.floor]) {
                std::printf("[bench] %s: floor not measured (filtered out)\n", b.what.c_str());
                continue;
            }
            if (floor == reporter.figures.end() || !valueOf(b, floor->second, floorValue)
                || floorValue <= 0) {
                std::printf("[bench] %s: floor not measured (it failed)\n", b.what.c_str());
                ++failed;
                continue;
            }
        }
        const double ratio = value / floorValue;
        bool ok = false;
        std::string bound;
        char text[32];
        switch (b.kind) {
        case Kind::Rate:
            ok = ratio >= b.ratio;
            std::snprintf(text, sizeof text, ">= %.2f", b.ratio);
            bound = text;
            break;
        case Kind::Time:
        case Kind::Counter:
            ok = ratio <= b.ratio;
            std::snprintf(text, sizeof text, "<= %.2f", b.ratio);
            bound = text;
            break;
        case Kind::TimeLimit:
        case Kind::CounterLimit:
            ok = value <= b.limit;
            bound = "<= " + formatValue(b, b.limit);
            break;
        case Kind::CounterExcess:
            // Only the difference is judged; the ratio is printed for information. With a floor of
            // 102400 KiB and an allowance of 20480, a figure of 110000 passes, being 7600 above.
            ok = value - floorValue <= b.limit;
            bound = "<= floor + " + formatValue(b, b.limit);
            break;
        }
        failed += ok ? 0 : 1;
        const std::string floorText = fixed ? std::string("none") : formatValue(b, floorValue);
        std::printf("[bench] %s: figure %s%s, floor %s, ratio %.2f, budget %s: %s\n",
            b.what.c_str(), formatValue(b, value).c_str(), b.worst ? " (worst repetition)" : "",
            floorText.c_str(), ratio, bound.c_str(), ok ? "ok" : "OVER BUDGET");
    }
    return failed ? 1 : 0;
}

} // namespace Budget
