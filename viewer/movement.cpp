// Moving the view up and down by a line, by a screen, to the top and to the
// end. A one-line move inside the segment scrolls the screen and draws the
// row that comes in; every other move leaves the drawing to the command loop.
#include "viewer/movement.h"

#include "index/segment_index.h"
#include "platform/machine_services.h"
#include "viewer/screen_frame.h"
#include "viewer/screen_layout.h"
#include "viewer/viewer_state.h"

namespace viewer {

namespace {

constexpr int32_t kSegmentLines = segments::kSegmentLines;
constexpr int32_t kScreenStep = kBottomRowOffset;  // the old bottom row stays in view as the new top

void TopOfFile() {
  View.Position = ViewPosition{0, 1, 1};
  View.ReloadPending = true;
  View.RedrawPending = true;
}

// The reload puts line LineCount on the top row once it knows the last page.
void EndOfFile() {
  View.Position.TopLine = View.LineCount;
  View.Position.Segment = segments::SegmentIndex.NodeCount;
  View.Position.LineInSegment = 0;
  View.AtEndPending = true;
  View.ReloadPending = true;
  View.RedrawPending = true;
}

}  // namespace

void LineDown() {
  ViewPosition& at = View.Position;
  if (at.TopLine >= View.LineCount) return;
  ++at.TopLine;
  ++at.LineInSegment;
  if (at.LineInSegment > kSegmentLines) {
    at.LineInSegment = 1;
    ++at.Segment;
    View.ReloadPending = true;
    View.ScrollDrawPending = true;
    View.RedrawPending = false;
    return;
  }
  shell::ScrollTextArea(0);
  DrawTextRow(at.LineInSegment + kScreenStep, kBottomTextRow);
  DrawStatusLine();
}

void LineUp() {
  ViewPosition& at = View.Position;
  if (at.TopLine <= 1) return;
  --at.TopLine;
  --at.LineInSegment;
  if (at.LineInSegment < 1) {
    at.LineInSegment = kSegmentLines;
    --at.Segment;
    View.ReloadPending = true;
    View.ScrollDrawPending = true;
    View.RedrawPending = false;
    return;
  }
  shell::ScrollTextArea(1);
  DrawTextRow(at.LineInSegment, kTopTextRow);
  DrawStatusLine();
}

void PageDown() {
  ViewPosition& at = View.Position;
  // 64-bit: a screen past a top line near the largest count passes the
  // 32-bit range.
  if (int64_t{at.TopLine} + kScreenStep >= View.LineCount) {
    EndOfFile();
    return;
  }
  at.TopLine += kScreenStep;
  at.LineInSegment += kScreenStep;
  View.RedrawPending = true;
  if (at.LineInSegment > kSegmentLines) {
    at.LineInSegment -= kSegmentLines;
    ++at.Segment;
    View.ReloadPending = true;
  }
}

void PageUp() {
  ViewPosition& at = View.Position;
  if (at.TopLine - kScreenStep <= 1) {
    TopOfFile();
    return;
  }
  at.TopLine -= kScreenStep;
  at.LineInSegment -= kScreenStep;
  View.RedrawPending = true;
  if (at.LineInSegment < 1) {
    at.LineInSegment += kSegmentLines;
    --at.Segment;
    View.ReloadPending = true;
  }
}

void GoHome() {
  View.ColumnOffset = 1;
  TopOfFile();
}

void GoEnd() {
  View.ColumnOffset = 1;
  EndOfFile();
}

}  // namespace viewer
