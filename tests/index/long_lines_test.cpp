// Lines longer than a row holds, run as the whole program: the page keeps a
// line's first 255 bytes and the lines after it come through whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "index/page_loader.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_state.h"

namespace {

using harness::Extended;
using harness::RunResult;
using viewertest::ExpectedStatus;
using viewertest::ShownStatus;
using viewertest::Workspace;

using harness::kF4;

TEST(LongLines, RowsKeepTheFirst255BytesAndTheNextLinesComeThrough) {
  // Byte i depends on i alone, so pattern(255) is the start of every longer pattern and one
  // expected value serves all three rows.
  auto pattern = [](size_t length) {
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('A' + i % 26);
    return text;
  };
  // 255 bytes fill a row exactly, 256 is one byte too many, and 100000 is more than the default
  // read buffer of 65528 bytes holds, so the rest of that line has to be passed over across reads.
  const std::vector<size_t> lengths = {255, 256, 100000};
  std::string bytes;
  for (size_t length : lengths) bytes += pattern(length) + "\r\n";
  bytes += "after one\r\nafter two\r\n";
  Workspace work;
  harness::WriteFile(work.File("long.txt"), bytes);
  RunResult result = viewertest::RunView(work, "long.txt", {Extended(kF4)});
  EXPECT_TRUE(result.scriptRanOut);
  EXPECT_EQ(viewer::View.LineCount, 5);
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(segments::PageBuffer[static_cast<size_t>(row)].ToString(), pattern(255)) << "row " << row;
    // Page row 1 shows on screen row 2, where 79 bytes of the line and one blank make up the 80
    // columns.
    EXPECT_EQ(harness::Row(row + 1), pattern(79) + " ") << "screen row " << row + 1;
  }
  EXPECT_EQ(harness::RowTrimmed(5), "after one");
  EXPECT_EQ(harness::RowTrimmed(6), "after two");
  EXPECT_EQ(harness::RowTrimmed(7), "");
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("LONG.TXT", 5, 1, 1).text);
}

}  // namespace
