// The services the program asks of DOS and the video BIOS directly, and
// FatalExit, the one way the program ends itself on an error or at Esc or X.
#pragma once

#include <cstdint>
#include <string>

#include "platform/short_text.h"

namespace shell {

struct CursorShape {
  uint8_t start = 6;
  uint8_t end = 7;
};
extern CursorShape SavedCursorShape;

void GetDosVersion(uint8_t& major, uint8_t& minor);
void FlushKeyboard();
// Scrolls rows 2 to 24 by one row, up for direction 0 and down for 1; the
// row that comes in is blank in attribute 0.
void ScrollTextArea(uint8_t direction);
void SetCursorShape(uint8_t start, uint8_t end, bool visible);
CursorShape GetCursorShape();

// How a FatalExit ends: the exit code, and the cause in plain words for the one
// line on standard error. A refusal never ends as a success; Esc and X (the
// default) end with 0 and say nothing.
struct EndCause {
  int exitCode = 0;
  std::string words;
};

// The two steps of FatalExit that belong to the subsystems above the
// platform, handed down by them: the colour writer hands over its line write
// when the colour table is set, and the index its free when it creates its
// head node. Until then FatalExit writes the message's bytes as glyphs and
// has no index to free.
struct FatalExitSteps {
  void (*writeColouredLine)(const ShortText& message, const ShortText& name) = nullptr;
  void (*freeSegmentIndex)() = nullptr;
};
extern FatalExitSteps FatalExitHandOff;

[[noreturn]] void FatalExit(const ShortText& message, bool clearScreen, bool freeIndex,
                            const EndCause& cause = {});
// The same for a message that ends in a name, which is shown as glyphs.
[[noreturn]] void FatalExit(const ShortText& message, const ShortText& name, bool clearScreen, bool freeIndex,
                            const EndCause& cause = {});

}  // namespace shell
