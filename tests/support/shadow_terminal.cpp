// The shadow terminal: a pty the presenter writes into, a reader thread that
// drains it, and libvterm holding the cells a real terminal would show.
#include "shadow_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/terminal/cp437.h"
#include "platform/terminal/palette.h"
#include "platform/terminal/session.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal.h"

namespace shadowterminal {
namespace {

// Shows what a terminal would display for the presenter's output and compares that with the screen
// in memory. Open points the presenter at the slave end of a pty; the reader thread moves what
// arrives at the master into `received`; Refresh cuts that at a mark, and Feed passes the piece to
// libvterm, whose cells the comparing and text functions read. The lock guards `received` and
// `stopping`, while the emulator is used only by the calling thread. OpenEmulator with Feed works
// without a pty. One cursorVisible serves all emulators in the process.
bool cursorVisible = true;

int OnTerminalProperty(VTermProp property, VTermValue* value, void*) {
  if (property == VTERM_PROP_CURSORVISIBLE) cursorVisible = value->boolean != 0;
  return 1;
}

// The slots go by position, and the fourth is the one for terminal properties. libvterm keeps the
// pointer it is given, so the table must outlive the emulator.
const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, OnTerminalProperty, nullptr, nullptr, nullptr, nullptr,
};

// Runs on the reader thread until the destructor sets `stopping`. The lock is not held during poll
// and read, so Refresh can take `received` while this thread waits for output.
void ReadPty(ShadowTerminal* shadow) {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(shadow->lock);
      if (shadow->stopping) return;
    }
    struct pollfd ready {
      shadow->master, POLLIN, 0
    };
    // The 20 ms timeout bounds how long a quiet pty can keep the loop from seeing `stopping`.
    if (poll(&ready, 1, 20) <= 0) continue;
    char buffer[65536];
    ssize_t got = read(shadow->master, buffer, sizeof buffer);
    // A failed or empty read does not end the thread; the loop goes round and looks at `stopping`
    // again.
    if (got <= 0) continue;
    std::lock_guard<std::mutex> guard(shadow->lock);
    shadow->received.append(buffer, static_cast<size_t>(got));
    shadow->arrived.notify_all();
  }
}

void SetWindowSize(int descriptor, int columns, int rows) {
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(descriptor, TIOCSWINSZ, &size);
}

// A colour as the test reports it: the xterm index, or -1 for the default.
int ColourIndex(const VTermColor& colour, bool foreground) {
  // The default test comes first because libvterm marks a default colour with a flag beside its
  // ordinary kind; tested later, a default could come out as an index or as -2.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;  // an RGB colour: the presenter never asks for one
}

std::string Utf8(char32_t character) {
  std::string text;
  shell::AppendUtf8(text, character);
  return text;
}

VTermScreenCell CellOf(const ShadowTerminal& shadow, int row, int column) {
  // Zeroed so that a position outside the emulator, for which libvterm fills nothing in, reads as
  // a blank glyph.
  VTermScreenCell cell{};
  VTermPos position{row, column};
  vterm_screen_get_cell(vterm_obtain_screen(shadow.emulator), position, &cell);
  return cell;
}

std::string Saved(const char* name) {
  const char* value = std::getenv(name);
  // The newline stands for "unset", which keeps a variable that was set to the empty string apart
  // from one that was absent; Restore turns it back into unsetenv.
  return value != nullptr ? value : "\n";
}

