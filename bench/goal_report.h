// How a bench states a figure against its goal: the figure, the goal and
// whether it was met, on one line, so a reader of `make bench` never has to
// compare numbers by eye.
#pragma once

#include <cstdio>

namespace bench {

// Prints "  WHAT: FIGURE (goal <= GOAL): met" or "... missed" and gives
// whether the goal was met. A lower figure is better.
inline bool ReportAtMost(const char* what, double figure, double goal) {
  bool met = figure <= goal;
  std::printf("  %s: %.2f (goal <= %.2f): %s\n", what, figure, goal, met ? "met" : "missed");
  return met;
}

}  // namespace bench
