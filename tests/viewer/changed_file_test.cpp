// A viewed file that changes between two keys: grown by less or more than a
// page, shrunk, emptied, deleted. The view must end on a line the file has,
// with an index that covers it, and never look up a segment it does not hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include "index/segment_index.h"
#include "key_actions.h"
#include "viewer_fixture.h"

namespace {

using namespace viewertest;
using harness::kDown;
using harness::kEnd;
using harness::kHome;
using harness::kUp;

struct Expected {
  int32_t segment;
  int32_t lineInSegment;
  int32_t top;
};

struct Case {
  const char* name;
  int linesBefore;
  std::vector<ScriptKey> keys;  // the file changes as the last key is typed
  int linesAfter;
  Expected at;
};

void ExpectConsistentView(int lines, const Expected& at) {
  const viewer::ViewPosition& position = viewer::View.Position;
  EXPECT_EQ(position.Segment, at.segment);
  EXPECT_EQ(position.LineInSegment, at.lineInSegment);
  EXPECT_EQ(position.TopLine, at.top);
  EXPECT_EQ(viewer::View.LineCount, lines);
  EXPECT_EQ(segments::SegmentIndex.NodeCount, lines / 128);  // a node for every segment the count reaches
  EXPECT_FALSE(viewer::View.AtEndPending);
  EXPECT_EQ(TextRows(), NumberedRows(at.top < 1 ? lines + 1 : at.top, lines));
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("A.TXT", lines, at.top, 1).text);
}

void RunChangedFile(const Case& c) {
  SCOPED_TRACE(c.name);
  Workspace work;
  const std::string path = work.File("a.txt");
  harness::WriteFile(path, harness::NumberedLines(c.linesBefore));
  harness::KeyActions actions;
  actions.At(static_cast<int>(c.keys.size()),
             [&] { harness::WriteFile(path, harness::NumberedLines(c.linesAfter)); });
  auto result = RunView(work, "a.txt", c.keys);
  EXPECT_TRUE(result.scriptRanOut);
  EXPECT_EQ(result.exitCode, -1);
  ExpectConsistentView(c.linesAfter, c.at);
}

TEST(ChangedFile, EndOnAGrownFileShowsItsNewLastLine) {
  const std::vector<Case> cases = {
      {"by ten lines", 300, {Extended(kEnd)}, 310, {2, 54, 310}},
      {"into a segment without a node", 300, {Extended(kEnd)}, 390, {3, 6, 390}},
      {"to a multiple of 128", 300, {Extended(kEnd)}, 384, {2, 128, 384}},
      {"by more than a page", 300, {Extended(kEnd)}, 1000, {7, 104, 1000}},
      {"from empty", 0, {Extended(kEnd)}, 40, {0, 40, 40}},
      {"from a multiple of 128", 256, {Extended(kEnd)}, 700, {5, 60, 700}},
  };
  for (const Case& c : cases) RunChangedFile(c);
}

TEST(ChangedFile, AGrownFileKeepsTheTopLineWhenAFullPageShowsTheGrowth) {
  // 200 lines, at 128: Down reads the full page of segment 1 (lines 129 to 278).
  RunChangedFile(
      {"down across the boundary", 200, Join({KeysToLine(128), {Extended(kDown)}}), 400, {1, 1, 129}});
  // The index now reaches the new end.
  Workspace work;
  const std::string path = work.File("a.txt");
  harness::WriteFile(path, harness::NumberedLines(200));
  harness::KeyActions actions;
  const auto keys = Join({KeysToLine(128), {Extended(kDown), Extended(kEnd)}});
  actions.At(static_cast<int>(keys.size()) - 1,
             [&] { harness::WriteFile(path, harness::NumberedLines(400)); });
  RunView(work, "a.txt", keys);
  ExpectConsistentView(400, {3, 16, 400});
}

TEST(ChangedFile, AShrunkFileIsIndexedAnewAndTheViewKeptInsideIt) {
  const std::vector<Case> cases = {
      {"top line still in the file", 300, {Extended(kDown), Extended(kHome)}, 100, {0, 1, 1}},
      {"top line past the new end", 300, Join({KeysToLine(129), {Extended(kUp)}}), 100, {0, 100, 100}},
      {"end of a shorter file", 1000, {Extended(kEnd)}, 200, {1, 72, 200}},
      {"end when the old last segment is empty", 384, {Extended(kEnd)}, 300, {2, 44, 300}},
  };
  for (const Case& c : cases) RunChangedFile(c);
}

TEST(ChangedFile, AFileCutToNothingShowsABlankPage) {
  const std::vector<Case> cases = {
      {"moving up into segment 0", 300, Join({KeysToLine(129), {Extended(kUp)}}), 0, {0, 1, 1}},
      {"home", 300, {Extended(kHome)}, 0, {0, 1, 1}},
      {"end from two segments", 256, {Extended(kEnd)}, 0, {0, 1, 0}},
      {"end from one segment", 128, {Extended(kEnd)}, 0, {0, 1, 0}},
      {"end from a short file", 50, {Extended(kEnd)}, 0, {0, 1, 0}},
  };
  for (const Case& c : cases) RunChangedFile(c);
}

TEST(ChangedFile, ADeletedFileEndsWithRuntimeError2AtTheNextPageLoad) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::NumberedLines(300));
  harness::KeyActions actions;
  actions.At(1, [&] { ::unlink(work.File("a.txt").c_str()); });
  // PgDn stays in the page; End needs the last one.
  auto result = RunView(work, "a.txt", {Extended(harness::kPgDn), Extended(kEnd)});
  EXPECT_FALSE(result.scriptRanOut);
  EXPECT_EQ(result.exitCode, 2);
  // The report stands on a line of its own below the status line.
  EXPECT_NE(result.finalRows.find("\nRuntime error 002 at 0000:0000.\n"), std::string::npos)
      << result.finalRows;
  EXPECT_NE(result.finalRows.find("Read"), std::string::npos);  // the mode cell said what failed
  EXPECT_NE(result.errorText.find("a.txt: No such file or directory"), std::string::npos) << result.errorText;
}

}  // namespace
