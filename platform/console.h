// The text console: an 80 x 25 screen in memory, like the video memory of a
// DOS PC, and the keyboard as DOS delivers it (a character byte, or 0 followed
// by a scan code; a paste as characters only a prompt's field reads). Everything
// the program draws or reads goes through here; the terminal presenter shows
// this screen and feeds this keyboard, and tests read the screen and script
// the keys instead (key_script.h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/short_text.h"

namespace shell {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The screen: cells row by row, the cursor (from 1), its shape (start and end
// scan line; bit 0x20 of the start hides it) and the current text attribute.
struct TextScreen {
  std::array<Cell, kScreenColumns * kScreenRows> cells;
  int cursorColumn = 1;
  int cursorRow = 1;
  uint8_t shapeStart = 6;
  uint8_t shapeEnd = 7;
  uint8_t textAttribute = 7;
  bool bellPending = false;
};

// Scrolls since the presenter last drew the screen, so that it can send a
// scrolled region as a scroll instead of redrawn rows. When more pile up than
// fit, `overflowed` says the presenter must redraw instead.
struct ScrollEvent {
  int top = 0;
  int bottom = 0;
  int direction = 0;  // 0 up, 1 down
};
struct ScrollLog {
  std::array<ScrollEvent, 32> events;
  int count = 0;
  bool overflowed = false;
};

extern TextScreen Screen;
extern ScrollLog PendingScrolls;

Cell& CellAt(int row, int column);
// The row's characters as bytes (80 of them), for tests and the final rows.
std::string RowText(int row);

// Screen start state: blank in attribute 7, cursor home, shape 6 to 7.
void ResetScreen();

// Console operations. Positions count from 1; the row comes first.
void ClearScreen();
void MoveCursor(int row, int column);  // ignored off the screen
int CursorRow();
int CursorColumn();
void SetTextAttribute(uint8_t attribute);
uint8_t TextAttribute();
void SetTextColour(int colour);      // 0-15 clears blink; above 15: colour mod 16 with blink
void SetTextBackground(int colour);  // colour mod 8
void WriteChar(uint8_t character);   // with CR, LF, BS and BEL acting as controls
void WriteText(const ShortText& text);
void WriteText(std::string_view text);
void WriteLineEnd();
// Writes the byte as its glyph whatever it is: CR, LF, BS and BEL land in a
// cell like any other byte. For names, which are shown and never obeyed.
void WriteGlyph(uint8_t character);
void WriteGlyphs(const ShortText& text);
// Writes one glyph in `attribute` at a cell, the cursor and the text
// attribute left as they are: for a figure that changes often in place. A
// pending break or end takes effect first, as a write there in that
// attribute would take it.
void WriteGlyphAt(int row, int column, uint8_t character, uint8_t attribute);
// Scrolls rows top..bottom (whole width) one row: direction 0 up, 1 down. The
// row that comes in is blank in `attribute`; the cursor does not move.
void ScrollRows(int top, int bottom, int direction, uint8_t attribute);
// The BIOS cursor type: CH (start, bit 0x20 hides) and CL (end).
void SetCursorType(uint8_t start, uint8_t end);
uint8_t CursorTypeStart();
uint8_t CursorTypeEnd();

// Keyboard. A paste is never read as commands: the key-waiting test and
// ReadKey drop pasted characters; only ReadFieldKey gives them.
bool KeyWaiting();  // never blocks
uint8_t ReadKey();  // blocks; an extended key gives 0, then its scan code
// As ReadKey, but a pasted character comes too, as if typed: for a prompt's
// field. A pasted character is never a control key.
uint8_t ReadFieldKey();
void DropTypedKeys();  // everything typed ahead is lost
void GiveTimeSlice();  // the multitasking idle call: sleeps until a key, a resize or 40 ms

// Ctrl-Break: set asynchronously (SIGINT, Ctrl-C); the program ends at the next
// key read or screen write with "^C", a line end and exit code 255.
void RaiseBreak();
bool BreakPending();
// How many breaks were raised since the program started.
uint64_t BreaksRaised();
// SIGTERM, SIGHUP and the like: the program ends with 128 + the signal's
// number at the next key read, key-waiting test or screen write (safe to call
// from a handler).
void RaiseSignalEnd(int signalNumber);
// Whether a break or an ending signal waits to be acted on.
bool EndPending();
// Acts on it at once, as the next key read or write would: a wait that is no
// key wait (the printer's) ends here instead of at its end.
void ActOnPendingEnd();

// Made once a file is to be shown, before anything of it is drawn: on the
// terminal, ends the program with runtime error 162 when there is no terminal
// to show the screen on, so that standard output never gets a half-drawn
// screen.
void CheckTerminalAvailable();

// The typed-ahead buffer: bytes exactly as ReadKey will give them, and the
// pasted characters among them.
extern std::deque<KeyByte> TypedKeys;

// What shows the screen and brings the keys: the terminal, unless a test has
// installed the scripted keyboard (key_script.h). The console asks this and
// never which one it is.
struct ConsoleDevice {
  void (*screenWritten)();           // after each write: show the screen if it is due
  void (*keyWaitingTest)();          // nothing typed: may bring keys into TypedKeys
  void (*awaitKeys)(int timeoutMs);  // nothing typed: waits up to timeoutMs (-1: for a key)
  void (*dropInput)();               // after TypedKeys is emptied: what is half-read goes too
  void (*checkAvailable)();          // CheckTerminalAvailable
  // The program ends: the device as it was found; what could not be put
  // back, in words, or "".
  std::string (*giveBack)();
};
extern ConsoleDevice Device;
// Makes the terminal the device again, as the program starts with it (tests
// that drive the real session after a scripted run).
void UseTerminalConsole();

// Console statistics that tests and benchmarks read.
struct ConsoleCounters {
  long keyWaitingTests = 0;
  long idleCalls = 0;
  long keyReads = 0;
};
extern ConsoleCounters Counters;

}  // namespace shell
