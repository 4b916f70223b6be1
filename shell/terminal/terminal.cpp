// The terminal presenter: shows the in-memory 80 x 25 screen on the
// controlling terminal with ncursesw (alternate screen, top-left corner, the
// VGA palette), sends only what changed and scrolls as scrolls, reads the keys
// through the decoder, and gives the terminal back as it found it.
#define NCURSES_WIDECHAR 1
#include "shell/terminal/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "shell/console.h"
#include "shell/dos.h"
#include "shell/terminal/cp437.h"
#include "shell/terminal/key_decoder.h"
#include "shell/terminal/palette.h"
#include "shell/terminal/terminal_control.h"

namespace shell {
namespace {

constexpr long kRefreshIntervalMs = 40;
// The key-waiting test asks the terminal at most this often.
constexpr long kInputCheckIntervalMs = 2;
constexpr int kNeededRows = 24;

enum class PresenterState { Waiting, Active, Failed, Ended };

PresenterState state = PresenterState::Waiting;
std::string devicePath = "/dev/tty";
int ttyDescriptor = -1;
FILE* ttyOutput = nullptr;
FILE* ttyInput = nullptr;
SCREEN* terminalScreen = nullptr;
struct termios userModes {};
struct termios programModes {};
volatile std::sig_atomic_t heldBySignalSafeCode = 0;  // the terminal is ours
bool hungUp = false;

// Bytes that give the terminal back from a signal handler: attributes off,
// the cursor normal and in its own style, the main screen.
char leaveBytes[256];
volatile std::sig_atomic_t leaveLength = 0;

// The window's real size, which the notice names.
int windowColumns = 0;
int windowRows = 0;

bool unicode = false;
int colours = 0;
std::string cursorBlock;
std::string cursorUnderline;
std::string cursorOwnStyle;

// What the terminal shows, as far as this presenter has drawn it.
std::array<Cell, kScreenColumns * kScreenRows> shown;
std::array<bool, kScreenRows + 1> rowDirty;
bool redrawAll = true;
bool noticeShown = false;
int cursorVisibleShown = -1;
int cursorStyleShown = -1;  // 0 block, 1 underline
int cursorRowShown = 0;
int cursorColumnShown = 0;
int cursorStartShown = -1;

std::array<short, 128> pairOfAttribute;
struct AllocatedPair {
  int foreground;
  int background;
};
std::vector<AllocatedPair> allocatedPairs;

bool clockStarted = false;
long lastUpdateMs = 0;
long lastInputCheckMs = -1000;
long lastByteMs = 0;
KeyDecoder decoder;

long ClockMs(clockid_t clock) {
  struct timespec now {};
  clock_gettime(clock, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A clock check cheap enough for every screen write (no system call).
long CoarseMs() { return ClockMs(CLOCK_MONOTONIC_COARSE); }
long PreciseMs() { return ClockMs(CLOCK_MONOTONIC); }

void WriteToTerminal(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(ttyDescriptor, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

// A terminfo string capability, or "" when the terminal has none.
std::string Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

[[noreturn]] void NoTerminal(const std::string& why) {
  if (terminalScreen != nullptr) {
    endwin();
    delscreen(terminalScreen);
    terminalScreen = nullptr;
  }
  if (ttyDescriptor >= 0) {
    close(ttyDescriptor);
    ttyDescriptor = -1;
  }
  state = PresenterState::Failed;
  EndWithoutTerminal(why);
}

void SetProgramModes() {
  programModes = userModes;
  programModes.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT | PARMRK);
  programModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  programModes.c_lflag |= ISIG;  // Ctrl-C and Ctrl-Z stay signals
  programModes.c_cc[VMIN] = 1;
  programModes.c_cc[VTIME] = 0;
  programModes.c_cc[VINTR] = 3;
  programModes.c_cc[VSUSP] = 26;
  programModes.c_cc[VQUIT] = _POSIX_VDISABLE;
  programModes.c_cc[VLNEXT] = _POSIX_VDISABLE;
  programModes.c_cc[VDISCARD] = _POSIX_VDISABLE;
#ifdef VDSUSP
  programModes.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
#ifdef VSTATUS
  programModes.c_cc[VSTATUS] = _POSIX_VDISABLE;
#endif
  tcsetattr(ttyDescriptor, TCSADRAIN, &programModes);
}

void PrepareLeaveBytes() {
  std::string bytes = Capability("sgr0") + Capability("cnorm") + cursorOwnStyle + Capability("rmcup");
  if (bytes.size() > sizeof leaveBytes) bytes.clear();
  std::memcpy(leaveBytes, bytes.data(), bytes.size());
  leaveLength = static_cast<std::sig_atomic_t>(bytes.size());
}

// Reads the window's real size; false when the terminal cannot say it.
bool ReadWindowSize() {
  struct winsize size {};
  if (ioctl(ttyDescriptor, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  windowColumns = size.ws_col;
  windowRows = size.ws_row;
  return true;
}

int Bounded(int extent) { return std::min(extent, kLargestWindow); }

// Starts ncurses on the window's size, bounded: LINES and COLUMNS say it for
// the moment of the start only (ncurses sets the terminal's scroll region
// from the size it starts with, so it must start with the right one).
SCREEN* StartCurses(const char* termName) {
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
    setenv("LINES", std::to_string(Bounded(windowRows)).c_str(), 1);
    setenv("COLUMNS", std::to_string(Bounded(windowColumns)).c_str(), 1);
  } else {
    unsetenv("LINES");  // the terminal's description says the size
    unsetenv("COLUMNS");
  }
  SCREEN* started = newterm(termName, ttyOutput, ttyInput);
  for (size_t i = 0; i < 2; ++i) {
    if (userSet[i]) {
      setenv(names[i], userValues[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
  if (started != nullptr && !sized) {
    windowColumns = COLS;
    windowRows = LINES;
  }
  return started;
}

void TakeOver() {
  InstallSignalHandlers();
  ttyDescriptor = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ttyDescriptor < 0) NoTerminal(devicePath + ": " + std::strerror(errno));
  if (tcgetattr(ttyDescriptor, &userModes) != 0) NoTerminal(devicePath + ": " + std::strerror(errno));
  // The window's size is read here and bounded, never taken by ncurses from
  // the terminal itself.
  use_env(TRUE);
  use_tioctl(FALSE);
  std::string problem = TerminalProblem(ttyDescriptor);
  if (!problem.empty()) NoTerminal(problem);
  const char* termName = std::getenv("TERM");

  unicode = SelectUserLocale();

  int outputCopy = fcntl(ttyDescriptor, F_DUPFD_CLOEXEC, 3);
  int inputCopy = fcntl(ttyDescriptor, F_DUPFD_CLOEXEC, 3);
  ttyOutput = outputCopy >= 0 ? fdopen(outputCopy, "w") : nullptr;
  ttyInput = inputCopy >= 0 ? fdopen(inputCopy, "r") : nullptr;
  if (ttyOutput == nullptr || ttyInput == nullptr) NoTerminal(std::strerror(errno));
  ResizePending = 0;  // the first refresh draws everything anyway
  ResumePending = 0;
  terminalScreen = StartCurses(termName);
  if (terminalScreen == nullptr) NoTerminal(std::string("unknown terminal type '") + termName + "'");
  set_term(terminalScreen);

  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // the decoder reads the sequences itself
  typeahead(-1);          // never cut a refresh short for typed keys
  set_escdelay(kEscapeWaitMs);
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  colours = 0;
  if (has_colors()) {
    start_color();
    use_default_colors();
    colours = COLORS;
  }
  TerminalColourCount = colours > 0 ? colours : 1;
  pairOfAttribute.fill(-1);
  allocatedPairs.clear();

  std::string setStyle = Capability("Ss");
  if (!setStyle.empty()) {
    cursorBlock = tiparm(setStyle.c_str(), 1);      // blinking block
    cursorUnderline = tiparm(setStyle.c_str(), 3);  // blinking underline
    cursorOwnStyle = tiparm(setStyle.c_str(), 0);   // the terminal's own
  }
  SetProgramModes();
  def_prog_mode();
  PrepareLeaveBytes();

  state = PresenterState::Active;
  heldBySignalSafeCode = 1;
  redrawAll = true;
  noticeShown = false;
  cursorVisibleShown = -1;
  cursorStyleShown = -1;
  decoder = KeyDecoder{};
}

short PairOf(uint8_t attribute) {
  if (colours == 0) return 0;
  short& cached = pairOfAttribute[attribute & 0x7F];
  if (cached >= 0) return cached;
  TerminalLook look = LookOfAttribute(attribute, colours);
  for (size_t i = 0; i < allocatedPairs.size(); ++i) {
    if (allocatedPairs[i].foreground == look.foreground && allocatedPairs[i].background == look.background) {
      cached = static_cast<short>(i + 1);
      return cached;
    }
  }
  int number = static_cast<int>(allocatedPairs.size()) + 1;
  if (number >= COLOR_PAIRS || number > 0x7FFF) return 0;  // no pair left: the default colours
  init_pair(static_cast<short>(number), static_cast<short>(look.foreground),
            static_cast<short>(look.background));
  allocatedPairs.push_back({look.foreground, look.background});
  cached = static_cast<short>(number);
  return cached;
}

void DrawCell(int windowRow, int column, const Cell& cell) {
  TerminalLook look = LookOfAttribute(cell.attribute, colours);
  attr_t attributes = A_NORMAL;
  if (look.bold) attributes |= A_BOLD;
  if (look.blink) attributes |= A_BLINK;
  if (look.reverse) attributes |= A_REVERSE;
  wchar_t text[2] = {0, 0};
  text[0] = unicode ? static_cast<wchar_t>(Cp437Glyph(cell.character))
                    : static_cast<wchar_t>(Cp437Ascii(cell.character));
  cchar_t glyph;
  setcchar(&glyph, text, attributes, PairOf(cell.attribute), nullptr);
  mvwadd_wch(stdscr, windowRow, column - 1, &glyph);
}

// The screen row shown on the terminal's first row: 1, or 2 in a window of
// exactly 24 rows, where the title bar gives way.
int FirstShownRow() { return LINES >= kScreenRows ? 1 : 2; }

void DrawNotice() {
  werase(stdscr);
  std::string text = "Skimlore needs at least 80 x 24 characters; this window is " +
                     std::to_string(windowColumns) + " x " + std::to_string(windowRows) + ".";
  // Word-wrapped to the window, a word wider than the window broken, centred
  // both ways.
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  size_t width = static_cast<size_t>(COLS);
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    for (; line.size() > width; line.erase(0, width)) lines.push_back(line.substr(0, width));
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  int top = (LINES - static_cast<int>(lines.size())) / 2;
  if (top < 0) top = 0;
  for (size_t i = 0; i < lines.size() && top + static_cast<int>(i) < LINES; ++i) {
    int left = (COLS - static_cast<int>(lines[i].size())) / 2;
    if (left < 0) left = 0;
    mvwaddnstr(stdscr, top + static_cast<int>(i), left, lines[i].c_str(), COLS - left);
  }
}

void ForgetScrolls() {
  PendingScrolls.count = 0;
  PendingScrolls.overflowed = false;
}

// Sends the scrolls the console noted as scrolls of the terminal, so a
// one-row scroll costs a few bytes instead of a redrawn text area.
void ApplyScrolls(int firstRow) {
  if (PendingScrolls.overflowed) {
    ForgetScrolls();  // the cell comparison repaints what moved
    return;
  }
  for (int i = 0; i < PendingScrolls.count; ++i) {
    const ScrollEvent& event = PendingScrolls.events[static_cast<size_t>(i)];
    int top = event.top < firstRow ? firstRow : event.top;
    int bottom = event.bottom;
    if (bottom - top < 1) continue;
    // The rows move in what the terminal shows and so do their marks: a row
    // that came in blank at an earlier scroll is still to be drawn.
    auto rowStart = [](int row) { return shown.begin() + (row - 1) * kScreenColumns; };
    auto dirtyAt = [](int row) { return rowDirty.begin() + row; };
    if (event.direction == 0) {
      std::copy(rowStart(top + 1), rowStart(bottom + 1), rowStart(top));
      std::copy(dirtyAt(top + 1), dirtyAt(bottom + 1), dirtyAt(top));
      rowDirty[static_cast<size_t>(bottom)] = true;
    } else {
      std::copy_backward(rowStart(top), rowStart(bottom), rowStart(bottom + 1));
      std::copy_backward(dirtyAt(top), dirtyAt(bottom), dirtyAt(bottom + 1));
      rowDirty[static_cast<size_t>(top)] = true;
    }
    wsetscrreg(stdscr, top - firstRow, bottom - firstRow);
    scrollok(stdscr, TRUE);
    wscrl(stdscr, event.direction == 0 ? 1 : -1);
    scrollok(stdscr, FALSE);
    wsetscrreg(stdscr, 0, LINES - 1);
  }
  ForgetScrolls();
}

bool DrawChangedCells(int firstRow) {
  bool changed = false;
  for (int row = firstRow; row <= kScreenRows && row - firstRow < LINES; ++row) {
    bool dirty = rowDirty[static_cast<size_t>(row)];
    rowDirty[static_cast<size_t>(row)] = false;
    for (int column = 1; column <= kScreenColumns; ++column) {
      size_t index = static_cast<size_t>((row - 1) * kScreenColumns + column - 1);
      const Cell& cell = Screen.cells[index];
      if (!dirty && cell == shown[index]) continue;
      DrawCell(row - firstRow, column, cell);
      shown[index] = cell;
      changed = true;
    }
  }
  return changed;
}

void ShowCursor(int firstRow) {
  bool hidden = (Screen.shapeStart & 0x20) != 0 || Screen.cursorRow < firstRow;
  if (!hidden) wmove(stdscr, Screen.cursorRow - firstRow, Screen.cursorColumn - 1);
  int visible = hidden ? 0 : 1;
  if (visible != cursorVisibleShown) {
    curs_set(visible);
    cursorVisibleShown = visible;
  }
}

// The cursor's style goes straight to the terminal after ncurses has flushed.
void ShowCursorStyle() {
  if (cursorVisibleShown != 1 || cursorBlock.empty()) return;
  int style = Screen.shapeStart <= 5 ? 0 : 1;
  if (style == cursorStyleShown) return;
  WriteToTerminal(style == 0 ? cursorBlock : cursorUnderline);
  cursorStyleShown = style;
}

void HandleResize() {
  if (ResizePending == 0) return;
  ResizePending = 0;
  if (ReadWindowSize()) resizeterm(Bounded(windowRows), Bounded(windowColumns));
  clearok(curscr, TRUE);
  redrawAll = true;
  noticeShown = false;
}

// Back from a stop: ncurses takes the terminal again as after endwin, with a
// full repaint, so its idea of the terminal matches what the terminal has.
void HandleResume() {
  if (ResumePending == 0) return;
  ResumePending = 0;
  endwin();
  SetProgramModes();
  def_prog_mode();
  ResizePending = 1;
  cursorVisibleShown = -1;
  cursorStyleShown = -1;
}

// Whether the terminal already shows everything: the idle call asks 25 times
// a second, and then costs a comparison of the cells only.
bool AlreadyShown() {
  if (ResizePending != 0 || ResumePending != 0 || Screen.bellPending) return false;
  if (noticeShown) return true;  // the notice stays until the window grows
  if (redrawAll || PendingScrolls.count != 0 || PendingScrolls.overflowed) return false;
  if (Screen.cursorRow != cursorRowShown || Screen.cursorColumn != cursorColumnShown ||
      Screen.shapeStart != cursorStartShown) {
    return false;
  }
  return shown == Screen.cells;
}

void Present() {
  if (AlreadyShown()) return;
  HandleResume();
  HandleResize();
  if (COLS < kScreenColumns || LINES < kNeededRows) {
    if (!noticeShown) {
      DrawNotice();
      noticeShown = true;
      curs_set(0);
      cursorVisibleShown = 0;
    }
    ForgetScrolls();
    redrawAll = true;
  } else {
    int firstRow = FirstShownRow();
    if (redrawAll) {
      werase(stdscr);
      rowDirty.fill(true);
      ForgetScrolls();
      redrawAll = false;
      noticeShown = false;
    } else {
      ApplyScrolls(firstRow);
    }
    DrawChangedCells(firstRow);
    ShowCursor(firstRow);
    cursorRowShown = Screen.cursorRow;
    cursorColumnShown = Screen.cursorColumn;
    cursorStartShown = Screen.shapeStart;
  }
  if (Screen.bellPending) {
    Screen.bellPending = false;
    beep();
  }
  wnoutrefresh(stdscr);
  doupdate();
  ShowCursorStyle();
}

// Reads what the terminal has sent (without waiting) into the decoder.
// Gives false when the terminal has gone.
bool ReadAvailable(std::string& keys) {
  for (;;) {
    struct pollfd ready {
      ttyDescriptor, POLLIN, 0
    };
    if (poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
    char buffer[512];
    ssize_t got = read(ttyDescriptor, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) return false;
    lastByteMs = PreciseMs();
    if (DecodeKeyBytes(decoder, std::string_view(buffer, static_cast<size_t>(got)), keys)) RaiseBreak();
    if (got < static_cast<ssize_t>(sizeof buffer)) return true;
  }
}

void TerminalGone() {
  hungUp = true;
  RaiseSignalEnd(SIGHUP);
}

void DeliverKeys(const std::string& keys) {
  for (char key : keys) TypedKeys.push_back(static_cast<uint8_t>(key));
}

}  // namespace

// Async-signal-safe: only write and tcsetattr on data prepared beforehand.
void LeaveTerminalFromSignal() {
  if (heldBySignalSafeCode == 0) return;
  if (leaveLength > 0) {
    ssize_t ignored = write(ttyDescriptor, leaveBytes, static_cast<size_t>(leaveLength));
    (void)ignored;
  }
  tcsetattr(ttyDescriptor, TCSADRAIN, &userModes);
}

void ReenterTerminalModesFromSignal() {
  if (heldBySignalSafeCode == 0) return;
  tcsetattr(ttyDescriptor, TCSADRAIN, &programModes);
}

bool TerminalTakenOver() { return state == PresenterState::Active; }

void TerminalUpdate() {
  if (state == PresenterState::Failed || state == PresenterState::Ended) return;
  if (state == PresenterState::Waiting) TakeOver();
  if (!hungUp) Present();
  clockStarted = true;
  lastUpdateMs = CoarseMs();
}

void TerminalMaybeUpdate() {
  if (state == PresenterState::Failed || state == PresenterState::Ended) return;
  long now = CoarseMs();
  if (!clockStarted) {
    // The 40 ms start with the first write, so a run that ends at once never
    // takes the terminal over.
    clockStarted = true;
    lastUpdateMs = now;
    return;
  }
  if (now - lastUpdateMs >= kRefreshIntervalMs) TerminalUpdate();
}

void TerminalReadInput(int timeoutMs) {
  int wake = WakeDescriptor();
  if (state != PresenterState::Active || hungUp) {
    if (timeoutMs != 0 && wake >= 0) {
      struct pollfd waitFor {
        wake, POLLIN, 0
      };
      poll(&waitFor, 1, timeoutMs < 0 ? kRefreshIntervalMs : timeoutMs);
      DrainWakePipe();
    }
    return;
  }
  if (timeoutMs == 0) {
    // The key-waiting test: ask the terminal at most every few ms and answer
    // from what was read last otherwise.
    long now = CoarseMs();
    if (now - lastInputCheckMs < kInputCheckIntervalMs && now >= lastInputCheckMs) return;
    lastInputCheckMs = now;
  }
  long deadline = timeoutMs > 0 ? PreciseMs() + timeoutMs : 0;
  for (;;) {
    std::string keys;
    if (!ReadAvailable(keys)) {
      DeliverKeys(keys);
      TerminalGone();
      return;
    }
    long now = PreciseMs();
    if (DecoderWaiting(decoder) && now - lastByteMs >= kEscapeWaitMs) DecodeKeyTimeout(decoder, keys);
    DeliverKeys(keys);
    if (!TypedKeys.empty() || BreakPending() || ResizePending != 0 || ResumePending != 0) return;
    if (timeoutMs == 0) return;
    int wait = -1;
    if (timeoutMs > 0) {
      if (now >= deadline) return;
      wait = static_cast<int>(deadline - now);
    }
    if (DecoderWaiting(decoder)) {
      long escapeLeft = lastByteMs + kEscapeWaitMs - now;
      if (escapeLeft < 0) escapeLeft = 0;
      if (wait < 0 || escapeLeft < wait) wait = static_cast<int>(escapeLeft) + 1;
    }
    struct pollfd waitFor[2] = {{ttyDescriptor, POLLIN, 0}, {wake, POLLIN, 0}};
    int count = poll(waitFor, wake >= 0 ? 2 : 1, wait);
    if (count == 0 && !DecoderWaiting(decoder) && timeoutMs > 0) return;  // the time is up
    if (count > 0 && wake >= 0 && (waitFor[1].revents & POLLIN) != 0) {
      DrainWakePipe();
      // A signal: let the console act on it (break, end, resize, resume).
      std::string late;
      if (!ReadAvailable(late)) TerminalGone();
      DeliverKeys(late);
      return;
    }
  }
}

void TerminalDropInput() {
  if (state != PresenterState::Active || hungUp) return;
  std::string dropped;
  if (!ReadAvailable(dropped)) TerminalGone();
  DropPendingKey(decoder);
}

void TerminalCheckAvailable() {
  int descriptor = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios modes {};
  std::string problem;
  if (descriptor < 0 || tcgetattr(descriptor, &modes) != 0) {
    problem = devicePath + ": " + std::strerror(errno);
  } else {
    problem = TerminalProblem(descriptor);
  }
  if (descriptor >= 0) close(descriptor);
  if (!problem.empty()) EndWithoutTerminal(problem);
}

void UseTerminalDevice(const std::string& path) {
  if (state == PresenterState::Active) TerminalRestore();
  if (terminalScreen != nullptr) {
    delscreen(terminalScreen);
    terminalScreen = nullptr;
  }
  for (FILE** stream : {&ttyOutput, &ttyInput}) {
    if (*stream != nullptr) fclose(*stream);
    *stream = nullptr;
  }
  if (ttyDescriptor >= 0) close(ttyDescriptor);
  ttyDescriptor = -1;
  devicePath = path;
  hungUp = false;
  clockStarted = false;
  state = PresenterState::Waiting;
}

void TerminalRestore() {
  if (state != PresenterState::Active) {
    if (state == PresenterState::Waiting) state = PresenterState::Ended;
    return;
  }
  if (!hungUp) Present();
  state = PresenterState::Ended;
  if (!cursorOwnStyle.empty() && cursorStyleShown >= 0) WriteToTerminal(cursorOwnStyle);
  curs_set(1);
  endwin();
  heldBySignalSafeCode = 0;
  tcsetattr(ttyDescriptor, TCSADRAIN, &userModes);
}

}  // namespace shell
