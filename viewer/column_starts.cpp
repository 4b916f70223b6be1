// Sideways scrolling in visible columns: the four column keys, and the byte
// position at which each page row's display begins when colour codes, which
// take no column, stand in the row.
#include "viewer/column_starts.h"

#include <cstring>

#include "index/page_loader.h"
#include "screen/colour_writer.h"
#include "viewer/viewer_state.h"

namespace viewer {

namespace {

constexpr uint8_t kFirstColumn = 1;
constexpr uint8_t kLastColumn = 175;
constexpr uint8_t kTabStep = 10;

}  // namespace

int StepColumnStart(const shell::ShortText& text, int position) {
  ++position;
  while (position - 1 >= 1 && position - 1 <= text.length && text.At(position - 1) == screen::kColourCode) {
    position += 2;
  }
  return position;
}

void DeriveColumnStarts() {
  const int offset = View.ColumnOffset;
  for (int row = 1; row <= segments::kPageRows; ++row) {
    const shell::ShortText& text = segments::PageBuffer[static_cast<size_t>(row)];
    int start = offset;
    // Without a code every step passes exactly one byte.
    if (offset > 1 && std::memchr(text.bytes.data(), screen::kColourCode, text.length) != nullptr) {
      start = 1;
      for (int step = 1; step < offset; ++step) start = StepColumnStart(text, start);
    }
    View.ColumnStarts[static_cast<size_t>(row)] = static_cast<uint16_t>(start);
  }
}

int VisibleSpan(const shell::ShortText& text, int start, int width) {
  int at = start;
  int shown = 0;
  while (shown < width) {
    if (at > text.length) return start > text.length ? 0 : text.length + 1 - start;
    if (text.At(at) == screen::kColourCode) {
      ++at;  // the code character takes no column
    } else {
      ++shown;
    }
    ++at;
  }
  return at - start;
}

void ScrollLeft() {
  if (View.ColumnOffset > kFirstColumn) {
    --View.ColumnOffset;
    View.RedrawPending = true;
  }
}

void ScrollRight() {
  if (View.ColumnOffset + 1 < kLastColumn) {
    ++View.ColumnOffset;
    View.RedrawPending = true;
  }
}

void ScrollTabRight() {
  View.ColumnOffset = View.ColumnOffset + kTabStep < kLastColumn
                          ? static_cast<uint8_t>(View.ColumnOffset + kTabStep)
                          : kLastColumn;
  View.RedrawPending = true;
}

void ScrollTabLeft() {
  View.ColumnOffset = View.ColumnOffset - kTabStep > kFirstColumn
                          ? static_cast<uint8_t>(View.ColumnOffset - kTabStep)
                          : kFirstColumn;
  View.RedrawPending = true;
}

}  // namespace viewer
