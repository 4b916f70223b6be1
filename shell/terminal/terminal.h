// The terminal side of the console: the ncursesw presenter that shows the
// in-memory screen on /dev/tty, the keyboard decoder that turns what the
// terminal sends into DOS key bytes, and the signals. The console calls these
// only in ConsoleMode::Terminal.
#pragma once

#include <string>

namespace shell {

// Only the top-left 80 x 25 is ever drawn, so ncurses is never told of a
// window larger than this either way: its sizes are 16-bit and its cells cost
// memory by the window's area. The terminal's own clear blanks the rest.
constexpr int kLargestWindow = 1000;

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

// Reads what the terminal has sent and decodes it into TypedKeys. Waits up to
// timeoutMs for input or a resize (0: only what is there now, -1: until input).
void TerminalReadInput(int timeoutMs);

// Drops half-read key sequences (FlushKeyboard).
void TerminalDropInput();

// Gives the terminal back as it was (modes, cursor, main screen). Safe to call
// more than once and when the terminal was never taken over.
void TerminalRestore();

// The final rows as the program leaves them on standard output: with colours
// when `colour` is set, else plain UTF-8 text.
std::string FinalRowsText(bool colour);

// Test seam: the device the screen is shown on, "/dev/tty" unless a test
// names a pty of its own. Naming one also lets a presenter that has given its
// terminal back take the new one over at the next refresh.
void UseTerminalDevice(const std::string& path);

// SIGINT as Ctrl-Break, SIGTERM, SIGHUP and their like as an end, SIGTSTP and
// SIGCONT with the terminal given back while stopped, SIGWINCH as a resize.
void InstallSignalHandlers();

}  // namespace shell
