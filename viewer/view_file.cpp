// The viewer's entry: the state of one file's view set up from scratch, the
// file indexed, and the command loop with its six steps per key.
#include "index/page_loader.h"
#include "index/segment_index.h"
#include "search/search_engine.h"
#include "shell/console.h"
#include "shell/dos.h"
#include "shell/machine_services.h"
#include "shell/startup.h"
#include "viewer/column_starts.h"
#include "viewer/screen_frame.h"
#include "viewer/viewer_state.h"

namespace viewer {

ViewerState View;

namespace {

constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanDown = 80;
constexpr int kTopTextRow = 2;
constexpr int kBottomTextRow = 24;
constexpr int kLastRowOffset = 22;

void ScrollAndDrawRow() {
  DrawStatusLine();
  if (View.LastKey == 0 && View.LastScanCode == kScanDown) {
    shell::ScrollTextArea(0);
    DrawTextRow(View.Position.LineInSegment + kLastRowOffset, kBottomTextRow);
  } else if (View.LastKey == 0 && View.LastScanCode == kScanUp) {
    shell::ScrollTextArea(1);
    DrawTextRow(View.Position.LineInSegment, kTopTextRow);
  }
  View.ScrollDrawPending = false;
}

bool LeaveKey(uint8_t key) { return key == 'q' || key == 'Q'; }

}  // namespace

void ViewFile() {
  for (int row = 1; row <= segments::kPageRows; ++row)
    segments::PageBuffer[static_cast<size_t>(row)] = shell::ShortText(" ");
  shell::ClearScreen();
  shell::SetCursorShape(shell::SavedCursorShape.start, shell::SavedCursorShape.end, false);
  DrawTitleBar(true);

  // Nothing of the last file's view survives into this one.
  View = ViewerState{};
  View.ColumnStarts.fill(1);
  search::LastHitLine = 0;
  View.LineCount = segments::IndexFile(shell::CurrentFileName);

  View.LastKey = 255;
  do {
    if (View.ReloadPending) ReloadPage();
    DeriveColumnStarts();
    if (View.ScrollDrawPending) ScrollAndDrawRow();
    if (View.RedrawPending) {
      View.RedrawPending = false;
      DrawTextArea();
    }
    WaitForKey();
    DispatchKey();
  } while (!LeaveKey(View.LastKey));

  segments::FreeSegmentIndex();
}

}  // namespace viewer
