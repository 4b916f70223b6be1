// Go to line through the whole program: G, a number typed into the prompt on
// the status row, and the view that follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "viewer_fixture.h"

namespace {

using namespace viewertest;

constexpr int kLines = 300;

std::vector<ScriptKey> Go(const std::vector<ScriptKey>& typed, uint8_t end = harness::kEnter) {
  return Join({{Char('G')}, typed, {Char(end)}});
}
std::vector<ScriptKey> Go(const std::string& digits, uint8_t end = harness::kEnter) {
  return Go(harness::Chars(digits), end);
}

// The run ends when the script runs out, at the key wait after the command:
// what the view shows then is what the user sees.
void ExpectView(int32_t top) {
  EXPECT_EQ(viewer::View.Position.TopLine, top);
  EXPECT_EQ(viewer::View.Position.Segment, (top - 1) / 128);
  EXPECT_EQ(viewer::View.Position.LineInSegment, (top - 1) % 128 + 1);
  EXPECT_EQ(TextRows(), NumberedRows(top, kLines));
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("LINES.TXT", kLines, top, 1).text);
}

class GoToLine : public ::testing::Test {
 protected:
  void SetUp() override { harness::WriteFile(work.File("lines.txt"), harness::NumberedLines(kLines)); }

  void View(const std::vector<ScriptKey>& keys) {
    harness::RunResult result = RunView(work, "lines.txt", keys);
    EXPECT_TRUE(result.scriptRanOut) << "the program ended with code " << result.exitCode;
  }

  Workspace work;
};

TEST_F(GoToLine, MovesToTheTypedLine) {
  struct Case {
    const char* what;
    std::vector<ScriptKey> keys;
    int32_t top;
  };
  const std::vector<ScriptKey> from200 = Go("200");
  const Case cases[] = {
      {"last row of segment 0", Go("128"), 128},
      {"first row of segment 1", Go("129"), 129},
      {"lower-case g", Join({{Char('g')}, harness::Chars("129"), {Char(harness::kEnter)}}), 129},
      {"the last line", Go("300"), 300},
      {"leading zeros", Go("0000000257"), 257},
      {"a leading blank is skipped", Go(Join({{Extended(harness::kRight)}, harness::Chars("57")})), 57},
      {"letters are not taken into the field", Go("1x5"), 15},
      {"0 goes to line 1", Join({from200, Go("0")}), 1},
      {"nothing typed goes to line 1", Join({from200, Go("")}), 1},
      {"Esc goes to line 1", Join({from200, Go("42", harness::kEsc)}), 1},
      {"past the end the view stays", Join({from200, Go("301")}), 200},
      {"the largest 32-bit number is past the end", Join({from200, Go("2147483647")}), 200},
      {"one past the largest 32-bit number reads as 0", Join({from200, Go("2147483648")}), 1},
      {"beyond 32 bits reads as 0", Join({from200, Go("4294967296")}), 1},
      {"ten nines read as 0", Join({from200, Go("9999999999")}), 1},
      {"an inner blank makes the number unreadable",
       Join({from200, Go(Join({harness::Chars("12"), {Extended(harness::kRight)}, harness::Chars("3")}))}),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    View(c.keys);
    ExpectView(c.top);
  }
}

TEST_F(GoToLine, PromptsOnTheStatusRow) {
  // A name that fills the status line's name field shows what the label covers.
  const std::string name = "a-file-name-long-enough-to-fill-the-whole-name-field.txt";
  harness::WriteFile(work.File(name), harness::NumberedLines(kLines));
  harness::RunResult result = RunView(work, name, {Char('G'), Char('7')});
  EXPECT_TRUE(result.scriptRanOut);  // the run stops inside the prompt, waiting for the next key
  std::string row = harness::Row(25);
  EXPECT_EQ(row.substr(1, 49), "Go To Line #: 7" + std::string(34, ' '));
  for (int column = 2; column <= 50; ++column) EXPECT_EQ(harness::Attribute(25, column), 0x70) << column;
  EXPECT_EQ(row.substr(50, 4), "ELD.");  // the name field goes on after column 50
  EXPECT_EQ(shell::CursorRow(), 25);
  EXPECT_EQ(shell::CursorColumn(), 17);
  EXPECT_EQ(shell::Screen.shapeStart, 7);  // the editor's visible underline
  EXPECT_EQ(shell::Screen.shapeEnd, 7);
}

TEST_F(GoToLine, TheViewMovesOnFromTheNewLine) {
  // Down from line 128 crosses into segment 1; Up from 129 back into segment 0.
  View(Join({Go("128"), {Extended(harness::kDown)}}));
  ExpectView(129);
  View(Join({Go("129"), {Extended(harness::kUp)}}));
  ExpectView(128);
}

TEST_F(GoToLine, TheCursorIsHiddenAgainAfterThePrompt) {
  View(Go("50"));
  EXPECT_NE(shell::Screen.shapeStart & 0x20, 0);
}

TEST_F(GoToLine, KeepsTheColumnOffset) {
  View(Join({{Extended(harness::kRight), Extended(harness::kRight)}, Go("129")}));
  EXPECT_EQ(viewer::View.Position.TopLine, 129);
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("LINES.TXT", kLines, 129, 3).text);
  EXPECT_EQ(harness::RowTrimmed(2), "ne 129");
}

}  // namespace
