// The state of the view of one file: its position, the flags that the
// command loop's steps act on, and the last key read.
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
  uint8_t LastKey = 255;  // no key read yet: 255 is no key of the viewer
  uint8_t LastScanCode = 0;
};
extern ViewerState View;

// The view as a fresh program has it, before its first file.
void ResetViewer();

}  // namespace viewer