void Restore(const char* name, const std::string& value) {
  if (value == "\n") {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

// A cell nothing was written to holds 0 and counts as a blank. Only the first code point is looked
// at, so combining marks play no part in a comparison.
char32_t GlyphOf(const VTermScreenCell& cell) { return cell.chars[0] == 0 ? U' ' : cell.chars[0]; }

// What xterm draws for the glyph of `byte` in its alternate character set
// (its acsc has the lines, corners, tees, the crossing and the checkerboard,
// but no block), or 0.
char32_t AlternateGlyph(uint8_t byte) {
  switch (byte) {
    case 179:
      return U'\u2502';
    case 180:
      return U'\u2524';
    case 191:
      return U'\u2510';
    case 192:
      return U'\u2514';
    case 193:
      return U'\u2534';
    case 194:
      return U'\u252C';
    case 195:
      return U'\u251C';
    case 196:
      return U'\u2500';
    case 197:
      return U'\u253C';
    case 217:
      return U'\u2518';
    case 218:
      return U'\u250C';
    // Three shades share one checkerboard, so outside a UTF-8 locale a comparison cannot tell 176,
    // 177 and 178 apart by glyph.
    case 176:
    case 177:
    case 178:
      return U'\u2592';
    default:
      return 0;
  }
}

// The glyph the terminal must show for `byte`.
char32_t ExpectedGlyph(const ShadowTerminal& shadow, uint8_t byte) {
  // Unicode wins outright. Otherwise a byte such as 196 is a line from the alternate set if the
  // terminal has one, and a byte the set lacks, such as 'A', falls through to its ASCII form.
  if (shadow.unicode) return shell::Cp437Glyph(byte);
  char32_t drawn = shadow.alternateCharacterSet ? AlternateGlyph(byte) : 0;
  return drawn != 0 ? drawn : static_cast<char32_t>(shell::Cp437Ascii(byte));
}

}  // namespace

ShadowTerminal::~ShadowTerminal() {
  // slaveName is set only once openpty has succeeded, so an emulator opened on its own leaves the
  // presenter's device alone.
  if (!slaveName.empty()) shell::UseTerminalDevice("/dev/tty");
  // The thread is joined before the descriptors close, since it polls the master. The guard must
  // be gone before the join: ReadPty takes the same lock to see `stopping`, and would otherwise
  // wait for it forever.
  if (reader.joinable()) {
    {
      std::lock_guard<std::mutex> guard(lock);
      stopping = true;
    }
    reader.join();
  }
  // The variables were saved when the emulator was made, so without an emulator there is nothing
  // to put back.
  if (emulator != nullptr) {
    vterm_free(emulator);
    Restore("TERM", savedTerm);
    Restore("LC_ALL", savedLocale);
  }
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
}

void OpenEmulator(ShadowTerminal& shadow, int columns, int rows) {
  shadow.columns = columns;
  shadow.rows = rows;
  // libvterm takes rows before columns, the reverse of the order used here.
  shadow.emulator = vterm_new(rows, columns);
  vterm_set_utf8(shadow.emulator, 1);
  VTermScreen* screen = vterm_obtain_screen(shadow.emulator);
  vterm_screen_set_callbacks(screen, &kCallbacks, nullptr);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  // An earlier terminal may have left the flag false; a new one starts with its cursor shown.
  cursorVisible = true;
  // Open overwrites both variables after this call, so they must be saved here, before that
  // happens.
  shadow.savedTerm = Saved("TERM");
  shadow.savedLocale = Saved("LC_ALL");
}

void Feed(ShadowTerminal& shadow, const std::string& bytes) {
  shadow.bytesFed += static_cast<long>(bytes.size());
  vterm_input_write(shadow.emulator, bytes.data(), bytes.size());
}

bool Open(ShadowTerminal& shadow, int columns, int rows, const std::string& locale) {
  char name[256];
  // On failure neither slaveName nor the emulator is set, so the destructor changes neither the
  // presenter's device nor the environment.
  if (openpty(&shadow.master, &shadow.slave, name, nullptr, nullptr) != 0) return false;
  shadow.slaveName = name;
  // The pty has its size before the presenter is pointed at it, so the presenter does not meet a
  // window of 0 x 0.
  SetWindowSize(shadow.master, columns, rows);
  OpenEmulator(shadow, columns, rows);
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", locale.c_str(), 1);
  // The spelling matters: "C.UTF-8" selects Unicode glyphs, while "C" selects ASCII and the
  // alternate character set.
  shadow.unicode = locale.find("UTF-8") != std::string::npos;
  shell::UseTerminalDevice(shadow.slaveName);
  // Started last, when the descriptors it reads are in place. It holds the address of `shadow`,
  // which therefore has to stay where it is until the destructor joins the thread.
  shadow.reader = std::thread(ReadPty, &shadow);
  return true;
}

void Refresh(ShadowTerminal& shadow) {
  shell::TerminalUpdate();
  // A mark written after the refresh comes out after all of it; the
  // presenter never sends an application program command.
  std::string mark = "\x1b_shadow " + std::to_string(++shadow.marks) + "\x1b\\";
  if (write(shadow.slave, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) return;
  // The number and the closing escape are both part of the search, so mark 1 is not found inside
  // mark 12. The wait releases the lock, letting ReadPty append, and gives up after ten seconds.
  std::unique_lock<std::mutex> guard(shadow.lock);
  size_t at = std::string::npos;
  shadow.arrived.wait_for(guard, std::chrono::seconds(10), [&] {
    at = shadow.received.find(mark);
    return at != std::string::npos;
  });
  // When the mark did not come in time, whatever has arrived is taken as the refresh.
  if (at == std::string::npos) at = shadow.received.size();
  shadow.lastBytes = shadow.received.substr(0, at);
  // The minimum covers that case. With 500 bytes and a 12-byte mark found at 488, 500 are erased;
  // with no mark `at` is 500, and 512 is cut back to 500.
  shadow.received.erase(0, std::min(shadow.received.size(), at + mark.size()));
  // Feed needs only the emulator, so the reader may go on filling `received` meanwhile.
  guard.unlock();
  Feed(shadow, shadow.lastBytes);
}

void Resize(ShadowTerminal& shadow, int columns, int rows) {
  SetWindowSize(shadow.master, columns, rows);
  vterm_set_size(shadow.emulator, rows, columns);
  shadow.columns = columns;
  shadow.rows = rows;
  // Set by hand, in place of a signal handler, after the pty already has the new size.
  shell::ResizePending = 1;
}

std::string EmulatorText(const ShadowTerminal& shadow) {
  std::string text;
  for (int row = 0; row < shadow.rows; ++row) {
    std::string line;
    for (int column = 0; column < shadow.columns; ++column)
      line += Utf8(GlyphOf(CellOf(shadow, row, column)));
    // Trailing blanks are cut: "AB" and three blanks give end 1 and the line "AB". A blank row
    // gives npos and becomes an empty line, so row numbers still match.
    size_t end = line.find_last_not_of(' ');
    text += (end == std::string::npos ? std::string() : line.substr(0, end + 1)) + "\n";
  }
  return text;
}

std::string TextShownAfter(const std::string& bytes, int columns, int rows) {
  ShadowTerminal shadow;
  OpenEmulator(shadow, columns, rows);
  Feed(shadow, bytes);
  return EmulatorText(shadow);
}

ShownCell CellShown(const ShadowTerminal& shadow, int row, int column) {
  VTermScreenCell cell = CellOf(shadow, row, column);
  return ShownCell{GlyphOf(cell), ColourIndex(cell.fg, true), ColourIndex(cell.bg, false)};
}

std::vector<std::string> Differences(const ShadowTerminal& shadow, const shell::TextScreen& screen,
                                     size_t limit) {
  std::vector<std::string> found;
  // One row too few is still enough for the screen; anything smaller, or too narrow, must show the
  // notice instead. That branch returns early and does not check the cursor.
  if (shadow.columns < shell::kScreenColumns || shadow.rows < shell::kScreenRows - 1) {
    // The notice may be broken anywhere in a narrow window: its text is
    // read without the blanks, in reading order.
    std::string shownText;
    for (int row = 0; row < shadow.rows; ++row) {
      for (int column = 0; column < shadow.columns; ++column) {
        char32_t glyph = GlyphOf(CellOf(shadow, row, column));
        if (glyph != U' ') shownText += Utf8(glyph);
      }
    }
    std::string notice = "Skimlore needs at least 80 x 24 characters; this window is " +
                         std::to_string(shadow.columns) + " x " + std::to_string(shadow.rows) + ".";
    // Blanks go from the notice as they did from the shown text: for 60 x 20 the sought string
    // ends in "thiswindowis60x20.".
    notice.erase(std::remove(notice.begin(), notice.end(), ' '), notice.end());
    if (shownText.find(notice) == std::string::npos) found.push_back("the notice is missing: " + shownText);
    for (int row = 0; row < shadow.rows && found.size() < limit; ++row) {
      for (int column = 0; column < shadow.columns && found.size() < limit; ++column) {
        if ((row >= shell::kLargestWindow || column >= shell::kLargestWindow) &&
            GlyphOf(CellOf(shadow, row, column)) != U' ') {
          found.push_back("row " + std::to_string(row + 1) + " column " + std::to_string(column + 1) +
                          ": the notice stands beyond the area drawn in");
        }
      }
    }
    return found;
  }
  // A window one row short leaves out the screen's first row, so emulator row 0 is screen row 2.
  // Otherwise it is screen row 1.
  int firstRow = shadow.rows >= shell::kScreenRows ? 1 : 2;
  for (int row = 0; row < shadow.rows && found.size() < limit; ++row) {
    for (int column = 0; column < shadow.columns && found.size() < limit; ++column) {
      VTermScreenCell shown = CellOf(shadow, row, column);
      int screenRow = row + firstRow;
      auto where = [&] {
        return "row " + std::to_string(screenRow) + " column " + std::to_string(column + 1);
      };
      // Outside the screen only the glyph has to be blank; colours there are not compared.
      if (screenRow > shell::kScreenRows || column >= shell::kScreenColumns) {
        if (GlyphOf(shown) != U' ')
          found.push_back(where() + ": '" + Utf8(GlyphOf(shown)) + "' beyond the screen");
        continue;
      }
      // Cells lie row after row and screenRow counts from 1: with 80 columns, row 2 and column
      // index 3 give cell 83.
      const shell::Cell& cell =
          screen.cells[static_cast<size_t>((screenRow - 1) * shell::kScreenColumns + column)];
      char32_t glyph = ExpectedGlyph(shadow, cell.character);
      // xterm's alternate character set has no full block: a reversed blank
      // stands in for it.
      const bool reverse = !shadow.unicode && cell.character == shell::kFullBlock;
      // Only the glyph changes. libvterm reports reverse as an attribute and leaves the two
      // colours unswapped, so they are compared as for any other cell.
      if (reverse) glyph = U' ';
      // Bits 0 to 3 are the foreground, 4 to 6 the background and 7 the blink: 0x9E is foreground
      // 14 on background 1, blinking.
      int foreground = shell::kVgaXtermIndex[cell.attribute & 15];
      int background = shell::kVgaXtermIndex[(cell.attribute >> 4) & 7];
      bool blink = (cell.attribute & 0x80) != 0;
      int shownForeground = ColourIndex(shown.fg, true);
      int shownBackground = ColourIndex(shown.bg, false);
      if (GlyphOf(shown) != glyph || shownForeground != foreground || shownBackground != background ||
          (shown.attrs.blink != 0) != blink || (shown.attrs.reverse != 0) != reverse ||
          shown.attrs.bold != 0) {
        found.push_back(where() + ": shows '" + Utf8(GlyphOf(shown)) + "' fg " +
                        std::to_string(shownForeground) + " bg " + std::to_string(shownBackground) +
                        (shown.attrs.blink ? " blink" : "") + (shown.attrs.reverse ? " reverse" : "") +
                        "; it should show '" + Utf8(glyph) + "' fg " + std::to_string(foreground) + " bg " +
                        std::to_string(background) + (blink ? " blink" : "") + (reverse ? " reverse" : ""));
      }
    }
  }
  // A cursor on screen row 1 cannot be shown when that row is left out, so it must be hidden then
  // too.
  bool hidden = (screen.shapeStart & 0x20) != 0 || screen.cursorRow < firstRow;
  // Equality is the mismatch here, as one flag says hidden and the other visible.
  if (found.size() < limit && hidden == cursorVisible) {
    found.push_back(std::string("the cursor is ") + (cursorVisible ? "shown" : "hidden"));
  }
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(shadow.emulator), &cursor);
  if (found.size() < limit && !hidden &&
      (cursor.row + firstRow != screen.cursorRow || cursor.col + 1 != screen.cursorColumn)) {
    found.push_back("the cursor is at row " + std::to_string(cursor.row + firstRow) + " column " +
                    std::to_string(cursor.col + 1) + ", the screen's at row " +
                    std::to_string(screen.cursorRow) + " column " + std::to_string(screen.cursorColumn));
  }
  return found;
}

}  // namespace shadowterminal
