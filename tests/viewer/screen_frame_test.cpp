// The screen frame as drawn: the status line's fields for short and long line
// counts and file names, colour carried into rows scrolled sideways, the far
// right end of a long line, and rows whose control bytes the console acts on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/console.h"
#include "viewer_fixture.h"

namespace {

using namespace viewertest;
using harness::kEnd;
using harness::kLeft;
using harness::kRight;
using harness::kTab;

TEST(ScreenFrame, StatusLineFieldsFollowTheDigitsOfTheLineCount) {
  struct Case {
    int lines;
    std::vector<ScriptKey> keys;
    int32_t top;
    int column;
  };
  const std::vector<Case> cases = {
      {0, {}, 1, 1},
      {7, {Char(kTab), Char(kTab)}, 1, 21},
      {12345, {Extended(kEnd)}, 12345, 1},
      {12345, {Extended(kEnd), Char(kTab)}, 12345, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Workspace work;
    harness::WriteFile(work.File("notes.txt"), harness::NumberedLines(c.lines));
    RunView(work, "notes.txt", c.keys);
    StatusLine expected = ExpectedStatus("NOTES.TXT", c.lines, c.top, c.column);
    StatusLine shown = ShownStatus();
    EXPECT_EQ(shown.text, expected.text);
    EXPECT_EQ(shown.attributes, expected.attributes);
    EXPECT_EQ(harness::Character(25, 80), ' ');
    EXPECT_EQ(harness::Row(25).substr(65, 4), "Disp");
  }
}

TEST(ScreenFrame, FiveDigitsGiveANameFieldOf51Columns) {
  Workspace work;
  harness::WriteFile(work.File("notes.txt"), harness::NumberedLines(12345));
  RunView(work, "notes.txt", {Extended(kEnd)});
  EXPECT_EQ(harness::Row(25).substr(1, 51), Padded("NOTES.TXT", 51));
  EXPECT_EQ(harness::Character(25, 53), 0xDE);
  EXPECT_EQ(harness::Character(25, 54), 0xDD);
  EXPECT_EQ(harness::Row(25).substr(54, 9), "  12345,1");
  EXPECT_EQ(harness::Character(25, 64), 0xDE);
}

TEST(ScreenFrame, ALongFileNameIsCutAtItsField) {
  Workspace work;
  // A path of more than 255 bytes: only its start fits the field anyway.
  std::string directory;
  for (int level = 0; level < 5; ++level) {
    directory += std::string(60, static_cast<char>('a' + level)) + "/";
    ::mkdir((work.path + "/" + directory).c_str(), 0755);
  }
  const std::string name = directory + "file.txt";
  ASSERT_GT(name.size(), 255u);
  harness::WriteFile(work.File(name), harness::NumberedLines(3));
  auto result = RunView(work, name, {});
  EXPECT_TRUE(result.scriptRanOut);
  StatusLine expected = ExpectedStatus(std::string(60, 'A'), 3, 1, 1);
  EXPECT_EQ(ShownStatus().text, expected.text);
  EXPECT_EQ(harness::Row(25).substr(1, 55), std::string(55, 'A'));
  EXPECT_EQ(harness::Character(25, 57), 0xDE);
  EXPECT_EQ(harness::RowTrimmed(2), "Line 1");
}

struct Shown {
  std::string text;  // the row's visible text, trailing blanks removed
  uint8_t first;     // attribute of column 1
  uint8_t last;      // attribute of column 80
};

Shown ShownRow(int row) {
  return {harness::RowTrimmed(row), harness::Attribute(row, 1), harness::Attribute(row, 80)};
}

TEST(ScreenFrame, ColourIsCarriedIntoRowsScrolledSideways) {
  constexpr uint8_t kCyan = 0x0B;     // code 1: light cyan on black
  constexpr uint8_t kMagenta = 0x50;  // code x, as X: black on magenta
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::CrLfLines({"\0031abc", "ab\003xcd", "0123456789"}));
  struct Case {
    int offset;
    Shown codeFirst, codeInside, plain;
  };
  const std::vector<Case> cases = {
      {1, {"abc", kCyan, kCyan}, {"abcd", 7, kMagenta}, {"0123456789", 7, 7}},
      {2, {"bc", kCyan, kCyan}, {"bcd", 7, kMagenta}, {"123456789", 7, 7}},
      {3, {"c", kCyan, kCyan}, {"cd", kMagenta, kMagenta}, {"23456789", 7, 7}},
      {4, {"", kCyan, kCyan}, {"d", kMagenta, kMagenta}, {"3456789", 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    RunView(work, "a.txt", Repeat(Extended(kRight), c.offset - 1));
    ASSERT_EQ(viewer::View.ColumnOffset, c.offset);
    const Shown rows[] = {ShownRow(2), ShownRow(3), ShownRow(4)};
    const Shown* expected[] = {&c.codeFirst, &c.codeInside, &c.plain};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rows[i].text, expected[i]->text);
      EXPECT_EQ(rows[i].first, expected[i]->first);
      EXPECT_EQ(rows[i].last, expected[i]->last);
    }
  }
  // Where "ab" and "cd" meet at offset 1, the colour changes at "c".
  RunView(work, "a.txt", {});
  EXPECT_EQ(harness::Attribute(3, 2), 7);
  EXPECT_EQ(harness::Attribute(3, 3), kMagenta);
}

TEST(ScreenFrame, TheLastOffsetsShowColumnsUpTo253) {
  std::string line;
  for (int column = 1; column <= 255; ++column) line += static_cast<char>('A' + column % 26);
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::CrLfLines({line, "short"}));
  struct Case {
    const char* name;
    std::vector<ScriptKey> keys;
    int offset;
  };
  const std::vector<Case> cases = {
      {"right stops at 174", Join({Repeat(Char(kTab), 17), Repeat(Extended(kRight), 5)}), 174},
      {"tab gives 175", Join({Repeat(Char(kTab), 17), Repeat(Extended(kRight), 3), {Char(kTab)}}), 175},
      {"left from 175", Join({Repeat(Char(kTab), 18), {Extended(kLeft)}}), 174},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunView(work, "a.txt", c.keys);
    ASSERT_EQ(viewer::View.ColumnOffset, c.offset);
    EXPECT_EQ(harness::Row(2), line.substr(static_cast<size_t>(c.offset - 1), 79) + " ");
    EXPECT_EQ(harness::RowTrimmed(3), "");
    EXPECT_EQ(ShownStatus().text, ExpectedStatus("A.TXT", 2, 1, c.offset).text);
  }
}

