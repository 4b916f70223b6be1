// The colour table against the published table, and the coloured writes.
#include "screen/colour_writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/console.h"
#include "platform/key_script.h"

namespace {

using shell::ShortText;

// The screen, the cursor and the colour table are globals, so each test starts from a reset screen
// and a freshly filled table rather than from what the test before it left.
class ColourWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::UseKeyScript();
    shell::ResetScreen();
    screen::InitColourTable();
  }
};

// The table as published, row by row: "fg/bg" for the codes 0x00-0x5F and 0xC0-0xDF.
const char* const kPublishedRows[][2] = {
    {"0x00", "0/0 0/0 0/0 0/4 0/4 0/4 0/4 0/0 0/0 0/0 0/0 0/4 0/0 0/0 4/6 0/5"},
    {"0x10", "4/7 4/2 4/4 4/1 0/6 0/3 0/2 4/5 4/7 4/6 0/0 0/7 4/1 4/4 4/1 4/6"},
    {"0x20", "4/3 0/7 4/7 0/0 0/0 0/0 15/4 0/1 4/7 4/1 0/0 0/0 0/0 8/0 4/7 4/7"},
    {"0x30", "7/0 11/0 14/0 5/0 15/1 10/0 12/0 9/0 6/0 3/0 7/0 11/0 14/0 5/0 15/1 10/0"},
    {"0x40", "12/0 2/0 13/0 15/4 14/4 11/4 7/4 9/2 12/6 9/6 14/1 11/1 7/1 15/5 0/3 0/7"},
    {"0x50", "4/7 1/7 15/7 12/7 9/7 15/0 0/4 0/1 0/5 15/2 15/3 8/0 12/0 10/0 14/0 9/0"},
    {"0xC0", "15/0 8/0 12/0 10/0 14/0 9/0 13/0 11/0 15/0 15/0 15/0 15/0 15/4 15/2 15/6 15/1"},
    {"0xD0", "15/5 15/3 15/7 15/0 15/0 15/0 15/0 15/0 15/0 15/0 15/0 15/0 15/0 15/0 15/0 15/0"},
};

// The expected table starts as 15/0 throughout, then 0x60 and the 128 published codes replace
// their entries. A change to an unlisted code such as 0x70 therefore fails here too.
TEST_F(ColourWriter, TableMatchesThePublishedTable) {
  std::array<std::pair<int, int>, 256> expected;
  expected.fill({15, 0});
  expected[0x60] = {13, 0};
  for (const auto& row : kPublishedRows) {
    // With base 16 stoi accepts the 0x prefix. The third pair of row 0xC0, 12/0, lands in entry
    // 0xC2.
    int base = std::stoi(row[0], nullptr, 16);
    std::istringstream cells(row[1]);
    std::string cell;
    for (int i = 0; cells >> cell; ++i) {
      size_t slash = cell.find('/');
      expected[static_cast<size_t>(base + i)] = {std::stoi(cell.substr(0, slash)),
                                                 std::stoi(cell.substr(slash + 1))};
    }
  }
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(screen::ColourTable[static_cast<size_t>(code)].Foreground,
              expected[static_cast<size_t>(code)].first);
    EXPECT_EQ(screen::ColourTable[static_cast<size_t>(code)].Background,
              expected[static_cast<size_t>(code)].second);
  }
}

// Foreground in the low four bits, background from bit 4 up: Attr(4, 7) is 0x74. A background
// above 7 would set bit 7, the blink bit.
uint8_t Attr(int fg, int bg) { return static_cast<uint8_t>(fg | (bg << 4)); }

// A byte 3 and the byte after it select a table entry and are not shown. For z the entry is 0x5A,
// 15/3; without the folding it would be 0x7A, 15/0.
TEST_F(ColourWriter, CodesSelectColoursAndTakeNoColumn) {
  struct Case {
    std::string text;
    std::string shown;
    uint8_t attribute;  // of every shown character
  };
  const Case cases[] = {
      {"\003Aabc", "abc", Attr(2, 0)},
      {"\003zxy", "xy", Attr(15, 3)},                    // z is looked up as Z
      {"\003aq", "q", Attr(2, 0)},                       // a as A
      {std::string("\003\xC1") + "q", "q", Attr(8, 0)},  // high codes are not folded
      {std::string("\003\xCC") + "q", "q", Attr(15, 4)},
      {std::string("\003\xE0") + "q", "q", Attr(15, 0)},
      {"\003\003X", "X", Attr(0, 4)},  // the code whose character is 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    shell::ResetScreen();
    screen::WriteColoured(ShortText(c.text));
    EXPECT_EQ(shell::CursorColumn(), 1 + static_cast<int>(c.shown.size()));
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(shell::CellAt(1, static_cast<int>(i) + 1).character, static_cast<uint8_t>(c.shown[i]));
      EXPECT_EQ(shell::CellAt(1, static_cast<int>(i) + 1).attribute, c.attribute);
    }
  }
}

