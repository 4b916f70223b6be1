// The viewer's screen layout and the place of a line in the segments: where
// the title bar, the text rows, the status line and its mode cell are, and
// which segment and row of its page a line number is.
#pragma once

#include <cstdint>

#include "index/segment_index.h"
#include "viewer/viewer_state.h"

namespace viewer {

constexpr int kTitleRow = 1;
constexpr int kTopTextRow = 2;
constexpr int kBottomTextRow = 24;
constexpr int kStatusRow = 25;
// The text area shows 23 page rows; the bottom one is 22 below the top one.
constexpr int kTextRows = kBottomTextRow - kTopTextRow + 1;
constexpr int kBottomRowOffset = kTextRows - 1;
// The mode cell ("Disp", "Read", "Help", "Info", "Srch") on the status line.
constexpr int kModeCellRow = kStatusRow;
constexpr int kModeCellColumn = 66;

// Line n (from 1) is row (n - 1) mod 128 + 1 of segment (n - 1) div 128.
constexpr ViewPosition PositionOfLine(int32_t line) {
  return ViewPosition{(line - 1) / segments::kSegmentLines, (line - 1) % segments::kSegmentLines + 1, line};
}

}  // namespace viewer
