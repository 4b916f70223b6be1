// The whole program on a heap too small for the index or a page: it ends
// with "Insufficient Memory" on a cleared screen and exit code 203, whether the
// read buffer of the build, a node, or the read buffer of the first page
// load is what does not fit; with a little more heap the viewer gets as far
// as its first key.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

namespace {

constexpr uint32_t kHead = 12, kNode = 12, kSmallestBuffer = 256, kHeadroom = 1024;

struct MemoryCase {
  const char* name;
  int lines;
  uint32_t arenaSize;
  bool ends;
};

TEST(IndexProgramTest, TooLittleHeapEndsWithInsufficientMemory) {
  const uint32_t smallest = kHead + kSmallestBuffer + kHeadroom;  // 1292: a 256-byte buffer
  const MemoryCase cases[] = {
      {"no room for the build's buffer", 10, smallest - 1, true},
      {"no room for the 86th node", 86 * 128, smallest, true},
      {"85 nodes fit, then no room for the page's buffer", 85 * 128, smallest, true},
      {"room for the nodes and the page's buffer", 85 * 128, smallest + 85 * kNode, false},
  };
  std::string directory = harness::MakeTempDirectory();
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    harness::WriteFile(directory + "/text.txt", harness::NumberedLines(c.lines));
    harness::RunOptions options;
    options.arguments = {"text.txt"};
    options.directory = directory;
    options.arenaSize = c.arenaSize;
    options.largestArenaSize = c.arenaSize;  // a heap that cannot grow
    if (!c.ends) options.keys = {harness::Char('q')};
    harness::RunResult result = harness::RunProgram(options);
    EXPECT_EQ(result.exitCode, c.ends ? 203 : 0);
    EXPECT_EQ(result.errorText, c.ends ? "skimlore: text.txt: insufficient memory\n" : "");
    EXPECT_FALSE(result.scriptRanOut);
    bool reported = result.finalRows.find("*** ERROR: Insufficient Memory.") != std::string::npos;
    EXPECT_EQ(reported, c.ends) << result.finalRows;
    if (c.ends) {
      EXPECT_EQ(harness::RowTrimmed(1), "*** ERROR: Insufficient Memory.");
      for (int row = 2; row <= 25; ++row) EXPECT_EQ(harness::RowTrimmed(row), "") << row;
    }
  }
  harness::RemoveTree(directory);
}

}  // namespace
