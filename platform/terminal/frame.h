// The frame: what must be sent to bring the terminal from the frame it shows
// to the screen in memory, a pure function of the two and of the scrolls
// logged in between. No terminal and no ncurses here, so it is tested on
// plain records; the presenter carries the operations out.
#pragma once

#include <array>
#include <vector>

#include "platform/console.h"

namespace shell {

// What the terminal shows, as far as the presenter has drawn it: the cells,
// and for each screen row (from 1) whether it must be drawn whatever its
// cells say (it came in blank from a scroll, or the window was cleared).
struct ShownFrame {
  std::array<Cell, kScreenColumns * kScreenRows> cells;
  std::array<bool, kScreenRows + 1> rowDirty{};
};

// Screen rows top..bottom scrolled one row: direction 0 up, 1 down.
struct FrameScroll {
  int top = 0;
  int bottom = 0;
  int direction = 0;
};

// A cell to draw at a screen position (row and column from 1).
struct FrameCell {
  int row = 0;
  int column = 0;
  Cell cell;
};

// The operations in the order they are carried out: the clear, the scrolls,
// the cells, the cursor. Positions are the screen's; the window's top row
// shows screen row `firstRow`.
struct FrameOperations {
  int firstRow = 1;
  bool clear = false;
  std::vector<FrameScroll> scrolls;
  std::vector<FrameCell> cells;
  bool cursorHidden = false;
  int cursorRow = 1;
  int cursorColumn = 1;
  // What the terminal shows once they are carried out.
  ShownFrame shown;
};

// The screen row shown on the window's top row: 1, or 2 in a window of
// exactly 24 rows, where the title bar gives way.
int FirstShownRow(int windowRows);

// The operations that bring a window of `windowRows` rows (24 or more) from
// `last` to `screen`, given the scrolls logged since `last` was shown: each
// logged scroll is sent as a scroll, its rows keeping their marks, and then
// every cell that differs or stands in a marked row is drawn. With
// `redrawAll` (a take-over, a resize) the window is cleared and every row
// drawn; a log that overflowed is dropped, and the cells repaint what moved.
FrameOperations DiffFrame(const ShownFrame& last, const TextScreen& screen, const ScrollLog& scrolls,
                          int windowRows, bool redrawAll);

}  // namespace shell
