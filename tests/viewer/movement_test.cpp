// Moving up and down: the one-line moves across a segment boundary with their
// page loads and scrolled rows, the screen steps on both sides of a boundary,
// the end-of-file and top-of-file moves, Home and End.
#include <gtest/gtest.h>

#include "key_actions.h"
#include "platform/console.h"
#include "viewer_fixture.h"

namespace {

using namespace viewertest;
using harness::kDown;
using harness::kEnd;
using harness::kHome;
using harness::kPgDn;
using harness::kPgUp;
using harness::kRight;
using harness::kUp;

// A view position as the tests expect it. segment counts from 0 and lineInSegment from 1, in
// segments of 128 lines, so top is segment * 128 + lineInSegment: {2, 44, 300} is 256 + 44. The
// one exception is an empty file after the end move, {0, 1, 0}.
struct Expected {
  int32_t segment;
  int32_t lineInSegment;
  int32_t top;
};

void ExpectPosition(const Expected& at) {
  EXPECT_EQ(viewer::View.Position.Segment, at.segment);
  EXPECT_EQ(viewer::View.Position.LineInSegment, at.lineInSegment);
  EXPECT_EQ(viewer::View.Position.TopLine, at.top);
}

// The name is fixed, so a test that calls this must view a file called a.txt. Only the text of the
// status line is compared, not its colours.
void ExpectStatusTop(int32_t count, int32_t top, int column) {
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("A.TXT", count, top, column).text);
}

// Across the boundary the page is read and then the screen scrolls: the row
// marked before the key moves with the scroll instead of being drawn again.
TEST(Movement, LineMovesAcrossTheSegmentBoundaryReadThePageAndScroll) {
  struct Case {
    const char* name;
    std::vector<ScriptKey> keys;
    int markRow, markMovedTo;
    Expected at;
    int drawnRow, drawnLine;
  };
  const std::vector<Case> cases = {
      {"down at 128", Join({KeysToLine(128), {Extended(kDown)}}), 10, 9, {1, 1, 129}, 24, 151},
      {"up at 129", Join({KeysToLine(129), {Extended(kUp)}}), 10, 11, {0, 128, 128}, 2, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    harness::WriteFile(work.File("a.txt"), harness::NumberedLines(300));
    harness::KeyActions actions;
    // The number of keys is also the number of the last one, the move under test, so the mark is
    // tied to that key and not to the walk to the start line.
    actions.At(static_cast<int>(c.keys.size()), [&] {
      shell::CellAt(c.markRow, 3) = shell::Cell{'#', 0x4E};
    });
    RunView(work, "a.txt", c.keys);
    ExpectPosition(c.at);
    // A row drawn again from the file would have the "n" of "Line" in column 3, so the mark
    // survives only if the row was scrolled.
    EXPECT_EQ(harness::Character(c.markMovedTo, 3), '#');
    EXPECT_EQ(harness::Row(c.drawnRow), Padded("Line " + std::to_string(c.drawnLine)));
    ExpectStatusTop(300, c.at.top, 1);
    // Every other row is the line the scroll brought there.
    std::vector<std::string> rows = TextRows();
    std::vector<std::string> expected = NumberedRows(c.at.top, 300);
    // Text starts on screen row 2, which is index 0 here, and column 3 is index 2.
    expected[static_cast<size_t>(c.markMovedTo - 2)][2] = '#';
    EXPECT_EQ(rows, expected);
  }
}

TEST(Movement, LineMovesStopAtTheEnds) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::NumberedLines(30));
  RunView(work, "a.txt", Repeat(Extended(kDown), 35));
  ExpectPosition({0, 30, 30});
  EXPECT_EQ(TextRows(), NumberedRows(30, 30));
  RunView(work, "a.txt", Join({Repeat(Extended(kDown), 3), Repeat(Extended(kUp), 5)}));
  ExpectPosition({0, 1, 1});
  EXPECT_EQ(TextRows(), NumberedRows(1, 30));
}

