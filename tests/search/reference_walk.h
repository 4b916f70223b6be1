// The search walk as it was before the pre-filter: one page load at every
// segment it enters, every line tested. Kept as the reference the walk with
// the pre-filter is held to, result, position, page and screen alike.
#pragma once

#include <array>
#include <cstdint>

#include "index/page_loader.h"
#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/key_codes.h"
#include "screen/colour_writer.h"
#include "search/line_match.h"
#include "search/search_engine.h"
#include "search/search_state.h"
#include "viewer/screen_layout.h"

namespace reference {

using namespace search;  // NOLINT(google-build-using-namespace): the walk reads as it stood

namespace detail {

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

// At the end of the index: a file that grew since it was indexed is indexed
// on, its count raised, so that the walk goes on into the new lines; false
// when the file has no segment past those the index knew.
inline bool IndexOnIntoGrowth(int32_t& lineCount, int32_t& searchLimit) {
  if (!segments::ExtendSegmentIndex(lineCount)) return false;
  if (lineCount > searchLimit) searchLimit = lineCount;
  return true;
}

}  // namespace detail
using namespace detail;  // NOLINT(google-build-using-namespace)

inline uint8_t ReferenceSearchFile(int32_t& segment, int32_t& lineInSegment, int32_t& topLine,
                                   int32_t& lineCount, const shell::ShortText& text, uint8_t caseFlag,
                                   int8_t direction) {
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

  bool cancel = false;
  bool bound = false;
  bool hit = false;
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
    if (forward) {
      if (topLine > searchLimit) {
        bound = true;
      } else if (lineInSegment == segments::kSegmentLines && segment >= segments::SegmentIndex.NodeCount &&
                 !IndexOnIntoGrowth(lineCount, searchLimit)) {
        // The last segment of the file as it is: the walk never pages in a
        // segment the index has no node for.
        bound = true;
      } else {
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
      int32_t count = segments::ReadSegmentPage(segment);
      if (segments::kSegmentLines * segment + count > searchLimit) {
        searchLimit = segments::kSegmentLines * segment + count;
      }
    }
  }

  LastHitLine = topLine;
  if (cancel) return kCancelled;
  if (bound) return kNotFound;
  return kFound;
}

}  // namespace reference
