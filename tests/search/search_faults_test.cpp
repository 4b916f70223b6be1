// A viewed file that is deleted, cut or grown while a search walks through
// it, or grown before it: the walk reads a page at every segment boundary, so
// it meets the change there. A deleted file ends with runtime error 2; a cut
// or grown one ends the search with a result the view can stand on, and never
// walks forever; the lines a file gained are searched, past the index's end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault_checks.h"
#include "harness.h"
#include "index/segment_index.h"
#include "key_actions.h"
#include "search/search_engine.h"
#include "search/search_state.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_state.h"

namespace {

using harness::Char;
using harness::DuringWork;
using harness::Extended;
using harness::ScriptKey;
using viewertest::ExpectedStatus;
using viewertest::Join;
using viewertest::ShownStatus;
using viewertest::TextRows;
using viewertest::Workspace;
using Keys = std::vector<ScriptKey>;

using harness::kF4;
constexpr uint8_t kHighlight = 0x1F;
constexpr int kChangeAfterTests = 40;  // the walk is some 40 lines on when the file changes

std::string Lines(int n, const std::map<int, std::string>& replaced = {}) {
  return harness::NumberedLinesWith(n, replaced);
}

// A search for "needle" with `key` (S forward, R backward), the file changed
// by `change` in the middle of the walk (at a key the walk swallows), then a
// guard key: Alt-D, which the viewer ignores and which closes the message of
// a failed search, but which cancels a walk that would not end by itself.
struct SearchRun {
  Keys before;  // keys that come before the search
  uint8_t key = 's';
  Keys after;  // keys after the message key
  std::function<void()> change;
  std::map<int, std::function<void()>> looks;  // snapshots: 0 at the guard key, n at the nth key after it
};

harness::RunResult RunSearch(const Workspace& work, SearchRun run) {
  Keys keys = Join({run.before, {Char(run.key)}, harness::Chars("needle"), {Char(harness::kEnter)}});
  keys.push_back(DuringWork(Char('z'), kChangeAfterTests));
  const int changeKey = static_cast<int>(keys.size());
  keys.push_back(DuringWork(Extended(harness::kAltD), 20000));
  keys.insert(keys.end(), run.after.begin(), run.after.end());
  harness::KeyActions actions;
  actions.At(changeKey, [&run] {
    // The change comes while the walk runs: its mode cell is on the status line.
    EXPECT_EQ(harness::Row(25).substr(65, 4), "Srch");
    run.change();
  });
  for (auto& [number, look] : run.looks) actions.At(changeKey + 1 + number, look);
  return viewertest::RunView(work, "a.txt", keys);
}

TEST(SearchFaults, AFileDeletedDuringTheWalkEndsWithRuntimeError2) {
  struct Case {
    const char* name;
    Keys before;
    uint8_t key;
  };
  const Case cases[] = {
      {"forward from the top", {}, 's'},
      {"backward from the end", {Extended(harness::kEnd)}, 'r'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    harness::WriteFile(work.File("a.txt"), Lines(1000));
    SearchRun run;
    run.before = c.before;
    run.key = c.key;
    run.change = [&] { ::unlink(work.File("a.txt").c_str()); };
    harness::RunResult result = RunSearch(work, run);
    faults::ExpectRuntimeError(result, 2, "a.txt: No such file or directory");
    EXPECT_NE(result.finalRows.find("Srch"), std::string::npos)
        << result.finalRows;  // the mode cell said what ran
  }
}

TEST(SearchFaults, AFileCutDuringTheWalkEndsTheSearchAndTheViewIsBuiltAnew) {
  struct Case {
    const char* name;
    int linesAfter;
  };
  const Case cases[] = {{"to 100 lines", 100}, {"to nothing", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    harness::WriteFile(work.File("a.txt"), Lines(1000));
    std::string message;
    viewertest::StatusLine status;
    std::vector<std::string> rows;
    SearchRun run;
    run.change = [&] { harness::WriteFile(work.File("a.txt"), Lines(c.linesAfter)); };
    run.after = {Extended(kF4)};
    run.looks[0] = [&] { message = harness::RowTrimmed(25); };
    run.looks[1] = [&] {
      status = ShownStatus();
      rows = TextRows();
    };
    harness::RunResult result = RunSearch(work, run);
    EXPECT_TRUE(result.scriptRanOut);
    // The walk ran out of lines (it was not cancelled by the guard key).
    EXPECT_NE(message.find("*** Search String Not Found ***"), std::string::npos) << message;
    EXPECT_EQ(viewer::View.LineCount, c.linesAfter);
    EXPECT_EQ(segments::SegmentIndex.NodeCount, c.linesAfter / 128);
    EXPECT_EQ(status.text, ExpectedStatus("A.TXT", c.linesAfter, 1, 1).text);
    EXPECT_EQ(rows, viewertest::NumberedRows(1, c.linesAfter));
  }
}

TEST(SearchFaults, AFileCutDuringTheWalkStillFindsWhatIsLeft) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), Lines(1000));
  std::string top;
  SearchRun run;
  // The first 128 lines stay as they were, so the next segment starts where the index says.
  run.change = [&] { harness::WriteFile(work.File("a.txt"), Lines(200, {{180, "needle here"}})); };
  run.after = {Extended(harness::kEnd)};
  run.looks[0] = [&] { top = harness::RowTrimmed(2); };
  harness::RunResult result = RunSearch(work, run);
  EXPECT_TRUE(result.scriptRanOut);
  EXPECT_EQ(top, "needle here");
  // End reads the last page, finds the file shorter and indexes it anew.
  EXPECT_EQ(viewer::View.LineCount, 200);
  EXPECT_EQ(viewer::View.Position.TopLine, 200);
  EXPECT_EQ(segments::SegmentIndex.NodeCount, 1);
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("A.TXT", 200, 200, 1).text);
}