TEST(Movement, ScreenStepsOnBothSidesOfASegmentBoundary) {
  struct Case {
    const char* name;
    std::vector<ScriptKey> keys;
    Expected at;
  };
  const std::vector<Case> cases = {
      {"PgDn from 106", Join({KeysToLine(106), {Extended(kPgDn)}}), {0, 128, 128}},
      {"PgDn from 107", Join({KeysToLine(107), {Extended(kPgDn)}}), {1, 1, 129}},
      {"Space from 106", Join({KeysToLine(106), {Char(' ')}}), {0, 128, 128}},
      {"Space from 107", Join({KeysToLine(107), {Char(' ')}}), {1, 1, 129}},
      {"PgUp from 24", Join({KeysToLine(24), {Extended(kPgUp)}}), {0, 2, 2}},
      {"PgUp from 23", Join({KeysToLine(23), {Extended(kPgUp)}}), {0, 1, 1}},
      {"PgUp from 10", Join({KeysToLine(10), {Extended(kPgUp)}}), {0, 1, 1}},
      {"PgUp from 150", Join({KeysToLine(150), {Extended(kPgUp)}}), {0, 128, 128}},
      {"PgUp from 151", Join({KeysToLine(151), {Extended(kPgUp)}}), {1, 1, 129}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    harness::WriteFile(work.File("a.txt"), harness::NumberedLines(1000));
    RunView(work, "a.txt", c.keys);
    ExpectPosition(c.at);
    EXPECT_EQ(TextRows(), NumberedRows(c.at.top, 1000));
    ExpectStatusTop(1000, c.at.top, 1);
  }
}

TEST(Movement, EndOfFileMoveOfAHundredLineFile) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::NumberedLines(100));

  RunView(work, "a.txt", {Extended(kPgDn)});
  ExpectPosition({0, 23, 23});

  // 78 + 22 is not below 100: the end move, with the column left as it was.
  RunView(work, "a.txt", Join({KeysToLine(78), {Extended(kRight), Extended(kPgDn)}}));
  ExpectPosition({0, 100, 100});
  EXPECT_EQ(viewer::View.ColumnOffset, 2);
  EXPECT_EQ(TextRows(), [] {
    std::vector<std::string> rows(23, Padded(""));
    rows[0] = Padded("ine 100");
    return rows;
  }());
  ExpectStatusTop(100, 100, 2);
  // The row texts hold no colours, so the attribute of the blank rows past the end is checked
  // separately.
  for (int row = 3; row <= 24; ++row) EXPECT_EQ(harness::Attribute(row, 40), 7);

  // Down at the last line does nothing; PgUp's top move keeps the column too.
  RunView(work, "a.txt", {Extended(kEnd), Extended(kDown)});
  ExpectPosition({0, 100, 100});
  RunView(work, "a.txt", Join({KeysToLine(20), {Extended(kRight), Extended(kPgUp)}}));
  ExpectPosition({0, 1, 1});
  EXPECT_EQ(viewer::View.ColumnOffset, 2);
}

TEST(Movement, EndOnAnEmptyFileAndOnExactMultiplesOfASegment) {
  struct Case {
    int lines;
    Expected at;
  };
  for (const Case& c :
       std::vector<Case>{{0, {0, 1, 0}}, {128, {0, 128, 128}}, {256, {1, 128, 256}}, {300, {2, 44, 300}}}) {
    SCOPED_TRACE(c.lines);
    Workspace work;
    harness::WriteFile(work.File("a.txt"), harness::NumberedLines(c.lines));
    // The two moves right put the column at 3, so the check for column 1 shows that End resets it,
    // unlike PgDn's end move.
    RunView(work, "a.txt", {Extended(kRight), Extended(kRight), Extended(kEnd)});
    ExpectPosition(c.at);
    EXPECT_EQ(viewer::View.ColumnOffset, 1);
    EXPECT_EQ(TextRows(), NumberedRows(c.at.top < 1 ? c.lines + 1 : c.at.top, c.lines));
    ExpectStatusTop(c.lines, c.at.top, 1);
  }
}

TEST(Movement, AnEmptyFileRefusesLineMovesAndComesBackToLineOne) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), "");
  RunView(work, "a.txt", {Extended(kDown), Extended(kUp)});
  ExpectPosition({0, 1, 1});
  // 1 + 22 is not below 0 lines, so PgDn makes the end move, which sets the top line to the line
  // count, 0.
  RunView(work, "a.txt", {Extended(kPgDn)});
  ExpectPosition({0, 1, 0});
  ExpectStatusTop(0, 0, 1);
  for (ScriptKey back : {Extended(kPgUp), Extended(kHome)}) {
    RunView(work, "a.txt", {Extended(kEnd), back});
    ExpectPosition({0, 1, 1});
    ExpectStatusTop(0, 1, 1);
    EXPECT_EQ(TextRows(), NumberedRows(1, 0));
  }
}

TEST(Movement, HomeGoesToLineOneAndColumnOne) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::NumberedLines(1000));
  RunView(work, "a.txt", Join({KeysToLine(500), {Char(harness::kTab), Extended(kHome)}}));
  ExpectPosition({0, 1, 1});
  EXPECT_EQ(viewer::View.ColumnOffset, 1);
  EXPECT_EQ(TextRows(), NumberedRows(1, 1000));
}

}  // namespace
