// The frame diff: from the frame shown, the scroll log and the screen in
// memory to the scrolls, cells and cursor to send.
#include "platform/terminal/frame.h"

#include <algorithm>

namespace shell {
namespace {

// Moves the rows of a scroll in the frame, and their marks with them: a row
// that came in blank at an earlier scroll is still to be drawn.
void ScrollShown(ShownFrame& shown, const FrameScroll& scroll) {
  auto rowStart = [&shown](int row) { return shown.cells.begin() + (row - 1) * kScreenColumns; };
  auto dirtyAt = [&shown](int row) { return shown.rowDirty.begin() + row; };
  int top = scroll.top;
  int bottom = scroll.bottom;
  if (scroll.direction == 0) {
    std::copy(rowStart(top + 1), rowStart(bottom + 1), rowStart(top));
    std::copy(dirtyAt(top + 1), dirtyAt(bottom + 1), dirtyAt(top));
    shown.rowDirty[static_cast<size_t>(bottom)] = true;
  } else {
    std::copy_backward(rowStart(top), rowStart(bottom), rowStart(bottom + 1));
    std::copy_backward(dirtyAt(top), dirtyAt(bottom), dirtyAt(bottom + 1));
    shown.rowDirty[static_cast<size_t>(top)] = true;
  }
}

}  // namespace

int FirstShownRow(int windowRows) { return windowRows >= kScreenRows ? 1 : 2; }

FrameOperations DiffFrame(const ShownFrame& last, const TextScreen& screen, const ScrollLog& scrolls,
                          int windowRows, bool redrawAll) {
  FrameOperations operations;
  int firstRow = FirstShownRow(windowRows);
  operations.firstRow = firstRow;
  ShownFrame& shown = operations.shown;
  shown = last;
  if (redrawAll) {
    operations.clear = true;
    shown.rowDirty.fill(true);
  } else if (!scrolls.overflowed) {
    for (int i = 0; i < scrolls.count; ++i) {
      const ScrollEvent& event = scrolls.events[static_cast<size_t>(i)];
      // Rows above the window are not scrolled: they are not shown.
      FrameScroll scroll{std::max(event.top, firstRow), event.bottom, event.direction};
      if (scroll.bottom - scroll.top < 1) continue;
      ScrollShown(shown, scroll);
      operations.scrolls.push_back(scroll);
    }
  }
  for (int row = firstRow; row <= kScreenRows && row - firstRow < windowRows; ++row) {
    bool dirty = shown.rowDirty[static_cast<size_t>(row)];
    shown.rowDirty[static_cast<size_t>(row)] = false;
    for (int column = 1; column <= kScreenColumns; ++column) {
      size_t index = static_cast<size_t>((row - 1) * kScreenColumns + column - 1);
      const Cell& cell = screen.cells[index];
      if (!dirty && cell == shown.cells[index]) continue;
      operations.cells.push_back({row, column, cell});
      shown.cells[index] = cell;
    }
  }
  operations.cursorHidden = (screen.shapeStart & 0x20) != 0 || screen.cursorRow < firstRow;
  operations.cursorRow = screen.cursorRow;
  operations.cursorColumn = screen.cursorColumn;
  return operations;
}

}  // namespace shell
