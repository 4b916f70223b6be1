// The frame diff on plain records, without a pty or ncurses: what it sends for
// a scroll, a changed cell, a colour, the 24-row window and a redraw, and that
// carrying its operations out on what the terminal showed gives the screen.
// Then the same operations written as xterm sequences into libvterm, over
// random screens, scrolls, clears and resizes.
#include "platform/terminal/frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/key_script.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/palette.h"
#include "platform/terminal/signals.h"
#include "support/shadow_terminal.h"

namespace {

using shell::Cell;
using shell::FrameOperations;
using shell::FrameScroll;
using shell::kScreenColumns;
using shell::kScreenRows;
using shell::ShownFrame;

constexpr uint8_t kText = 0x17;  // light grey on blue
// What a row that scrolls in holds on the terminal, as far as the test
// knows: nothing the screen ever holds, so a row left undrawn shows.
constexpr Cell kScrolledIn{'?', 0x00};

size_t IndexOf(int row, int column) { return static_cast<size_t>((row - 1) * kScreenColumns + column - 1); }

// A screen with a distinct text on each row, and rows 23 and 24 blank (the
// rows a scroll of the text area brings in look just like them).
void FillScreen() {
  shell::ResetScreen();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      bool blank = row == 23 || row == 24;
      uint8_t character = static_cast<uint8_t>(blank ? ' ' : 'A' + (row * 7 + column) % 26);
      shell::CellAt(row, column) = Cell{character, kText};
    }
  }
  shell::Screen.cursorRow = 5;
  shell::Screen.cursorColumn = 9;
}

ShownFrame Showing(const shell::TextScreen& screen) {
  ShownFrame frame;
  frame.cells = screen.cells;
  return frame;
}

// Carries the operations out on the cells the terminal showed.
std::array<Cell, kScreenColumns * kScreenRows> CarriedOut(const ShownFrame& last,
                                                          const FrameOperations& operations) {
  std::array<Cell, kScreenColumns* kScreenRows> cells = last.cells;
  if (operations.clear) cells.fill(kScrolledIn);
  for (const FrameScroll& scroll : operations.scrolls) {
    auto rowStart = [&cells](int row) { return cells.begin() + (row - 1) * kScreenColumns; };
    if (scroll.direction == 0) {
      std::copy(rowStart(scroll.top + 1), rowStart(scroll.bottom + 1), rowStart(scroll.top));
      std::fill(rowStart(scroll.bottom), rowStart(scroll.bottom + 1), kScrolledIn);
    } else {
      std::copy_backward(rowStart(scroll.top), rowStart(scroll.bottom), rowStart(scroll.bottom + 1));
      std::fill(rowStart(scroll.top), rowStart(scroll.top + 1), kScrolledIn);
    }
  }
  for (const shell::FrameCell& cell : operations.cells) cells[IndexOf(cell.row, cell.column)] = cell.cell;
  return cells;
}

struct FrameCase {
  const char* name;
  int windowRows;
  bool redrawAll;
  std::function<void()> change;  // what happens to the screen after it was shown
  std::vector<FrameScroll> scrolls;
  std::vector<int> wholeRows;                    // rows drawn whole
  std::vector<std::pair<int, int>> singleCells;  // and cells drawn alone
};

