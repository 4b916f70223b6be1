// The terminal's clocks: the refresh interval and the millisecond clocks the
// refresh, the Esc wait and the signals' emergency end are measured with.
#pragma once

#include <ctime>

namespace shell {

// The screen is brought up to date at most this often while the program works.
constexpr long kRefreshIntervalMs = 40;

inline long ClockMs(clockid_t clock) {
  struct timespec now {};
  clock_gettime(clock, &now);  // async-signal-safe
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A clock check cheap enough for every screen write (no system call).
inline long CoarseMs() { return ClockMs(CLOCK_MONOTONIC_COARSE); }
inline long PreciseMs() { return ClockMs(CLOCK_MONOTONIC); }

}  // namespace shell
