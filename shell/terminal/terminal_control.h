// What the signal handlers share with the presenter: the flags they raise,
// the wake-up of a key wait, and the async-signal-safe ways to give the
// terminal back and take it again around a stop or a crash.
#pragma once

#include <csignal>
#include <string>

namespace shell {

extern volatile std::sig_atomic_t ResizePending;
extern volatile std::sig_atomic_t ResumePending;

// The read end of the pipe that wakes a key wait; created on first use.
int WakeDescriptor();
// Wakes a key wait; safe in a signal handler.
void WakeTerminalWait();
// Empties the wake pipe.
void DrainWakePipe();

// Safe in a signal handler: the main screen, the cursor and the user's modes
// come back without ncurses (a stop or a crash cannot wait for it).
void LeaveTerminalFromSignal();
// Safe in a signal handler: the program's modes again after a stop.
void ReenterTerminalModesFromSignal();

// Why the terminal type `name` cannot show the screen, or "" when it can.
std::string TerminalTypeProblem(const char* name, int descriptor);
// Why the terminal open on `descriptor` cannot show the screen under the
// type TERM names, or "" when it can.
std::string TerminalProblem(int descriptor);
// Runtime error 162, with `why` in the plain-words line.
[[noreturn]] void EndWithoutTerminal(const std::string& why);

}  // namespace shell
