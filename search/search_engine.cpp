// The search walk: line by line from the top line, forward or backward,
// loading the next or previous segment's page at each segment boundary (the
// loads watching the text's rarest bytes, so that rows without them go
// untested), with the spinner on row 25 and the Space bar to cancel.
#include "search/search_engine.h"

#include <algorithm>
#include <array>

#include "index/page_loader.h"
#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/key_codes.h"
#include "platform/program_state.h"
#include "screen/colour_writer.h"
#include "search/line_match.h"
#include "search/search_prefilter.h"
#include "search/search_state.h"
#include "viewer/screen_layout.h"

namespace search {

int64_t SegmentsSteppedOver = 0;

namespace {

constexpr int kSpinnerForward = 23;    // just after "Performing Search..."
constexpr int kSpinnerBackward = 31;   // just after "Performing Reverse Search..."
constexpr int kSpinnerCaseShift = 15;  // the case-sensitive messages are 15 longer
constexpr int kSpinnerTurn = 40;       // the counter runs 0..40: a turn is 41 moves

constexpr int kSpinnerPictureMoves = 10;

// A turn's pictures, in the spinner's colour code: a vertical bar, a slant,
// a horizontal bar, the other slant.
constexpr uint8_t kSpinnerCode = 'P';
constexpr std::array<uint8_t, 4> kForwardPictures = {0xB3, '/', 0xC4, '\\'};
constexpr std::array<uint8_t, 4> kBackwardPictures = {0xB3, '\\', 0xC4, '/'};

// The picture changes every 10 moves and turns the other way backward. It
// is written as one cell: the walk writes one every 10 lines.
inline void SpinnerStep(int& counter, int column, bool forward, uint8_t attribute) {
  if (counter < kSpinnerTurn && counter % kSpinnerPictureMoves == 0) {
    const std::array<uint8_t, 4>& pictures = forward ? kForwardPictures : kBackwardPictures;
    shell::WriteGlyphAt(viewer::kStatusRow, column,
                        pictures[static_cast<size_t>(counter / kSpinnerPictureMoves)], attribute);
  }
  counter = counter == kSpinnerTurn ? 0 : counter + 1;
}

// Takes `steps` spinner steps at once, as a walk over lines it need not
// test takes them: it leaves the counter where the steps would, and writes
// only the last picture they would have written.
void SpinnerSteps(int& counter, int64_t steps, int column, bool forward, uint8_t attribute) {
  constexpr int kTurnMoves = kSpinnerTurn + 1;
  if (steps <= 0) return;
  for (int64_t back = 0; back < kTurnMoves && back < steps; ++back) {
    const int before = static_cast<int>((counter + steps - 1 - back) % kTurnMoves);
    if (before < kSpinnerTurn && before % kSpinnerPictureMoves == 0) {
      const std::array<uint8_t, 4>& pictures = forward ? kForwardPictures : kBackwardPictures;
      shell::WriteGlyphAt(viewer::kStatusRow, column,
                          pictures[static_cast<size_t>(before / kSpinnerPictureMoves)], attribute);
      break;
    }
  }
  counter = static_cast<int>((counter + steps) % kTurnMoves);
}

// Holds the file open for the walk's page loads while the pre-filter runs,
// and holds the pre-filter. However the walk ends, the release stops and
// joins the workers first, and only then closes the file.
struct HeldSearchFile {
  bool open = false;
  ~HeldSearchFile() { Release(); }
  void Release() {
    StopPrefilter();
    if (open) shell::CloseFile(segments::ViewedFile);
    open = false;
  }
  HeldSearchFile() = default;
  HeldSearchFile(const HeldSearchFile&) = delete;
  HeldSearchFile& operator=(const HeldSearchFile&) = delete;
};

// Opens the file for the rest of the walk and starts the pre-filter of the
// segments past `from` in the walk's direction, when the file is still the
// one the index was built from; false (the file closed) otherwise.
bool StartHeldSearch(HeldSearchFile& held, const SearchPattern& pattern, int32_t from, bool forward) {
  const int32_t nodes = segments::SegmentIndex.NodeCount;
  const int32_t first = forward ? from : 1;
  const int32_t last = forward ? nodes - 1 : from;
  if (first > last) return false;
  if (segments::FindSegmentNode(last + 1).Offset - segments::FindSegmentNode(first).Offset <
      SearchTestSeams.prefilterThreshold)
    return false;
  shell::OpenForReading(segments::ViewedFile, shell::CurrentFileName);
  held.open = true;
  if (!segments::IndexedFromFile(segments::ViewedFile) ||
      !StartPrefilter(segments::ViewedFile, pattern, first, last, forward)) {
    held.Release();
    return false;
  }
  return true;
}

// The walk's loads watch the text's rarest bytes however the walk ends (an
// end of the program unwinds through here).
struct HeldPageWatch {
  explicit HeldPageWatch(const SearchPattern& pattern) {
    segments::PageWatch = WatchedBytesOf(pattern);
    // The page in the buffer was not loaded under this watch.
    segments::WatchedRows.fill(true);
  }
  ~HeldPageWatch() { segments::PageWatch = kernels::WatchedBytes{}; }
  HeldPageWatch(const HeldPageWatch&) = delete;
  HeldPageWatch& operator=(const HeldPageWatch&) = delete;
};

// A page that holds more lines than the bound (a file that grew) raises it
// for this walk.
void RaiseBound(int32_t& searchLimit, int32_t segment, int32_t loaded) {
  // 64-bit: the last segment of the largest count reaches past the 32-bit range.
  const int64_t reached = int64_t{segments::kSegmentLines} * segment + loaded;
  searchLimit = static_cast<int32_t>(std::clamp<int64_t>(reached, searchLimit, segments::kMostLines));
}

// At the end of the index: a file that grew since it was indexed is indexed
// on, its count raised, so that the walk goes on into the new lines; false
// when the file has no segment past those the index knew.
bool IndexOnIntoGrowth(int32_t& lineCount, int32_t& searchLimit) {
  if (!segments::ExtendSegmentIndex(lineCount)) return false;
  if (lineCount > searchLimit) searchLimit = lineCount;
  return true;
}

}  // namespace

uint8_t SearchFile(int32_t& segment, int32_t& lineInSegment, int32_t& topLine, int32_t& lineCount,
                   const shell::ShortText& text, uint8_t caseFlag, int8_t direction) {
  screen::WriteColouredAt(viewer::kModeCellRow, viewer::kModeCellColumn, shell::ShortText("\003OSrch"));
  const bool forward = direction == 1;
  const int spinnerColumn =
      (forward ? kSpinnerForward : kSpinnerBackward) + (caseFlag != 0 ? kSpinnerCaseShift : 0);
  int spinner = 0;
  const uint8_t spinnerAttribute = screen::CodeAttribute(kSpinnerCode);
  const SearchPattern pattern = PreparePattern(text, caseFlag == 1);
  const HeldPageWatch watch(pattern);
  // The pages can raise the bound for this walk alone; the count only grows
  // with the index.
  int32_t searchLimit = lineCount;

  HeldSearchFile held;
  // The pre-filter starts once the walk enters its second segment past the
  // top line's, so a hit near it is not kept waiting for the workers.
  int32_t segmentsEntered = 0;
  constexpr int32_t kPrefilterAfterSegments = 2;
  // A file indexed on to its new end is pre-filtered from the first segment
  // the walk enters past its old one.
  bool prefilterNewSegments = false;

  bool cancel = false;
  bool bound = false;
  bool hit = false;
  // The walk tested the largest line number there is: no line follows it.
  bool pastLastLine = false;
  while (!cancel && !bound && !hit) {
    // One byte per pass: an extended key's scan code comes in the next pass,
    // so Alt+D (scan code 32) cancels like Space.
    if (shell::KeyWaiting() && shell::ReadKey() == shell::kKeySpace) cancel = true;
    // A row that lacks one of the watched bytes cannot match.
    if (topLine != LastHitLine && segments::WatchedRows[static_cast<size_t>(lineInSegment)]) {
      hit = LineMatches(segments::PageBuffer[static_cast<size_t>(lineInSegment)], pattern);
    }
    if (hit) continue;

    bool reload = false;
    // An index extension at the end reads the file by name, so the file
    // kept open and the workers reading it are let go first.
    const bool atIndexEnd =
        forward && lineInSegment == segments::kSegmentLines && segment >= segments::SegmentIndex.NodeCount;
    if (atIndexEnd) held.Release();
    if (forward) {
      if (topLine > searchLimit) {
        bound = true;
      } else if (topLine == segments::kMostLines) {
        bound = true;
        pastLastLine = true;
      } else if (atIndexEnd && !IndexOnIntoGrowth(lineCount, searchLimit)) {
        // The last segment of the file as it is: the walk never pages in a
        // segment the index has no node for.
        bound = true;
      } else {
        prefilterNewSegments = prefilterNewSegments || atIndexEnd;
        ++lineInSegment;
        ++topLine;
        if (lineInSegment > segments::kSegmentLines) {
          lineInSegment = 1;
          ++segment;
          reload = true;
        }
        SpinnerStep(spinner, spinnerColumn, true, spinnerAttribute);
      }
    } else {
      // Not above line 1 (also the top line 0 of an empty file after End):
      // there is nothing earlier to test.
      if (topLine <= 1) {
        bound = true;
      } else {
        --lineInSegment;
        --topLine;
        if (lineInSegment < 1) {
          lineInSegment = segments::kSegmentLines;
          --segment;
          reload = true;
        }
        SpinnerStep(spinner, spinnerColumn, false, spinnerAttribute);
      }
    }

    if (reload) {
      const bool prefilterHere = ++segmentsEntered == kPrefilterAfterSegments || prefilterNewSegments;
      prefilterNewSegments = false;
      if (prefilterHere && SearchTestSeams.prefilterThreshold >= 0)
        StartHeldSearch(held, pattern, segment, forward);
    }
    if (reload && held.open) {
      // The walk crosses each segment the pre-filter has cleared in one
      // pass: it reads the keys once and makes the segment's 128 moves at
      // once.
      const int32_t runStart = segment;
      const int spinnerBefore = spinner;
      int64_t skipped = 0;
      // 64-bit: the segment after the last of the largest count starts past
      // the 32-bit range.
      while (forward ? int64_t{segments::kSegmentLines} * segment + segments::kSegmentLines <= searchLimit
                     : segment >= 1) {
        if (!SegmentCleared(segment)) break;
        if (shell::KeyWaiting() && shell::ReadKey() == shell::kKeySpace) {
          cancel = true;
          break;
        }
        segment += forward ? 1 : -1;
        topLine += forward ? segments::kSegmentLines : -segments::kSegmentLines;
        ++skipped;
        ++SegmentsSteppedOver;
      }
      if (shell::NameStillNamesFile(segments::ViewedFile)) {
        SpinnerSteps(spinner, skipped * segments::kSegmentLines, spinnerColumn, forward, spinnerAttribute);
        RaiseBound(searchLimit, segment, segments::ReadOpenSegmentPage(segment));
        continue;
      }
      // The file changed: the walk goes back over what it stepped over since
      // the last page load, and walks on as ever, reading each page by name.
      held.Release();
      topLine -= (segment - runStart) * segments::kSegmentLines;
      segment = runStart;
      spinner = spinnerBefore;
    }
    if (reload) {
      RaiseBound(searchLimit, segment, segments::ReadSegmentPage(segment));
    }
  }

  // A walk that ran past the largest count stopped on no line after it.
  LastHitLine = pastLastLine ? 0 : topLine;
  if (cancel) return kCancelled;
  if (bound) return kNotFound;
  return kFound;
}

}  // namespace search
