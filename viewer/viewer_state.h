// The state of the view of one file and the viewer's entry: the command loop
// that reloads pages, draws what is pending, waits for a key and dispatches it.
#pragma once

#include <array>
#include <cstdint>

namespace viewer {

struct ViewPosition {
  int32_t Segment = 0;
  int32_t LineInSegment = 1;
  int32_t TopLine = 1;
};

struct ViewerState {
  ViewPosition Position;
  int32_t LineCount = 0;
  int64_t FileSize = 0;
  uint8_t ColumnOffset = 1;
  std::array<uint16_t, 151> ColumnStarts{};  // rows 1..150
  bool ReloadPending = true;
  bool RedrawPending = true;
  bool ScrollDrawPending = false;
  bool AtEndPending = false;
  int8_t SearchDirection = 0;  // 0: no search has set it yet in this file
  ViewPosition SavedPosition;
  uint8_t LastKey = 255;
  uint8_t LastScanCode = 0;
};
extern ViewerState View;

// Shows the file named by CurrentFileName until Q; Esc and X end the program.
void ViewFile();
// Drops typed-ahead keys, idles until a key comes, draws the status line and
// reads the key into LastKey (and, after a 0, LastScanCode).
void WaitForKey();
// Gives the rest of the time slice to a multitasking host.
void IdleCall();
// Reads the page of the current segment again; notices a file that grew or
// shrank since it was indexed and indexes it anew.
void ReloadPage();
// Carries out LastKey (and LastScanCode) by the key table.
void DispatchKey();
// Alt-R: the whole screen drawn again, the title bar without its end glyphs.
void RedrawScreen();

}  // namespace viewer
