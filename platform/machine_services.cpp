// The machine services (version, keyboard flush, text-area scroll, cursor
// shape) and FatalExit.
#include "platform/machine_services.h"

#include "platform/console.h"
#include "platform/dos.h"

namespace shell {

// Passes small requests on to the console and the test seams; FatalExit shows its message through
// the handed-over writer, or as plain glyphs without one, then puts the saved cursor shape back
// and ends the program.
CursorShape SavedCursorShape;
FatalExitSteps FatalExitHandOff;

void GetDosVersion(uint8_t& major, uint8_t& minor) {
  major = DosTestSeams.reportedDosVersion.major;
  minor = DosTestSeams.reportedDosVersion.minor;
}

void FlushKeyboard() { DropTypedKeys(); }

void ScrollTextArea(uint8_t direction) { ScrollRows(2, 24, direction == 0 ? 0 : 1, 0x00); }

void SetCursorShape(uint8_t start, uint8_t end, bool visible) {
  // A start past 14 becomes 0 but an end past 14 becomes 14, so 20 and 20 give 0 to 14.
  if (start > 14) start = 0;
  if (end > 14) end = 14;
  // With start at most 14, adding 0x20 leaves its low bits alone: a hidden 6 is 0x26.
  SetCursorType(visible ? start : static_cast<uint8_t>(start + 0x20), end);
}

CursorShape GetCursorShape() { return CursorShape{CursorTypeStart(), CursorTypeEnd()}; }

void FatalExit(const ShortText& message, bool clearScreen, bool freeIndex, const EndCause& cause) {
  FatalExit(message, ShortText(), clearScreen, freeIndex, cause);
}

void FatalExit(const ShortText& message, const ShortText& name, bool clearScreen, bool freeIndex,
               const EndCause& cause) {
  if (clearScreen) ClearScreen();
  if (freeIndex && FatalExitHandOff.freeSegmentIndex != nullptr) FatalExitHandOff.freeSegmentIndex();
  if (FatalExitHandOff.writeColouredLine != nullptr) {
    FatalExitHandOff.writeColouredLine(message, name);
  } else {
    WriteGlyphs(message);
    WriteGlyphs(name);
    WriteLineEnd();
  }
  SetCursorShape(SavedCursorShape.start, SavedCursorShape.end, true);
  // EndProgram throws ProgramEnded, so the next line runs only when there are words to report.
  if (cause.words.empty()) EndProgram(cause.exitCode);
  EndProgramSaying(cause.exitCode, cause.words);
}

}  // namespace shell