TEST(SearchFaults, AFileGrownDuringTheWalkIsFoundPastItsOldEndAndTheViewKnowsTheNewCount) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), Lines(300));
  viewertest::StatusLine found;
  std::vector<uint8_t> highlight;
  std::string second;
  SearchRun run;
  run.change = [&] {
    harness::WriteFile(work.File("a.txt"), Lines(1000, {{350, "needle past the old end"}}));
  };
  // The found line is highlighted at the top; Down moves on from it.
  run.after = {Extended(harness::kDown), Extended(kF4)};
  run.looks[0] = [&] {
    found = ShownStatus();
    for (int column = 1; column <= 7; ++column) highlight.push_back(harness::Attribute(2, column));
    second = harness::RowTrimmed(3);
  };
  harness::RunResult result = RunSearch(work, run);
  EXPECT_TRUE(result.scriptRanOut);
  EXPECT_EQ(found.text, ExpectedStatus("A.TXT", 1000, 350, 1).text);
  std::vector<uint8_t> expected(6, kHighlight);  // "needle", then the rest of the line plain
  expected.push_back(7);
  EXPECT_EQ(highlight, expected);
  EXPECT_EQ(second, "Line 351");
  EXPECT_EQ(viewer::View.Position.TopLine, 351);
  EXPECT_EQ(viewer::View.LineCount, 1000);
  EXPECT_EQ(segments::SegmentIndex.NodeCount, 1000 / 128);
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("A.TXT", 1000, 351, 1).text);
}

TEST(SearchFaults, AFileGrownDuringTheWalkIsIndexedOnAndFoundPastTheLastSegmentTheIndexKnew) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), Lines(300));
  viewertest::StatusLine found;
  SearchRun run;
  run.change = [&] { harness::WriteFile(work.File("a.txt"), Lines(1000, {{900, "needle far on"}})); };
  run.after = {Extended(kF4)};
  run.looks[0] = [&] { found = ShownStatus(); };
  harness::RunResult result = RunSearch(work, run);
  EXPECT_TRUE(result.scriptRanOut);
  EXPECT_EQ(found.text, ExpectedStatus("A.TXT", 1000, 900, 1).text);
  EXPECT_EQ(harness::RowTrimmed(2), "needle far on");
  EXPECT_EQ(viewer::View.LineCount, 1000);
  EXPECT_EQ(segments::SegmentIndex.NodeCount, 1000 / 128);
}

// A file that grew between two keys, before the search: S for "needle" as
// the file grows, then the keys after it, each with a look at the screen the
// key before it left (look n at the nth key after Enter).
harness::RunResult RunSearchInGrownFile(const Workspace& work, int linesAfter,
                                        const std::map<int, std::string>& needles, const Keys& after,
                                        const std::map<int, std::function<void()>>& looks) {
  Keys keys = Join({{Char('s')}, harness::Chars("needle"), {Char(harness::kEnter)}});
  const int enterKey = static_cast<int>(keys.size());
  keys.insert(keys.end(), after.begin(), after.end());
  harness::KeyActions actions;
  actions.At(1, [&] { harness::WriteFile(work.File("a.txt"), Lines(linesAfter, needles)); });
  for (const auto& [number, look] : looks) actions.At(enterKey + number, look);
  return viewertest::RunView(work, "a.txt", keys);
}

