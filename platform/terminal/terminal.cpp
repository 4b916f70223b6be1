// The presenter: shows the in-memory 80 x 25 screen on the terminal the
// session holds (top-left corner, the VGA palette), sending what the frame
// diff gives, the notice when the window is too small, the bell and the
// cursor's style. It alone draws with ncurses.
#include "platform/terminal/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/terminal/clock.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/frame.h"
#include "platform/terminal/input.h"
#include "platform/terminal/palette.h"
#include "platform/terminal/session.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal_type.h"

namespace shell {
namespace {

constexpr int kNeededRows = 24;

struct AllocatedPair {
  int foreground;
  int background;
};

std::array<short, 128> NoPairsYet() {
  std::array<short, 128> pairs{};
  pairs.fill(-1);
  return pairs;
}

// What the presenter believes the terminal shows, and the colour pairs it has
// asked ncurses for; fresh at each take-over.
struct Display {
  ShownFrame frame;
  bool redrawAll = true;
  bool noticeShown = false;
  int cursorVisibleShown = -1;
  int cursorStyleShown = -1;  // 0 block, 1 underline
  int cursorRowShown = 0;
  int cursorColumnShown = 0;
  int cursorStartShown = -1;
  std::array<short, 128> pairOfAttribute = NoPairsYet();
  std::vector<AllocatedPair> allocatedPairs;
  // Without Unicode: the alternate-character-set letter that draws each
  // byte's glyph on this terminal, 0 where the ASCII stand-in goes out.
  std::array<char, 256> lineDrawing{};
};

Display display;

// When the terminal was last brought up to date.
bool clockStarted = false;
long lastUpdateMs = 0;

// The line and block glyphs this terminal draws in its alternate character
// set (terminfo acsc); none when the locale shows Unicode anyway.
void FindLineDrawing() {
  if (Session.unicode) return;
  const char* acsc = tigetstr("acsc");
  if (acsc == nullptr || acsc == reinterpret_cast<char*>(-1)) return;
  for (int byte = 0; byte < 256; ++byte) {
    char form = Cp437AcsForm(static_cast<uint8_t>(byte));
    if (form != 0 && AcsOffers(acsc, form)) display.lineDrawing[static_cast<size_t>(byte)] = form;
  }
}

void TakeOver() {
  TakeOverSession();
  display = Display{};
  FindLineDrawing();
  ResetInput();
}

short PairOf(uint8_t attribute) {
  if (Session.colours == 0) return 0;
  short& cached = display.pairOfAttribute[attribute & 0x7F];
  if (cached >= 0) return cached;
  TerminalLook look = LookOfAttribute(attribute, Session.colours);
  std::vector<AllocatedPair>& allocated = display.allocatedPairs;
  for (size_t i = 0; i < allocated.size(); ++i) {
    if (allocated[i].foreground == look.foreground && allocated[i].background == look.background) {
      cached = static_cast<short>(i + 1);
      return cached;
    }
  }
  int number = static_cast<int>(allocated.size()) + 1;
  if (number >= COLOR_PAIRS || number > 0x7FFF) return 0;  // no pair left: the default colours
  init_pair(static_cast<short>(number), static_cast<short>(look.foreground),
            static_cast<short>(look.background));
  allocated.push_back({look.foreground, look.background});
  cached = static_cast<short>(number);
  return cached;
}

void DrawCell(int windowRow, int column, const Cell& cell) {
  TerminalLook look = LookOfAttribute(cell.attribute, Session.colours);
  attr_t attributes = A_NORMAL;
  if (look.bold) attributes |= A_BOLD;
  if (look.blink) attributes |= A_BLINK;
  if (look.reverse) attributes |= A_REVERSE;
  wchar_t text[2] = {0, 0};
  char lineDrawing = display.lineDrawing[cell.character];
  if (Session.unicode) {
    text[0] = static_cast<wchar_t>(Cp437Glyph(cell.character));
  } else if (lineDrawing != 0) {
    text[0] = static_cast<wchar_t>(lineDrawing);
    attributes |= A_ALTCHARSET;
  } else if (cell.character == kFullBlock) {
    // A row of # would stand where the title bar is solid: a blank with
    // the colours swapped shows the block's colour over the whole cell.
    text[0] = L' ';
    attributes ^= A_REVERSE;
  } else {
    text[0] = static_cast<wchar_t>(Cp437Ascii(cell.character));
  }
  cchar_t glyph;
  setcchar(&glyph, text, attributes, PairOf(cell.attribute), nullptr);
  mvwadd_wch(stdscr, windowRow, column - 1, &glyph);
}

void DrawNotice() {
  werase(stdscr);
  std::string text = "Skimlore needs at least 80 x 24 characters; this window is " +
                     std::to_string(Session.windowColumns) + " x " + std::to_string(Session.windowRows) + ".";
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

// Carries out what the frame diff gave: a logged scroll as a scroll of the
// terminal (a one-row scroll costs a few bytes instead of a redrawn text
// area), then the cells, then the cursor.
void CarryOut(const FrameOperations& operations) {
  int firstRow = operations.firstRow;
  if (operations.clear) werase(stdscr);
  for (const FrameScroll& scroll : operations.scrolls) {
    wsetscrreg(stdscr, scroll.top - firstRow, scroll.bottom - firstRow);
    scrollok(stdscr, TRUE);
    wscrl(stdscr, scroll.direction == 0 ? 1 : -1);
    scrollok(stdscr, FALSE);
    wsetscrreg(stdscr, 0, LINES - 1);
  }
  for (const FrameCell& cell : operations.cells) DrawCell(cell.row - firstRow, cell.column, cell.cell);
  if (!operations.cursorHidden) {
    wmove(stdscr, operations.cursorRow - firstRow, operations.cursorColumn - 1);
  }
  int visible = operations.cursorHidden ? 0 : 1;
  if (visible != display.cursorVisibleShown) {
    curs_set(visible);
    display.cursorVisibleShown = visible;
  }
}

// The cursor's style goes straight to the terminal after ncurses has flushed.
void ShowCursorStyle() {
  if (display.cursorVisibleShown != 1 || Session.cursorBlock.empty()) return;
  int style = Screen.shapeStart <= 5 ? 0 : 1;
  if (style == display.cursorStyleShown) return;
  WriteToTerminal(style == 0 ? Session.cursorBlock : Session.cursorUnderline);
  display.cursorStyleShown = style;
}

void HandleResize() {
  if (ResizePending == 0) return;
  ResizePending = 0;
  ResizeSession();
  display.redrawAll = true;
  display.noticeShown = false;
}

// Back from a stop: ncurses takes the terminal again as after endwin, with a
// full repaint, so its idea of the terminal matches what the terminal has.
void HandleResume() {
  if (ResumePending == 0) return;
  ResumePending = 0;
  ResumeSession();
  ResizePending = 1;
  display.cursorVisibleShown = -1;
  display.cursorStyleShown = -1;
}

// Whether the terminal already shows everything: the idle call asks 25 times
// a second, and then costs a comparison of the cells only.
bool AlreadyShown() {
  if (ResizePending != 0 || ResumePending != 0 || Screen.bellPending) return false;
  if (display.noticeShown) return true;  // the notice stays until the window grows
  if (display.redrawAll || PendingScrolls.count != 0 || PendingScrolls.overflowed) return false;
  if (Screen.cursorRow != display.cursorRowShown || Screen.cursorColumn != display.cursorColumnShown ||
      Screen.shapeStart != display.cursorStartShown) {
    return false;
  }
  // A 24-row window never shows the title row, so it is not compared.
  const auto from = static_cast<std::ptrdiff_t>((FirstShownRow(LINES) - 1) * kScreenColumns);
  return std::equal(display.frame.cells.begin() + from, display.frame.cells.end(),
                    Screen.cells.begin() + from);
}

void Present() {
  if (AlreadyShown()) return;
  HandleResume();
  HandleResize();
  if (COLS < kScreenColumns || LINES < kNeededRows) {
    if (!display.noticeShown) {
      DrawNotice();
      display.noticeShown = true;
      curs_set(0);
      display.cursorVisibleShown = 0;
    }
    ForgetScrolls();
    display.redrawAll = true;
  } else {
    FrameOperations operations = DiffFrame(display.frame, Screen, PendingScrolls, LINES, display.redrawAll);
    ForgetScrolls();
    if (display.redrawAll) {
      display.redrawAll = false;
      display.noticeShown = false;
    }
    CarryOut(operations);
    display.frame = operations.shown;
    display.cursorRowShown = Screen.cursorRow;
    display.cursorColumnShown = Screen.cursorColumn;
    display.cursorStartShown = Screen.shapeStart;
  }
  if (Screen.bellPending) {
    Screen.bellPending = false;
    beep();
  }
  wnoutrefresh(stdscr);
  doupdate();
  ShowCursorStyle();
}

bool Presenting() { return Session.state != SessionState::Failed && Session.state != SessionState::Ended; }

}  // namespace

bool TerminalTakenOver() { return Session.state == SessionState::Active; }

void TerminalUpdate() {
  if (!Presenting()) return;
  if (Session.state == SessionState::Waiting) TakeOver();
  if (!Session.hungUp) Present();
  clockStarted = true;
  lastUpdateMs = CoarseMs();
}

void TerminalMaybeUpdate() {
  if (!Presenting()) return;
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

void TerminalCheckAvailable() {
  std::string problem = DeviceProblem();
  if (!problem.empty()) EndWithoutTerminal(problem);
}

void UseTerminalDevice(const std::string& path) {
  if (Session.state == SessionState::Active) TerminalRestore();
  ForgetSession(path);
  clockStarted = false;
}

std::string TerminalRestore() {
  if (Session.state != SessionState::Active) {
    if (Session.state == SessionState::Waiting) Session.state = SessionState::Ended;
    return {};
  }
  if (!Session.hungUp) Present();
  return EndSession(display.cursorStyleShown >= 0);
}

}  // namespace shell
