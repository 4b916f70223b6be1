// A shadow terminal for tests of the presenter: the in-process program shows
// its screen on a pty the test owns, every byte that leaves ncurses is fed to
// libvterm (set up as xterm-256color), and the emulator's cells are compared
// with the screen in memory (glyph, foreground, background, blink). In a
// locale that is not UTF-8 the glyph to show is the line or block drawn
// through the alternate character set where xterm's acsc has it, otherwise
// the ASCII stand-in; the full block, which xterm's acsc lacks, is a blank
// in reverse colours.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"

struct VTerm;

namespace shadowterminal {

struct ShadowTerminal {
  int master = -1;
  int slave = -1;  // the test's own end of the pty, for the marks
  std::string slaveName;
  VTerm* emulator = nullptr;
  int columns = 80;
  int rows = 25;
  long bytesFed = 0;      // every byte the presenter sent, for byte counts
  std::string lastBytes;  // what the last refresh sent, for failure reports

  // A reader drains the pty at all times, so a refresh of any size never
  // blocks the presenter on a full pty.
  std::thread reader;
  std::mutex lock;
  std::condition_variable arrived;
  std::string received;
  bool stopping = false;
  long marks = 0;
  // What the presenter may show: Unicode glyphs (a UTF-8 locale), or ASCII
  // and, where the terminal type has acsc, the alternate character set.
  bool unicode = true;
  bool alternateCharacterSet = true;
  // TERM and LC_ALL as the test found them ("\n" when unset).
  std::string savedTerm;
  std::string savedLocale;

  ShadowTerminal() = default;
  ShadowTerminal(const ShadowTerminal&) = delete;
  ShadowTerminal& operator=(const ShadowTerminal&) = delete;
  ~ShadowTerminal();  // gives the presenter's terminal back and closes the pty
};

// Opens a pty of columns x rows and points the presenter at it, with TERM
// xterm-256color and LC_ALL `locale`. False when no pty could be had.
bool Open(ShadowTerminal& shadow, int columns = 80, int rows = 25, const std::string& locale = "C.UTF-8");

// The emulator alone, columns x rows, with no pty and no presenter: for
// tests that feed it bytes of their own.
void OpenEmulator(ShadowTerminal& shadow, int columns, int rows);

// Feeds `bytes` to the emulator as if the terminal had been sent them.
void Feed(ShadowTerminal& shadow, const std::string& bytes);

// Brings the terminal up to date (as the program does when it blocks for a
// key) and feeds every byte sent to the emulator.
void Refresh(ShadowTerminal& shadow);

// Changes the window's size; the presenter sees it at its next refresh, as
// after SIGWINCH.
void Resize(ShadowTerminal& shadow, int columns, int rows);

// Where the emulator differs from `screen`: "row R column C: ..." for each
// cell, at most `limit` of them. In a window too small for the screen, the
// notice naming the window's size is what must show, within the area the
// presenter draws in.
std::vector<std::string> Differences(const ShadowTerminal& shadow, const shell::TextScreen& screen,
                                     size_t limit = 12);

// One cell of the emulator (row and column from 0): its glyph and its
// colours as xterm-256 indexes (-1 the terminal's default).
struct ShownCell {
  char32_t glyph = U' ';
  int foreground = -1;
  int background = -1;
};
ShownCell CellShown(const ShadowTerminal& shadow, int row, int column);

// The emulator's rows as text, for failure reports.
std::string EmulatorText(const ShadowTerminal& shadow);

// The rows a terminal of columns x rows shows once sent `bytes`, as text:
// what a program's output leaves on the screen, where only the cells that
// changed are sent and a refresh may fall in the middle of a row.
std::string TextShownAfter(const std::string& bytes, int columns = 80, int rows = 25);

}  // namespace shadowterminal