TEST(SearchFaults, AFileGrownBeforeTheSearchIsSearchedToItsNewEndAndF3GoesOn) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), Lines(200));
  viewertest::StatusLine first;
  viewertest::StatusLine second;
  std::string firstTop;
  std::string secondTop;
  std::string message;
  std::vector<uint8_t> highlight;
  // F3 after each hit; the third walk finds nothing more; F4 closes its message.
  const Keys after = {Extended(harness::kF3), Extended(harness::kF3), Extended(kF4), Extended(kF4)};
  std::map<int, std::function<void()>> looks;
  looks[1] = [&] {
    first = ShownStatus();
    firstTop = harness::RowTrimmed(2);
    for (int column = 1; column <= 7; ++column) highlight.push_back(harness::Attribute(2, column));
  };
  looks[2] = [&] {
    second = ShownStatus();
    secondTop = harness::RowTrimmed(2);
  };
  looks[3] = [&] { message = harness::RowTrimmed(25); };
  harness::RunResult result = RunSearchInGrownFile(
      work, 1000, {{500, "needle on line 500"}, {900, "needle on line 900"}}, after, looks);
  EXPECT_TRUE(result.scriptRanOut);
  EXPECT_EQ(first.text, ExpectedStatus("A.TXT", 1000, 500, 1).text);
  EXPECT_EQ(firstTop, "needle on line 500");
  std::vector<uint8_t> expected(6, kHighlight);
  expected.push_back(7);
  EXPECT_EQ(highlight, expected);
  EXPECT_EQ(second.text, ExpectedStatus("A.TXT", 1000, 900, 1).text);
  EXPECT_EQ(secondTop, "needle on line 900");
  EXPECT_NE(message.find("*** Search String Not Found ***"), std::string::npos) << message;
  EXPECT_EQ(search::LastHitLine, 1001);           // the walk ran to the file's last line
  EXPECT_EQ(viewer::View.Position.TopLine, 900);  // the view came back to the hit
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("A.TXT", 1000, 900, 1).text);
  EXPECT_EQ(segments::SegmentIndex.NodeCount, 1000 / 128);
}

TEST(SearchFaults, AFileGrownBeforeTheSearchWithoutTheTextIsNotFoundAfterItsNewLines) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), Lines(200));
  std::string message;
  std::map<int, std::function<void()>> looks;
  looks[1] = [&] { message = harness::RowTrimmed(25); };
  harness::RunResult result = RunSearchInGrownFile(work, 1000, {}, {Extended(kF4), Extended(kF4)}, looks);
  EXPECT_TRUE(result.scriptRanOut);
  EXPECT_NE(message.find("*** Search String Not Found ***"), std::string::npos) << message;
  EXPECT_EQ(search::LastHitLine, 1001);
  EXPECT_EQ(viewer::View.Position.TopLine, 1);
  EXPECT_EQ(viewer::View.LineCount, 1000);
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("A.TXT", 1000, 1, 1).text);
  EXPECT_EQ(TextRows(), viewertest::NumberedRows(1, 1000));
}

TEST(SearchFaults, AFileGrownPastWhatTheHeapCanIndexEndsWithInsufficientMemory) {
  // Room for a head, one node and the smallest read buffer with its headroom
  // of 1,024 bytes, where the extension's nodes go: 85 of them fit, the 86th
  // does not; and the nodes a heap has room for beside that.
  constexpr uint32_t kHeap = 12 + 12 + 256 + 1024;
  struct Case {
    const char* name;
    int linesAfter;
    uint32_t arenaSize;
    bool ends;
  };
  const Case cases[] = {
      {"87 new segments in the headroom", 88 * 128, kHeap, true},
      {"6 new segments with room for them", 1000, kHeap + 6 * 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    harness::WriteFile(work.File("a.txt"), Lines(200));
    harness::KeyActions actions;
    actions.At(1, [&] {
      harness::WriteFile(work.File("a.txt"), Lines(c.linesAfter, {{c.linesAfter, "needle"}}));
    });
    harness::RunOptions options;
    options.directory = work.path;
    options.arguments = {"a.txt"};
    options.arenaSize = c.arenaSize;
    options.largestArenaSize = c.arenaSize;  // a heap that cannot grow
    options.keys = Join({{Char('s')}, harness::Chars("needle"), {Char(harness::kEnter)}});
    harness::RunResult result = harness::RunProgram(options);
    EXPECT_EQ(result.scriptRanOut, !c.ends);
    EXPECT_EQ(result.exitCode, c.ends ? shell::kErrorHeapOverflow : -1);
    const bool reported = result.finalRows.find("*** ERROR: Insufficient Memory.") != std::string::npos;
    EXPECT_EQ(reported, c.ends) << result.finalRows;
    if (c.ends) {
      EXPECT_EQ(harness::RowTrimmed(1), "*** ERROR: Insufficient Memory.");
    } else {
      EXPECT_EQ(harness::RowTrimmed(2), "needle");
      EXPECT_EQ(viewer::View.LineCount, c.linesAfter);
    }
  }
}

}  // namespace