TEST(Frame, SendsScrollsAndChangedCellsOnlyAndCarriedOutGivesTheScreen) {
  std::vector<int> allRows;
  for (int row = 1; row <= kScreenRows; ++row) allRows.push_back(row);
  std::vector<int> rowsBelowTitle(allRows.begin() + 1, allRows.end());
  const std::vector<FrameCase> cases = {
      {"nothing changed", 25, false, [] {}, {}, {}, {}},
      {"one changed cell", 25, false, [] { shell::CellAt(5, 10).character = '#'; }, {}, {}, {{5, 10}}},
      {"a colour changed", 25, false, [] { shell::CellAt(7, 3).attribute = 0x4E; }, {}, {}, {{7, 3}}},
      {"cells at both ends of a row",
       25,
       false,
       [] {
         shell::CellAt(25, 1).character = '<';
         shell::CellAt(25, 80).character = '>';
       },
       {},
       {},
       {{25, 1}, {25, 80}}},
      {"a one-row scroll up", 25, false, [] { shell::ScrollRows(2, 24, 0, kText); }, {{2, 24, 0}}, {24}, {}},
      {"a one-row scroll down", 25, false, [] { shell::ScrollRows(2, 24, 1, kText); }, {{2, 24, 1}}, {2}, {}},
      // The row that came in at the first scroll moves up at the second and
      // is still to be drawn, though its cells match what moved there.
      {"two scrolls: rows that scroll in keep their marks",
       25,
       false,
       [] {
         shell::ScrollRows(2, 24, 0, kText);
         shell::ScrollRows(2, 24, 0, kText);
       },
       {{2, 24, 0}, {2, 24, 0}},
       {23, 24},
       {}},
      {"a scroll and a changed cell",
       25,
       false,
       [] {
         shell::ScrollRows(2, 24, 0, kText);
         shell::CellAt(2, 4).attribute = 0x1E;
       },
       {{2, 24, 0}},
       {24},
       {{2, 4}}},
      {"the 24-row window leaves the title row out",
       24,
       false,
       [] {
         shell::CellAt(1, 5).character = '*';
         shell::CellAt(2, 5).character = '*';
       },
       {},
       {},
       {{2, 5}}},
      {"the 24-row window scrolls the whole screen below the title row",
       24,
       false,
       [] { shell::ScrollRows(1, 25, 0, kText); },
       {{2, 25, 0}},
       {25},
       {}},
      {"a redraw clears and draws every row",
       25,
       true,
       [] { shell::ScrollRows(2, 24, 0, kText); },
       {},
       allRows,
       {}},
      {"a resize to 24 rows draws every row shown", 24, true, [] {}, {}, rowsBelowTitle, {}},
  };
  for (const FrameCase& frameCase : cases) {
    SCOPED_TRACE(frameCase.name);
    FillScreen();
    ShownFrame last = Showing(shell::Screen);
    frameCase.change();
    FrameOperations operations = shell::DiffFrame(last, shell::Screen, shell::PendingScrolls,
                                                  frameCase.windowRows, frameCase.redrawAll);
    int firstRow = frameCase.windowRows >= 25 ? 1 : 2;
    EXPECT_EQ(operations.firstRow, firstRow);
    EXPECT_EQ(operations.clear, frameCase.redrawAll);
    ASSERT_EQ(operations.scrolls.size(), frameCase.scrolls.size());
    for (size_t i = 0; i < frameCase.scrolls.size(); ++i) {
      EXPECT_EQ(operations.scrolls[i].top, frameCase.scrolls[i].top) << i;
      EXPECT_EQ(operations.scrolls[i].bottom, frameCase.scrolls[i].bottom) << i;
      EXPECT_EQ(operations.scrolls[i].direction, frameCase.scrolls[i].direction) << i;
    }
    std::set<std::pair<int, int>> expected(frameCase.singleCells.begin(), frameCase.singleCells.end());
    for (int row : frameCase.wholeRows) {
      for (int column = 1; column <= kScreenColumns; ++column) expected.insert({row, column});
    }
    std::set<std::pair<int, int>> drawn;
    for (const shell::FrameCell& cell : operations.cells) {
      EXPECT_TRUE(drawn.insert({cell.row, cell.column}).second)
          << "drawn twice: " << cell.row << "," << cell.column;
      EXPECT_EQ(cell.cell, shell::Screen.cells[IndexOf(cell.row, cell.column)])
          << cell.row << "," << cell.column;
    }
    EXPECT_EQ(drawn, expected);
    // What the terminal shows then, and what the frame believes it shows, is
    // the screen in every row of the window.
    std::array<Cell, kScreenColumns* kScreenRows> carriedOut = CarriedOut(last, operations);
    for (int row = firstRow; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell& cell = shell::Screen.cells[IndexOf(row, column)];
        ASSERT_EQ(carriedOut[IndexOf(row, column)], cell) << "row " << row << " column " << column;
        ASSERT_EQ(operations.shown.cells[IndexOf(row, column)], cell)
            << "row " << row << " column " << column;
      }
      EXPECT_FALSE(operations.shown.rowDirty[static_cast<size_t>(row)]) << row;
    }
  }
  shell::ResetScreen();
}