// A row is written as it is built: a back space or a bell takes a column back
// or none, so the rows after it start that many columns early.
TEST(ScreenFrame, ControlBytesInARowActAsTheConsoleMakesThem) {
  struct Case {
    const char* name;
    std::string first;
    std::string rowTwo;
    int shortBy;
    bool bell;
  };
  const std::vector<Case> cases = {
      {"back space", "ab\bc", "ac", 2, false},
      {"bell", "a\007b", "ab", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    harness::WriteFile(work.File("a.txt"), harness::CrLfLines({c.first, "Line 2", "Line 3"}));
    RunView(work, "a.txt", {});
    const std::string shifted = std::string("Line 2").substr(0, static_cast<size_t>(c.shortBy));
    EXPECT_EQ(harness::Row(2), Padded(c.rowTwo, static_cast<size_t>(80 - c.shortBy)) + shifted);
    EXPECT_EQ(harness::Row(3).substr(0, static_cast<size_t>(6 - c.shortBy)),
              std::string("Line 2").substr(static_cast<size_t>(c.shortBy)));
    EXPECT_EQ(harness::Row(3).substr(static_cast<size_t>(80 - c.shortBy)),
              std::string("Line 3").substr(0, static_cast<size_t>(c.shortBy)));
    EXPECT_EQ(shell::Screen.bellPending, c.bell);
  }
}

}  // namespace
