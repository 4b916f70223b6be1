// The viewer's entry: it sets up the state of one file's view from scratch,
// indexes the file, and runs the command loop with its six steps per key.
#include "viewer/view_file.h"

#include "index/page_loader.h"
#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_codes.h"
#include "platform/machine_services.h"
#include "platform/program_state.h"
#include "search/search_state.h"
#include "viewer/column_starts.h"
#include "viewer/command_keys.h"
#include "viewer/page_reload.h"
#include "viewer/screen_frame.h"
#include "viewer/screen_layout.h"
#include "viewer/viewer_state.h"

namespace viewer {

namespace {

void ScrollAndDrawRow() {
  DrawStatusLine();
  if (View.LastKey == 0 && View.LastScanCode == shell::kScanDown) {
    shell::ScrollTextArea(0);
    DrawTextRow(View.Position.LineInSegment + kBottomRowOffset, kBottomTextRow);
  } else if (View.LastKey == 0 && View.LastScanCode == shell::kScanUp) {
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
  ResetViewer();
  search::LastHitLine = 0;
  View.LineCount = segments::IndexFile(shell::CurrentFileName);
  // A file without a CR shows no line; the end says why if it has LFs.
  if (View.LineCount == 0) shell::NoteFileWithoutCr(shell::CurrentFileName);

  View.LastKey = 255;
  do {
    if (View.ReloadPending) ReloadPage();
    DeriveColumnStarts();
    if (View.ScrollDrawPending) ScrollAndDrawRow();
    if (View.RedrawPending) {
      View.RedrawPending = false;
      DrawTextArea();
    }
    if (!WaitForKey()) {
      // What arrived is read in and shown: the page reload raises the count.
      View.ReloadPending = true;
      View.RedrawPending = true;
      continue;
    }
    DispatchKey();
  } while (!LeaveKey(View.LastKey));

  segments::FreeSegmentIndex();
}

}  // namespace viewer
