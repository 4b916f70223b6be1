// The console: the in-memory 80 x 25 screen with DOS console writing rules, the
// typed-ahead key buffer and Ctrl-Break. It hands refreshes and key reads to
// its device, the terminal layer's unless a test has put another in.
#include "platform/console.h"

#include <atomic>
#include <csignal>

#include "platform/dos.h"
#include "platform/terminal/terminal.h"

namespace shell {

TextScreen Screen;
ScrollLog PendingScrolls;
std::deque<KeyByte> TypedKeys;
ConsoleCounters Counters;

namespace {

volatile std::sig_atomic_t breakRaised = 0;
volatile std::sig_atomic_t endSignal = 0;
bool endingOnBreak = false;
// Asking the terminal (and the refresh clock) costs more than the line test
// a search makes with each key-waiting test, so a run of tests asks every
// so many; a few microseconds of work lie between two asks. What a signal
// raises is seen at every test.
constexpr int kTerminalAskEvery = 32;
int testsSinceTerminalAsked = 0;

void PutCell(uint8_t character) {
  Cell& cell = CellAt(Screen.cursorRow, Screen.cursorColumn);
  cell.character = character;
  cell.attribute = Screen.textAttribute;
}

void NoteScroll(int top, int bottom, int direction) {
  if (PendingScrolls.count < static_cast<int>(PendingScrolls.events.size())) {
    PendingScrolls.events[static_cast<size_t>(PendingScrolls.count++)] = {top, bottom, direction};
  } else {
    PendingScrolls.overflowed = true;
  }
}

void LineFeed() {
  if (Screen.cursorRow < kScreenRows) {
    ++Screen.cursorRow;
  } else {
    ScrollRows(1, kScreenRows, 0, Screen.textAttribute);
  }
}

void PutAndAdvance(uint8_t character) {
  PutCell(character);
  if (++Screen.cursorColumn > kScreenColumns) {
    Screen.cursorColumn = 1;
    LineFeed();
  }
}

void RawWrite(uint8_t character) {
  switch (character) {
    case 7:
      Screen.bellPending = true;
      break;
    case 8:
      if (Screen.cursorColumn > 1) --Screen.cursorColumn;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      Screen.cursorColumn = 1;
      break;
    default:
      PutAndAdvance(character);
  }
}

// Ctrl-Break and the ending signals take effect here, at a key read or a write.
void CheckAsyncEnds() {
  if (endSignal != 0) {
    int number = endSignal;
    endSignal = 0;
    EndProgram(128 + number);
  }
  if (breakRaised != 0 && !endingOnBreak) {
    breakRaised = 0;
    endingOnBreak = true;
    RawWrite('^');
    RawWrite('C');
    RawWrite(13);
    RawWrite(10);
    EndProgram(255);
  }
}

// The terminal as the console's device.
void TerminalKeyWaitingTest() {
  if (++testsSinceTerminalAsked < kTerminalAskEvery && !TerminalEventPending()) return;
  testsSinceTerminalAsked = 0;
  TerminalMaybeUpdate();
  TerminalReadInput(0);
}

void TerminalAwaitKeys(int timeoutMs) {
  TerminalUpdate();
  TerminalReadInput(timeoutMs);
}

void TerminalCheckUnlessTakenOver() {
  if (!TerminalTakenOver()) TerminalCheckAvailable();
}

// A paste outside a prompt's field is dropped whole.
void DropPastedKeys() {
  while (!TypedKeys.empty() && TypedKeys.front().pasted) TypedKeys.pop_front();
}

// The next key, a pasted character included when `fieldReads`.
uint8_t NextKey(bool fieldReads) {
  ++Counters.keyReads;
  CheckAsyncEnds();
  for (;;) {
    if (!fieldReads) DropPastedKeys();
    if (!TypedKeys.empty()) break;
    Device.awaitKeys(-1);
    CheckAsyncEnds();
  }
  uint8_t key = TypedKeys.front().byte;
  TypedKeys.pop_front();
  return key;
}

}  // namespace

namespace {
const ConsoleDevice kTerminalConsole = {TerminalMaybeUpdate, TerminalKeyWaitingTest,       TerminalAwaitKeys,
                                        TerminalDropInput,   TerminalCheckUnlessTakenOver, TerminalRestore};
}  // namespace

ConsoleDevice Device = kTerminalConsole;

void UseTerminalConsole() { Device = kTerminalConsole; }

Cell& CellAt(int row, int column) {
  return Screen.cells[static_cast<size_t>((row - 1) * kScreenColumns + (column - 1))];
}

std::string RowText(int row) {
  std::string text(kScreenColumns, ' ');
  for (int column = 1; column <= kScreenColumns; ++column) {
    text[static_cast<size_t>(column - 1)] = static_cast<char>(CellAt(row, column).character);
  }
  return text;
}

void ResetScreen() {
  Screen = TextScreen{};
  Screen.cells.fill(Cell{});
  PendingScrolls = ScrollLog{};
  breakRaised = 0;
  endSignal = 0;
  endingOnBreak = false;
  TypedKeys.clear();
  Counters = ConsoleCounters{};
}

void ClearScreen() {
  CheckAsyncEnds();
  Screen.cells.fill(Cell{' ', Screen.textAttribute});
  Screen.cursorColumn = 1;
  Screen.cursorRow = 1;
  PendingScrolls.overflowed = true;  // nothing scrolled survives a clear
  Device.screenWritten();
}

void MoveCursor(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return;
  Screen.cursorRow = row;
  Screen.cursorColumn = column;
}

int CursorRow() { return Screen.cursorRow; }
int CursorColumn() { return Screen.cursorColumn; }

void SetTextAttribute(uint8_t attribute) { Screen.textAttribute = attribute; }
uint8_t TextAttribute() { return Screen.textAttribute; }

void SetTextColour(int colour) {
  uint8_t background = Screen.textAttribute & 0x70;
  if (colour > 15) {
    Screen.textAttribute = static_cast<uint8_t>(background | (colour & 0x0F) | 0x80);
  } else {
    Screen.textAttribute = static_cast<uint8_t>(background | (colour & 0x0F));
  }
}

void SetTextBackground(int colour) {
  Screen.textAttribute = static_cast<uint8_t>((Screen.textAttribute & 0x8F) | ((colour & 7) << 4));
}

void WriteChar(uint8_t character) {
  CheckAsyncEnds();
  RawWrite(character);
  Device.screenWritten();
}

void WriteText(const ShortText& text) {
  for (int i = 0; i < text.length; ++i) WriteChar(text.bytes[static_cast<size_t>(i)]);
}

void WriteText(std::string_view text) {
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void WriteGlyph(uint8_t character) {
  CheckAsyncEnds();
  PutAndAdvance(character);
  Device.screenWritten();
}

void WriteGlyphAt(int row, int column, uint8_t character, uint8_t attribute) {
  if (EndPending()) {
    MoveCursor(row, column);
    SetTextAttribute(attribute);
    CheckAsyncEnds();
  }
  Cell& cell = CellAt(row, column);
  cell.character = character;
  cell.attribute = attribute;
  Device.screenWritten();
}

void WriteGlyphs(const ShortText& text) {
  for (int i = 0; i < text.length; ++i) WriteGlyph(text.bytes[static_cast<size_t>(i)]);
}

void WriteLineEnd() {
  WriteChar(13);
  WriteChar(10);
}

void ScrollRows(int top, int bottom, int direction, uint8_t attribute) {
  if (top < 1 || bottom > kScreenRows || top >= bottom) return;
  auto rowStart = [](int row) { return Screen.cells.begin() + (row - 1) * kScreenColumns; };
  if (direction == 0) {
    std::copy(rowStart(top + 1), rowStart(bottom + 1), rowStart(top));
    std::fill(rowStart(bottom), rowStart(bottom + 1), Cell{' ', attribute});
  } else {
    std::copy_backward(rowStart(top), rowStart(bottom), rowStart(bottom + 1));
    std::fill(rowStart(top), rowStart(top + 1), Cell{' ', attribute});
  }
  NoteScroll(top, bottom, direction);
}

void SetCursorType(uint8_t start, uint8_t end) {
  Screen.shapeStart = start;
  Screen.shapeEnd = end;
}

uint8_t CursorTypeStart() { return Screen.shapeStart; }
uint8_t CursorTypeEnd() { return Screen.shapeEnd; }

bool KeyWaiting() {
  ++Counters.keyWaitingTests;
  if (endSignal != 0) CheckAsyncEnds();
  if (breakRaised != 0) return true;  // as DOS stores an empty key for Ctrl-Break
  DropPastedKeys();
  if (!TypedKeys.empty()) return true;
  Device.keyWaitingTest();
  DropPastedKeys();
  return !TypedKeys.empty() || breakRaised != 0;
}

uint8_t ReadKey() { return NextKey(false); }
uint8_t ReadFieldKey() { return NextKey(true); }

void DropTypedKeys() {
  TypedKeys.clear();
  Device.dropInput();
}

void GiveTimeSlice() {
  ++Counters.idleCalls;
  Device.awaitKeys(40);
}

void CheckTerminalAvailable() { Device.checkAvailable(); }

// Every break counts, the ones after the first too: an end that waits can
// tell a second Ctrl-C.
std::atomic<uint64_t> breaksRaised{0};
void RaiseBreak() {
  breakRaised = 1;
  breaksRaised.fetch_add(1, std::memory_order_relaxed);
}
uint64_t BreaksRaised() { return breaksRaised.load(std::memory_order_relaxed); }
bool BreakPending() { return breakRaised != 0; }
void RaiseSignalEnd(int signalNumber) { endSignal = signalNumber; }
bool EndPending() { return endSignal != 0 || (breakRaised != 0 && !endingOnBreak); }
void ActOnPendingEnd() { CheckAsyncEnds(); }

}  // namespace shell
