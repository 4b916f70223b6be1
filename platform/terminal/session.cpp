// The terminal session: takes the controlling terminal over with ncursesw and
// gives it back as it found it, through one teardown from the program or the
// prepared bytes from a signal handler.
#include "platform/terminal/session.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal/colour_count.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminal_type.h"

namespace shell {

TerminalSession Session;

namespace {

// Bracketed paste, asked of the terminal while the program holds it: a paste
// comes marked, so it is never read as keys.
constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";

// A terminfo string capability, or "" when the terminal has none.
std::string Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

bool SetModes(const struct termios& modes) {
  while (tcsetattr(Session.descriptor, TCSADRAIN, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The one teardown: gives back everything the session holds, in the reverse
// of the order it was taken: the terminal's own state (bracketed paste, the
// cursor's style, ncurses' end with the main screen, the user's modes), then
// ncurses' screen, its streams and the device. Safe on a session taken over
// in part or not at all, and more than once. Gives what could not be given
// back, in words, or "" (a terminal that hung up has nothing to give back).
std::string GiveBack(bool cursorStyleSet) {
  std::string problem;
  if (Session.modesSet) {
    std::string bytes(kPasteOff);
    if (cursorStyleSet) bytes += Session.cursorOwnStyle;
    WriteToTerminal(bytes);
  }
  if (Session.curses != nullptr) {
    curs_set(1);
    endwin();
  }
  Session.heldBySignalSafeCode = 0;
  if (Session.modesSet) {
    Session.modesSet = false;
    if (!SetModes(Session.userModes) && !Session.hungUp && errno != EIO) {
      problem = Session.devicePath + ": the terminal's modes could not be set back (" + std::strerror(errno) +
                "); `stty sane` sets them";
    }
  }
  if (Session.curses != nullptr) {
    delscreen(Session.curses);
    Session.curses = nullptr;
  }
  for (FILE** stream : {&Session.output, &Session.input}) {
    if (*stream != nullptr) fclose(*stream);
    *stream = nullptr;
  }
  if (Session.descriptor >= 0) close(Session.descriptor);
  Session.descriptor = -1;
  return problem;
}

// `error`: the errno of the failure, which may name the true cause (too many
// open files) instead of the terminal.
[[noreturn]] void NoTerminal(const std::string& why, int error = 0) {
  GiveBack(false);
  Session.state = SessionState::Failed;
  EndWithoutTerminal(why, error);
}

// A stream of its own on a copy of the device's descriptor, for ncurses.
FILE* OpenCopy(const char* mode) {
  int copy = fcntl(Session.descriptor, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return nullptr;
  FILE* stream = fdopen(copy, mode);
  if (stream == nullptr) {
    int saved = errno;
    close(copy);
    errno = saved;
  }
  return stream;
}

// Sets the program's modes and asks for bracketed paste; false when the
// modes cannot be set.
bool SetProgramModes() {
  struct termios& modes = Session.programModes;
  modes = Session.userModes;
  modes.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT | PARMRK);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  modes.c_lflag |= ISIG;  // Ctrl-C and Ctrl-Z stay signals
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VINTR] = 3;
  modes.c_cc[VSUSP] = 26;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VLNEXT] = _POSIX_VDISABLE;
  modes.c_cc[VDISCARD] = _POSIX_VDISABLE;
#ifdef VDSUSP
  modes.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
#ifdef VSTATUS
  modes.c_cc[VSTATUS] = _POSIX_VDISABLE;
#endif
  if (!SetModes(modes)) return false;
  Session.modesSet = true;
  WriteToTerminal(std::string(kPasteOn));
  return true;
}

void PrepareLeaveBytes() {
  std::string bytes = std::string(kPasteOff) + Capability("sgr0") + Capability("cnorm") +
                      Session.cursorOwnStyle + Capability("rmcup");
  if (bytes.size() > sizeof Session.leaveBytes) bytes.clear();
  std::memcpy(Session.leaveBytes, bytes.data(), bytes.size());
  Session.leaveLength = static_cast<std::sig_atomic_t>(bytes.size());
}

// Reads the window's real size; false when the terminal cannot say it.
bool ReadWindowSize() {
  struct winsize size {};
  if (ioctl(Session.descriptor, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  Session.windowColumns = size.ws_col;
  Session.windowRows = size.ws_row;
  return true;
}

int Bounded(int extent) { return std::min(extent, kLargestWindow); }

// Starts ncurses on the window's size, bounded: LINES and COLUMNS say it for
// the moment of the start only (ncurses sets the terminal's scroll region
// from the size it starts with, so it must start with the right one).
// `error` gets the errno of a start that failed.
SCREEN* StartCurses(const char* termName, int& error) {
  const char* names[2] = {"LINES", "COLUMNS"};
  std::array<std::string, 2> userValues;
  std::array<bool, 2> userSet{};
  for (size_t i = 0; i < 2; ++i) {
    const char* value = std::getenv(names[i]);
    userSet[i] = value != nullptr;
    if (value != nullptr) userValues[i] = value;
  }
  bool sized = ReadWindowSize();
  if (sized) {
    setenv("LINES", std::to_string(Bounded(Session.windowRows)).c_str(), 1);
    setenv("COLUMNS", std::to_string(Bounded(Session.windowColumns)).c_str(), 1);
  } else {
    unsetenv("LINES");  // the terminal's description says the size
    unsetenv("COLUMNS");
  }
  errno = 0;
  SCREEN* started = newterm(termName, Session.output, Session.input);
  error = errno;
  for (size_t i = 0; i < 2; ++i) {
    if (userSet[i]) {
      setenv(names[i], userValues[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
  if (started != nullptr && !sized) {
    Session.windowColumns = COLS;
    Session.windowRows = LINES;
  }
  return started;
}

}  // namespace

void TakeOverSession() {
  InstallSignalHandlers();
  const std::string& path = Session.devicePath;
  Session.descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Session.descriptor < 0) {
    const int error = errno;
    NoTerminal(path + ": " + std::strerror(error), error);
  }
  if (tcgetattr(Session.descriptor, &Session.userModes) != 0) NoTerminal(path + ": " + std::strerror(errno));
  // The window's size is read here and bounded, never taken by ncurses from
  // the terminal itself.
  use_env(TRUE);
  use_tioctl(FALSE);
  int typeCause = 0;
  std::string problem = TerminalProblem(Session.descriptor, typeCause);
  if (!problem.empty()) NoTerminal(problem, typeCause);
  const char* termName = std::getenv("TERM");

  Session.unicode = SelectUserLocale();

  Session.output = OpenCopy("w");
  if (Session.output != nullptr) Session.input = OpenCopy("r");
  if (Session.output == nullptr || Session.input == nullptr) {
    const int error = errno;
    NoTerminal(path + ": " + std::strerror(error), error);
  }
  ResizePending = 0;  // the first refresh draws everything anyway
  ResumePending = 0;
  int startError = 0;
  Session.curses = StartCurses(termName, startError);
  if (Session.curses == nullptr) {
    // The type was found usable just before: what failed is a descriptor
    // or the memory ncurses needs, which its errno names.
    const int shortage = DescriptorShortage(Session.descriptor);
    const int cause = shortage != 0 ? shortage : (startError == ENOMEM ? ENOMEM : 0);
    const std::string type = std::string("terminal type '") + termName + "'";
    NoTerminal(cause != 0 ? type + ": " + std::strerror(cause) : "unknown " + type, cause);
  }
  set_term(Session.curses);

  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // the decoder reads the sequences itself
  typeahead(-1);          // never cut a refresh short for typed keys
  set_escdelay(kEscapeWaitMs);
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  Session.colours = 0;
  if (has_colors()) {
    start_color();
    use_default_colors();
    Session.colours = COLORS;
  }
  TerminalColourCount = Session.colours > 0 ? Session.colours : 1;

  std::string setStyle = Capability("Ss");
  if (!setStyle.empty()) {
    // tiparm gives nothing when it cannot get memory: no style then.
    auto style = [&](int number) {
      const char* bytes = tiparm(setStyle.c_str(), number);
      return std::string(bytes != nullptr ? bytes : "");
    };
    Session.cursorBlock = style(1);      // blinking block
    Session.cursorUnderline = style(3);  // blinking underline
    Session.cursorOwnStyle = style(0);   // the terminal's own
  }
  if (!SetProgramModes()) NoTerminal(path + ": " + std::strerror(errno));
  def_prog_mode();
  PrepareLeaveBytes();

  Session.state = SessionState::Active;
  Session.heldBySignalSafeCode = 1;
}

std::string DeviceProblem() {
  const std::string& path = Session.devicePath;
  int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios modes {};
  std::string problem;
  int cause = 0;
  if (descriptor < 0 || tcgetattr(descriptor, &modes) != 0) {
    const int error = errno;
    problem = path + ": " + std::strerror(error);
    if (descriptor < 0) EndWithoutTerminal(problem, error);
  } else {
    problem = TerminalProblem(descriptor, cause);
  }
  if (descriptor >= 0) close(descriptor);
  if (cause != 0) EndWithoutTerminal(problem, cause);
  return problem;
}

void ResumeSession() {
  endwin();
  if (!SetProgramModes()) NoTerminal(Session.devicePath + ": " + std::strerror(errno));
  def_prog_mode();
}

void ResizeSession() {
  if (ReadWindowSize()) resizeterm(Bounded(Session.windowRows), Bounded(Session.windowColumns));
  clearok(curscr, TRUE);
}

void WriteToTerminal(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(Session.descriptor, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

std::string EndSession(bool cursorStyleSet) {
  Session.state = SessionState::Ended;
  return GiveBack(cursorStyleSet);
}

void ForgetSession(const std::string& path) {
  GiveBack(false);
  Session.devicePath = path;
  Session.hungUp = false;
  Session.state = SessionState::Waiting;
}

void TerminalGone() {
  Session.hungUp = true;
  RaiseSignalEnd(SIGHUP);
}

// Async-signal-safe: only write and tcsetattr on data prepared beforehand.
void LeaveTerminalFromSignal() {
  if (Session.heldBySignalSafeCode == 0) return;
  if (Session.leaveLength > 0) {
    ssize_t ignored = write(Session.descriptor, Session.leaveBytes, static_cast<size_t>(Session.leaveLength));
    (void)ignored;
  }
  tcsetattr(Session.descriptor, TCSADRAIN, &Session.userModes);
}

void ReenterTerminalModesFromSignal() {
  if (Session.heldBySignalSafeCode == 0) return;
  tcsetattr(Session.descriptor, TCSADRAIN, &Session.programModes);
}

}  // namespace shell