TEST(Frame, AnOverflowedLogIsDroppedAndTheCellsRepaintWhatMoved) {
  FillScreen();
  ShownFrame last = Showing(shell::Screen);
  for (int i = 0; i < 40; ++i) shell::ScrollRows(2, 24, i % 3 == 0 ? 1 : 0, static_cast<uint8_t>(i));
  ASSERT_TRUE(shell::PendingScrolls.overflowed);
  FrameOperations operations = shell::DiffFrame(last, shell::Screen, shell::PendingScrolls, 25, false);
  EXPECT_TRUE(operations.scrolls.empty());
  EXPECT_FALSE(operations.clear);
  EXPECT_EQ(CarriedOut(last, operations), shell::Screen.cells);
  // Rows 1 and 25 did not move: nothing of them is sent.
  for (const shell::FrameCell& cell : operations.cells)
    EXPECT_TRUE(cell.row >= 2 && cell.row <= 24) << cell.row;
  shell::ResetScreen();
}

TEST(Frame, AScrollWithNoRowLeftInTheWindowSendsNothing) {
  FillScreen();
  ShownFrame last = Showing(shell::Screen);
  shell::ScrollLog log;
  log.events[0] = {1, 2, 0};  // in a 24-row window only row 2 of it is shown
  log.count = 1;
  FrameOperations operations = shell::DiffFrame(last, shell::Screen, log, 24, false);
  EXPECT_TRUE(operations.scrolls.empty());
  EXPECT_TRUE(operations.cells.empty());
  shell::ResetScreen();
}

TEST(Frame, TheCursorIsPlacedOrHidden) {
  struct CursorCase {
    int windowRows;
    int row;
    uint8_t shapeStart;
    bool hidden;
  };
  const std::vector<CursorCase> cases = {
      {25, 5, 6, false}, {25, 1, 6, false}, {25, 5, 0x26, true}, {24, 1, 6, true}, {24, 2, 0, false},
  };
  for (const CursorCase& cursorCase : cases) {
    FillScreen();
    shell::Screen.cursorRow = cursorCase.row;
    shell::Screen.cursorColumn = 80;
    shell::Screen.shapeStart = cursorCase.shapeStart;
    FrameOperations operations = shell::DiffFrame(Showing(shell::Screen), shell::Screen,
                                                  shell::PendingScrolls, cursorCase.windowRows, false);
    EXPECT_EQ(operations.cursorHidden, cursorCase.hidden)
        << cursorCase.row << " " << int(cursorCase.shapeStart);
    EXPECT_EQ(operations.cursorRow, cursorCase.row);
    EXPECT_EQ(operations.cursorColumn, 80);
  }
  shell::ResetScreen();
}

// The frame's operations as an xterm would be sent them, with the colours of
// a 256-colour terminal. A scroll brings its row in in the default colours,
// as a real terminal does after an attribute reset.
std::string XtermBytes(const FrameOperations& operations) {
  auto at = [&operations](int row, int column) {
    return "\x1b[" + std::to_string(row - operations.firstRow + 1) + ";" + std::to_string(column) + "H";
  };
  std::string bytes;
  if (operations.clear) bytes += "\x1b[0m\x1b[2J";
  for (const FrameScroll& scroll : operations.scrolls) {
    bytes += "\x1b[0m\x1b[" + std::to_string(scroll.top - operations.firstRow + 1) + ";" +
             std::to_string(scroll.bottom - operations.firstRow + 1) + "r";
    bytes += scroll.direction == 0 ? "\x1b[S" : "\x1b[T";
    bytes += "\x1b[r";
  }
  for (const shell::FrameCell& cell : operations.cells) {
    bytes += at(cell.row, cell.column);
    bytes += "\x1b[" + shell::SgrParameters(shell::LookOfAttribute(cell.cell.attribute, 256)) + "m";
    shell::AppendUtf8(bytes, shell::Cp437Glyph(cell.cell.character));
  }
  if (operations.cursorHidden) {
    bytes += "\x1b[?25l";
  } else {
    bytes += at(operations.cursorRow, operations.cursorColumn) + "\x1b[?25h";
  }
  return bytes;
}

