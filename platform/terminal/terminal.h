// The terminal: its one public header, for the console, start-up and
// the printer's wait. The ncursesw presenter shows the in-memory screen on
// /dev/tty and the input feeds the keyboard with DOS key bytes; the final
// rows are what the program leaves on standard output; the signals reach the
// program through flags and a wake pipe. The console reaches these through
// its device (console.h). Defined in terminal.cpp unless marked otherwise.
#pragma once

#include <csignal>
#include <string>

namespace shell {

// True once the terminal has been taken over (raw mode, alternate screen).
bool TerminalTakenOver();

// Ends the program with runtime error 162 when there is no terminal to show
// the screen on: no controlling terminal, no TERM, or a terminal type that
// cannot place the cursor. Takes nothing over and draws nothing.
void TerminalCheckAvailable();

// Brings the terminal up to date now; the first call takes it over. Without a
// terminal to show the screen on, the program ends with runtime error 162.
void TerminalUpdate();

// Cheap check made at screen writes and key-waiting tests: brings the terminal
// up to date when 40 ms have passed since it last was.
void TerminalMaybeUpdate();

// Gives the terminal back as it was (modes, bracketed paste, cursor, main
// screen). Safe to call more than once and when the terminal was never taken
// over. Gives what could not be given back, in words, or "".
std::string TerminalRestore();

// Test seam: the device the screen is shown on, "/dev/tty" unless a test
// names a pty of its own. Naming one also lets a presenter that has given its
// terminal back take the new one over at the next refresh.
void UseTerminalDevice(const std::string& path);

// input.cpp: reads what the terminal has sent and decodes it into TypedKeys.
// Waits up to timeoutMs for input or a resize (0: only what is there now, -1:
// until input).
void TerminalReadInput(int timeoutMs);

// input.cpp: drops half-read key sequences (FlushKeyboard).
void TerminalDropInput();

// final_rows.cpp: the final rows as the program leaves them on standard
// output: with colours when `colour` is set, else plain UTF-8 text.
std::string FinalRowsText(bool colour);

// signals.cpp: SIGINT as Ctrl-Break, SIGTERM, SIGHUP and their like as an
// end, SIGTSTP and SIGCONT with the terminal given back while stopped,
// SIGWINCH as a resize; the signals they handle unblocked.
void InstallSignalHandlers();

// signals.cpp: blocks the signals the handlers take until
// InstallSignalHandlers unblocks them (the mask and what is pending survive
// an exec of the program itself), so that none that comes before is lost or
// takes its default action. Gives the mask as it was.
sigset_t BlockHandledSignals();

// signals.cpp: a resize or a return from a stop waits to be shown.
bool TerminalEventPending();

// signals.cpp: the read end of the pipe that wakes a key wait at a signal;
// created on first use.
int WakeDescriptor();
// signals.cpp: empties the wake pipe.
void DrainWakePipe();

}  // namespace shell
