// The page reload of the command loop: it reads the page of the current
// segment again, settles the end-of-file position once it knows the last
// page, and indexes anew a file that grew or shrank since it was indexed,
// keeping the view on its line or bringing it back inside the file.
#include "viewer/page_reload.h"

#include "index/page_loader.h"
#include "index/segment_index.h"
#include "platform/dos.h"
#include "platform/program_state.h"
#include "screen/colour_writer.h"
#include "viewer/screen_layout.h"
#include "viewer/viewer_state.h"

namespace viewer {

namespace {

constexpr int32_t kSegmentLines = segments::kSegmentLines;
constexpr int32_t kPageRows = segments::kPageRows;
// A file that keeps changing while it is read again and again is shown as the
// last load found it rather than chased forever: two new indexes at most, so
// three loads (the first and one after each new index), each of which may need
// one more for the end position when the last line lies in the segment before.
constexpr int kMostRebuilds = 2;
constexpr int kMostLoads = 2 * (1 + kMostRebuilds);

// Gives the position with the last line on the top row; an empty file keeps
// row 1 with top line 0.
ViewPosition EndPosition() {
  if (View.LineCount <= 0) return ViewPosition{0, 1, 0};
  return PositionOfLine(View.LineCount);
}

// After a new index, keeps the same top line where the file still has it,
// and takes its last line otherwise; an empty file shows its blank page from
// the start.
void KeepTopLineInFile() {
  if (View.LineCount <= 0) {
    View.Position = ViewPosition{0, 1, 1};
    return;
  }
  int32_t top = View.Position.TopLine;
  if (top < 1) top = 1;
  if (top > View.LineCount) top = View.LineCount;
  View.Position = PositionOfLine(top);
}

// Opens the file, takes its size, seeks to the segment's node and reads the
// page; the file stays open.
int32_t LoadSegment(int32_t segment) {
  segments::OpenAtSegment(segment);
  View.FileSize = shell::FileSizeOf(segments::ViewedFile);
  return segments::LoadPage();
}

// Whether the loaded lines disagree with the index. A file that reaches past
// the index's count on a page that is not full only raises the count, as long
// as the index holds a node for every segment the new count reaches.
// The sums are 64-bit: past the last segment of the largest count they
// pass the 32-bit range, and a count that would is the new index's to judge.
bool IndexOutOfDate(int32_t segment, int32_t loaded) {
  const int64_t segmentStart = int64_t{segment} * kSegmentLines;
  const int64_t reached = segmentStart + loaded;
  if (reached > View.LineCount) {
    if (loaded == kPageRows || reached / kSegmentLines > segments::SegmentIndex.NodeCount ||
        reached > segments::kMostLines)
      return true;
    View.LineCount = static_cast<int32_t>(reached);
    return false;
  }
  // Fewer lines than the index promises for this segment: the file shrank.
  return loaded < kPageRows && loaded < View.LineCount - segmentStart;
}

void RebuildIndex() {
  segments::FreeSegmentIndex();
  View.LineCount = segments::IndexFile(shell::CurrentFileName);
}

// Standard input's spool only grows: the index goes on from its last node,
// where a new index would read the whole file again at every End.
void TakeInChange() {
  if (shell::ViewingStandardInput) {
    const int32_t before = View.LineCount;
    if (segments::ExtendSegmentIndex(View.LineCount) || View.LineCount > before) return;
  }
  RebuildIndex();
}

void ShowReadMode() { screen::WriteColouredAt(kModeCellRow, kModeCellColumn, shell::ShortText("\003PRead")); }

struct PageLoad {
  int32_t segment = 0;
  int32_t loaded = 0;  // lines the last load brought in
  int rebuilds = 0;
};

// One load of the current segment's page, with the view brought back inside
// the index first; tells whether the lines disagree with the index.
bool LoadCurrentSegment(PageLoad& load) {
  if (View.Position.Segment < 0 || View.Position.Segment > segments::SegmentIndex.NodeCount) {
    if (View.AtEndPending) {
      View.Position = EndPosition();
    } else {
      KeepTopLineInFile();
    }
  }
  load.segment = View.Position.Segment;
  load.loaded = LoadSegment(load.segment);
  const bool outOfDate = IndexOutOfDate(load.segment, load.loaded);
  shell::CloseFile(segments::ViewedFile);
  return outOfDate;
}

// After a load, indexes a changed file anew and settles an end move on the
// last line; either may call for the load of another segment.
bool NeedsAnotherLoad(PageLoad& load, bool outOfDate) {
  if (outOfDate && load.rebuilds < kMostRebuilds) {
    ++load.rebuilds;
    TakeInChange();
    if (!View.AtEndPending) KeepTopLineInFile();
    ShowReadMode();
    return true;
  }
  if (!View.AtEndPending) return false;
  View.Position = EndPosition();
  return View.Position.Segment != load.segment;
}

PageLoad LoadSettledPage() {
  PageLoad load;
  for (int loads = 1;; ++loads) {
    const bool outOfDate = LoadCurrentSegment(load);
    if (loads == kMostLoads || !NeedsAnotherLoad(load, outOfDate)) return load;
  }
}

// Whatever the loads ran into, the view shows a row of the page it has.
void KeepViewOnPage(const PageLoad& load) {
  if (View.Position.Segment == load.segment && View.Position.LineInSegment >= 1 &&
      View.Position.LineInSegment <= kSegmentLines)
    return;
  const int32_t row = load.loaded < 1 ? 1 : (load.loaded > kSegmentLines ? kSegmentLines : load.loaded);
  // The row is one the load brought in, or row 1: a line number that fits.
  View.Position =
      ViewPosition{load.segment, row, static_cast<int32_t>(int64_t{load.segment} * kSegmentLines + row)};
}

}  // namespace

void ReloadPage() {
  ShowReadMode();
  View.ReloadPending = false;
  const PageLoad load = LoadSettledPage();
  KeepViewOnPage(load);
  segments::PreparePage(load.loaded);
  View.AtEndPending = false;
  if (load.rebuilds > 0) {
    // The page may differ from what the screen shows; a scrolled row is not enough.
    View.ScrollDrawPending = false;
    View.RedrawPending = true;
  }
}

}  // namespace viewer