// Random changes to the screen between two frames: cells, colours, scrolls of
// any region either way, now and then more scrolls than the log holds, a
// clear, the cursor moved or hidden.
void ChangeAtRandom(std::mt19937& random) {
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  int changes = pick(0, 6);
  for (int i = 0; i < changes; ++i) {
    switch (pick(0, 9)) {
      case 0:
      case 1:
      case 2: {
        int row = pick(1, kScreenRows);
        int column = pick(1, kScreenColumns);
        for (int length = pick(1, 90); length > 0 && column <= kScreenColumns; --length, ++column) {
          shell::CellAt(row, column) =
              Cell{static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255))};
        }
        break;
      }
      case 3:
      case 4:
      case 5: {
        int top = pick(1, kScreenRows - 1);
        int bottom = pick(top + 1, kScreenRows);
        for (int count = pick(1, 3); count > 0; --count) {
          shell::ScrollRows(top, bottom, pick(0, 1), static_cast<uint8_t>(pick(0, 255)));
        }
        break;
      }
      case 6:
        if (pick(0, 5) == 0) {
          for (int count = 0; count < 34; ++count) shell::ScrollRows(2, 24, pick(0, 1), kText);
        }
        break;
      case 7:
        if (pick(0, 4) == 0) shell::ClearScreen();
        break;
      default:
        shell::Screen.cursorRow = pick(1, kScreenRows);
        shell::Screen.cursorColumn = pick(1, kScreenColumns);
        shell::Screen.shapeStart = pick(0, 3) == 0 ? 0x20 : 6;
        break;
    }
  }
}

TEST(FrameShadow, TheFramesOperationsBringAnEmulatorToTheScreen) {
  constexpr unsigned kRuns = 60;
  constexpr int kFrames = 30;
  for (unsigned seed = 1; seed <= kRuns; ++seed) {
    std::mt19937 random(seed);
    int rows = seed % 3 == 0 ? 24 : 25;
    shadowterminal::ShadowTerminal shadow;
    shadowterminal::OpenEmulator(shadow, 80, rows);
    shell::UseKeyScript();  // the emulator alone shows the screen
    shell::ResetScreen();
    ShownFrame last;
    bool redrawAll = true;
    for (int frame = 0; frame < kFrames; ++frame) {
      if (frame > 0) ChangeAtRandom(random);
      if (frame > 0 && random() % 10 == 0) {
        rows = rows == 25 ? 24 : 25;  // a resize: the presenter redraws all
        shadowterminal::Resize(shadow, 80, rows);
        shell::ResizePending = 0;
        redrawAll = true;
      }
      FrameOperations operations =
          shell::DiffFrame(last, shell::Screen, shell::PendingScrolls, rows, redrawAll);
      shell::PendingScrolls = shell::ScrollLog{};
      shadowterminal::Feed(shadow, XtermBytes(operations));
      last = operations.shown;
      redrawAll = false;
      std::vector<std::string> differences = shadowterminal::Differences(shadow, shell::Screen, 4);
      ASSERT_TRUE(differences.empty()) << "seed " << seed << " frame " << frame << " in 80 x " << rows << ": "
                                       << differences.front() << "\n"
                                       << shadowterminal::EmulatorText(shadow);
    }
  }
  shell::ResetScreen();
}

}  // namespace