// WriteColoured leaves the last selected colours in force, which is how the pairing shows here
// although no cell is written.
TEST_F(ColourWriter, RunsOfCodeBytesPairFromTheLeft) {
  screen::WriteColoured(ShortText("\003\003\003A"));
  EXPECT_EQ(shell::CursorColumn(), 1);  // nothing written: entry 3, then entry A
  EXPECT_EQ(shell::TextAttribute(), Attr(2, 0));
}

// Each text here with a code byte measures its size less two, kept in a byte: 1 - 2 gives 255 for
// the lone code byte. The run of three measures 4 - 2 = 2, although WriteColoured shows nothing
// for it.
TEST_F(ColourWriter, VisibleLengthCases) {
  struct Case {
    std::string text;
    int length;
  };
  const Case cases[] = {{"", 0},        {"\003Aabc", 3}, {"\003\003X", 1}, {"\003\003\003A", 2},
                        {"abc\003", 2}, {"\003", 255},   {"plain", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(screen::VisibleLength(ShortText(c.text)), c.length);
  }
}

TEST_F(ColourWriter, TrailingCodeByteTakesTheFirstFillBlank) {
  // A caller fills to 80 columns with 80 - VisibleLength blanks, reduced to a byte.
  for (std::string text : {std::string("abc\003"), std::string("\003")}) {
    SCOPED_TRACE(text);
    shell::ResetScreen();
    shell::MoveCursor(3, 1);
    ShortText row(text);
    // For "abc" and the code byte this is 80 - 2 = 78; one blank is taken as the code, so 3 + 77
    // columns are written. For the lone code byte 80 - 255 is -175, as a byte 81, and 80 blanks
    // remain to be shown.
    uint8_t blanks = static_cast<uint8_t>(80 - screen::VisibleLength(row));
    for (int i = 0; i < blanks; ++i) row.Append(' ');
    screen::WriteColoured(row);
    EXPECT_EQ(shell::CursorRow(), 4);  // exactly 80 columns: the cursor wrapped once
    EXPECT_EQ(shell::CursorColumn(), 1);
    EXPECT_EQ(shell::CellAt(3, 80).attribute, Attr(4, 3));  // entry 0x20, red on cyan
  }
}

// Row 25 is written while the cursor stands in row 10, and both the position and attribute 7 must
// be in place afterwards.
TEST_F(ColourWriter, WriteAtPutsTheCursorBackAndResetsColours) {
  shell::MoveCursor(10, 5);
  screen::WriteColouredAt(25, 2, ShortText("\003Pxy"));
  EXPECT_EQ(shell::CursorRow(), 10);
  EXPECT_EQ(shell::CursorColumn(), 5);
  EXPECT_EQ(shell::TextAttribute(), 7);
  EXPECT_EQ(shell::CellAt(25, 2).character, 'x');
  EXPECT_EQ(shell::CellAt(25, 3).attribute, Attr(4, 7));
}

TEST_F(ColourWriter, WriteLineEndsTheLineInDefaultColours) {
  screen::WriteColouredLine(ShortText(""));
  EXPECT_EQ(shell::CursorRow(), 2);
  EXPECT_EQ(shell::CursorColumn(), 1);
  EXPECT_EQ(shell::TextAttribute(), 7);
  // On the bottom row the line end has no row to go to, so the text is looked for one row higher.
  shell::MoveCursor(25, 1);
  screen::WriteColouredLine(ShortText("\003Clast"));
  EXPECT_EQ(shell::CellAt(24, 1).character, 'l');  // the screen scrolled up a row
  EXPECT_EQ(shell::CellAt(24, 1).attribute, Attr(15, 4));
}

// The backspace moves the cursor without erasing: c then replaces b, and the third cell stays
// blank.
TEST_F(ColourWriter, ControlBytesActAsTheConsoleMakesThem) {
  screen::WriteColoured(ShortText("ab\bc"));
  EXPECT_EQ(shell::RowText(1).substr(0, 3), "ac ");
}

// Three full rows take 240 characters; the other 15 leave the cursor in row 4 at column 16.
TEST_F(ColourWriter, FullLengthTextIsWrittenToItsEnd) {
  ShortText text(std::string(255, 'x'));
  screen::WriteColoured(text);
  EXPECT_EQ(shell::CursorRow(), 4);
  EXPECT_EQ(shell::CursorColumn(), 255 - 240 + 1);
}

}  // namespace
