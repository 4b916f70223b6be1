// A file of binary bytes, run as the whole program: every byte value reaches
// a cell of the screen as its glyph, except the CR that ends a line, the
// viewer's own colour code and tab, and the console's controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "platform/console.h"
#include "viewer/viewer_fixture.h"

namespace {

using harness::Extended;
using harness::RunResult;
using viewertest::ExpectedStatus;
using viewertest::ShownStatus;
using viewertest::Workspace;

using harness::kF4;

TEST(BinaryFiles, EveryByteReachesACellButTheConsoleControls) {
  // 16 lines of 16 byte values each, every value followed by a blank. The CR
  // ends lines, the colour code and the tab are the viewer's own: those three
  // and the console's controls (bell, backspace, line feed) stand as dots.
  auto isDot = [](int value) {
    return value == 3 || value == 7 || value == 8 || value == 9 || value == 10 || value == 13;
  };
  std::string bytes;
  for (int line = 0; line < 16; ++line) {
    for (int i = 0; i < 16; ++i) {
      int value = 16 * line + i;
      bytes += isDot(value) ? '.' : static_cast<char>(value);
      bytes += ' ';
    }
    bytes += "\r\n";
  }
  // The controls act as the console makes them act: the bell writes nothing,
  // the backspace steps back over B, the line feed goes down a row.
  bytes += "A\007B\010C\nD\r\n";
  Workspace work;
  harness::WriteFile(work.File("binary.bin"), bytes);
  RunResult result = viewertest::RunView(work, "binary.bin", {Extended(kF4)});
  EXPECT_TRUE(result.scriptRanOut);
  for (int value = 0; value < 256; ++value) {
    if (isDot(value)) continue;
    const int row = 2 + value / 16;
    const int column = 1 + 2 * (value % 16);
    EXPECT_EQ(harness::Character(row, column), value) << "byte " << value;
    EXPECT_EQ(harness::Attribute(row, column), 7) << "byte " << value;
  }
  EXPECT_EQ(harness::RowTrimmed(18), "AC");
  EXPECT_EQ(harness::RowTrimmed(19), "  D");
  EXPECT_TRUE(shell::Screen.bellPending);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const uint8_t c = harness::Character(row, column);
      EXPECT_TRUE(c != 7 && c != 8 && c != 10 && c != 13) << "row " << row << " column " << column;
    }
  }
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("BINARY.BIN", 17, 1, 1).text);
}

}  // namespace
