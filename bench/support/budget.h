// Budgets of a benchmark executable: each compares a figure with a floor measured in the same run.
#pragma once

#include <string>

namespace Budget {

// The figure's rate (items per second) must reach at least minRatio times the floor's rate.
void rateAtLeast(std::string what, std::string figure, std::string floor, double minRatio);

// Runs every registered benchmark (medians of repeated, interleaved runs unless the command line
// says otherwise), prints each budget with figure, floor and ratio, and returns the exit code:
// 0 when every budget holds.
int runAll(int argc, char **argv);

} // namespace Budget
