// What the signal handlers share with the rest of the terminal: the flags
// they raise and the wake-up of a key wait. Installing them and the wake
// pipe's reading end are public (terminal.h).
#pragma once

#include <array>
#include <csignal>

namespace shell {

// The signals a fault raises on the thread that runs into it. No thread
// ever blocks them, so that a fault on any thread reaches its handler, which
// gives the terminal back, instead of killing the program outright.
constexpr std::array<int, 4> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// SIGWINCH came: the window's size is read again at the next refresh.
extern volatile std::sig_atomic_t ResizePending;
// The program was stopped and continued: the terminal is taken again.
extern volatile std::sig_atomic_t ResumePending;

// Wakes a key wait; safe in a signal handler.
void WakeTerminalWait();

// Test seam: run by the handler of the first end signal after it has found
// no end before it and before it records its own, where another end signal
// could interrupt it if the handler's mask let one in.
extern void (*WhileTakingFirstEnd)();

}  // namespace shell
