// The terminal session: the device the screen is shown on, taken over and
// given back (the program's modes, bracketed paste, the alternate screen,
// ncurses started on the window's bounded size), the bytes written to it
// directly, what it can do (colours, the cursor's styles) and the
// async-signal-safe way out. All of it in one record; ncurses starts and ends
// here only, and one teardown gives back whatever was taken.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstdio>
#include <string>

struct screen;  // ncurses' SCREEN, kept out of this header with its macros

namespace shell {

// Only the top-left 80 x 25 is ever drawn, so ncurses is never told of a
// window larger than this either way: its sizes are 16-bit and its cells cost
// memory by the window's area. The terminal's own clear blanks the rest.
constexpr int kLargestWindow = 1000;

enum class SessionState { Waiting, Active, Failed, Ended };

struct TerminalSession {
  SessionState state = SessionState::Waiting;
  // Test seam: the device the screen is shown on.
  std::string devicePath = "/dev/tty";
  int descriptor = -1;
  FILE* output = nullptr;  // ncurses' own copies of the descriptor
  FILE* input = nullptr;
  struct screen* curses = nullptr;
  struct termios userModes {};
  struct termios programModes {};
  // The program's modes are set (and bracketed paste asked for): the user's
  // come back at the teardown.
  bool modesSet = false;
  // The terminal hung up: nothing is drawn or read any more.
  bool hungUp = false;
  // The window's real size, which the notice names.
  int windowColumns = 0;
  int windowRows = 0;
  bool unicode = false;  // glyphs, else their ASCII stand-ins
  int colours = 0;       // 0 when the terminal has none
  // The cursor's styles, or "" when the terminal cannot set them.
  std::string cursorBlock;
  std::string cursorUnderline;
  std::string cursorOwnStyle;
  // For the signal handlers: whether the terminal is ours, and the bytes
  // that give it back (bracketed paste off, attributes off, the cursor
  // normal and in its own style, the main screen), prepared beforehand.
  volatile std::sig_atomic_t heldBySignalSafeCode = 0;
  char leaveBytes[256] = {};
  volatile std::sig_atomic_t leaveLength = 0;
};

extern TerminalSession Session;

// Takes the terminal over: the program's modes, bracketed paste, ncurses on
// the window's size, the colours and cursor styles it offers. Without a
// terminal to show the screen on, or when its modes cannot be set, whatever
// was taken is given back and the program ends with runtime error 162.
void TakeOverSession();

// Why the device cannot show the screen, or "" when it can; takes nothing over.
std::string DeviceProblem();

// Back from a stop: ncurses takes the terminal again as after endwin, with
// the program's modes and bracketed paste.
void ResumeSession();

// Reads the window's size again and tells ncurses, which repaints at its next
// refresh.
void ResizeSession();

// Writes straight to the terminal, past ncurses.
void WriteToTerminal(const std::string& bytes);

// Gives the terminal back as it was and lets go of the device (the one
// teardown); `cursorStyleSet` says the cursor's style was changed and must be
// set back to the terminal's own. Gives what could not be given back, in
// words (the user's modes left unset), or "".
std::string EndSession(bool cursorStyleSet);

// Lets go of whatever the session still holds; the next take-over opens
// `path`.
void ForgetSession(const std::string& path);

// The terminal has gone: the program ends as on SIGHUP.
void TerminalGone();

// Safe in a signal handler: the main screen, the cursor and the user's modes
// come back without ncurses (a stop or a crash cannot wait for it).
void LeaveTerminalFromSignal();
// Safe in a signal handler: the program's modes again after a stop.
void ReenterTerminalModesFromSignal();

}  // namespace shell
