// Budgets of a benchmark executable: each compares a figure with a floor measured in the same run
// (or, where no floor exists, with a fixed limit), and runAll prints figure, floor, ratio and
// budget.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace Budget {

// The figure's rate (items per second) must reach at least minRatio times the floor's rate.
void rateAtLeast(std::string what, std::string figure, std::string floor, double minRatio);

// The figure's time per iteration must stay within maxRatio times the floor's: real or manual
// time where the benchmark asks for it (UseRealTime, UseManualTime), else CPU time.
void timeAtMost(std::string what, std::string figure, std::string floor, double maxRatio);

// The user counter `counter` of the figure must stay within maxRatio times the floor's. `unit`
// names how it prints: "KiB" (shown in MiB) or any plain label.
void counterAtMost(std::string what, std::string figure, std::string floor, std::string counter,
    std::string unit, double maxRatio);

// The user counter `counter` of the figure may exceed its counter `floorCounter` (the floor,
// measured in the same benchmark) by at most `maxExcess`, in the counter's unit ("KiB" or a plain
// label): growth budgets, such as memory after the tenth of a run of calls against after the first.
void counterWithin(std::string what, std::string figure, std::string counter,
    std::string floorCounter, std::string unit, double maxExcess);

// The figure's time per iteration (as above) must stay under `limit`: budgets without a floor.
void timeUnder(std::string what, std::string figure, std::chrono::nanoseconds limit);

// The figure's worst repetition must stay under `limit`: its time per iteration, or with a
// `counter`, that user counter (`unit` as for counterAtMost; the limit in the counter's own
// unit). The benchmark registers the worst as a statistic: ->ComputeStatistics("max", worst).
void worstTimeUnder(std::string what, std::string figure, std::chrono::nanoseconds limit);
void worstCounterUnder(
    std::string what, std::string figure, std::string counter, std::string unit, double limit);
// The statistic of a benchmark's worst repetition.
double worst(const std::vector<double> &values);

// A line printed with the budgets, for figures that have no budget of their own.
void note(std::string text);

// Runs every registered benchmark (medians of repeated, interleaved runs unless the command line
// says otherwise), prints each budget with figure, floor and ratio, and returns the exit code:
// 0 when every budget holds.
int runAll(int argc, char **argv);

} // namespace Budget
