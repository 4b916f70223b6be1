// What the signal handlers share with the rest of the terminal: the flags
// they raise and the wake-up of a key wait. Installing them and the wake
// pipe's reading end are public (terminal.h).
#pragma once

#include <csignal>

namespace shell {

// SIGWINCH came: the window's size is read again at the next refresh.
extern volatile std::sig_atomic_t ResizePending;
// The program was stopped and continued: the terminal is taken again.
extern volatile std::sig_atomic_t ResumePending;

// Wakes a key wait; safe in a signal handler.
void WakeTerminalWait();

}  // namespace shell
