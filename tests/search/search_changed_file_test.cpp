// A viewed file changed while a search with the pre-filter walks it, in a
// stretch the walk steps over and near the end of the walk: renamed over,
// written in place, cut, grown, deleted, its reading refused. Each ends as
// the walk without the pre-filter ends with the same change at the same
// place: the same exit, screen, final rows and count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "key_actions.h"
#include "platform/program_state.h"
#include "seam_guard.h"
#include "search/search_engine.h"
#include "search/search_prefilter.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_state.h"

namespace {

using harness::Char;
using harness::DuringWork;
using harness::Extended;
using harness::ScriptKey;
using viewertest::Workspace;

using harness::kF4;
constexpr int kLines = 40 * 128 + 60;
constexpr int kLinesBeforeFilter = 2 * 128;  // the walk tests its first two segments' lines

std::string Lines(int n, const std::map<int, std::string>& replaced = {}) {
  return harness::NumberedLinesWith(n, replaced);
}

// The file's times set far back, so that a change now gives it others
// whatever the clock's grain.
void AgeFile(const std::string& path) {
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

// The spinner's picture depends on the very line the walk stood on when the
// file changed, which differs between the walks: it is left out.
std::string WithoutSpinner(std::string text) {
  const std::string busy = "Performing Search... ";
  for (size_t at = text.find(busy); at != std::string::npos; at = text.find(busy, at + 1)) {
    const size_t glyph = at + busy.size();
    const size_t length = glyph < text.size() && static_cast<uint8_t>(text[glyph]) >= 0xE0 ? 3 : 1;
    text.replace(glyph, length, "*");
  }
  return text;
}

struct RunEnd {
  harness::RunResult result;
  std::vector<std::string> message, after;
  int32_t lineCount = 0;
  int64_t steppedOver = 0;
};

// S, "needle", Enter; at the `changeAt`-th key test of the walk the change;
// a guard (Alt-D, which also closes a message), F4 and the end of the keys.
RunEnd RunChanged(const std::function<void(const std::string&)>& change, int changeAt, bool prefilter,
                  int threads) {
  Workspace work;
  const std::string path = work.File("a.txt");
  harness::WriteFile(path, Lines(kLines));
  AgeFile(path);
  harness::SeamGuard threshold(search::SearchTestSeams.prefilterThreshold, prefilter ? 0 : -1);
  harness::SeamGuard threadsInForce(search::SearchTestSeams.searchThreads, threads);
  harness::SeamGuard chunk(search::SearchTestSeams.prefilterChunkBytes, 3000);
  std::vector<ScriptKey> keys =
      viewertest::Join({{Char('s')}, harness::Chars("needle"), {Char(harness::kEnter)}});
  keys.push_back(DuringWork(Char('z'), changeAt));
  const int changeKey = static_cast<int>(keys.size());
  keys.push_back(DuringWork(Extended(harness::kAltD), 40000));
  keys.push_back(Extended(kF4));
  RunEnd end;
  harness::KeyActions actions;
  actions.At(changeKey, [&] { change(path); });
  actions.At(changeKey + 1, [&] {
    end.message = viewertest::TextRows();
    end.message.push_back(harness::Row(25));
  });
  actions.At(changeKey + 2, [&] {
    end.after = viewertest::TextRows();
    end.after.push_back(harness::Row(25));
  });
  const int64_t steppedBefore = search::SegmentsSteppedOver;
  end.result = viewertest::RunView(work, "a.txt", keys);
  end.steppedOver = search::SegmentsSteppedOver - steppedBefore;
  end.lineCount = viewer::View.LineCount;
  shell::DosTestSeams.refusedNames.clear();
  return end;
}

TEST(SearchChangedFile, EachChangeEndsAsTheWalkWithoutThePrefilterEndsIt) {
  struct Where {
    const char* name;
    int segment;  // where the walk stands when the file changes
    int needle;   // the line the changed file holds the text on
  };
  const Where places[] = {{"in a stepped-over stretch", 11, 25 * 128 + 5},
                          {"near the end", 37, 38 * 128 + 5}};
  for (const Where& where : places) {
    struct Change {
      const char* name;
      std::function<void(const std::string&)> apply;
    };
    const std::string needleLine = std::to_string(where.needle);
    const Change changes[] = {
        {"renamed over",
         [&](const std::string& path) {
           harness::WriteFile(path + ".new", Lines(kLines, {{where.needle, "needle here"}}));
           ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
         }},
        {"written in place",
         [&](const std::string& path) {
           // "Line N" becomes "needleN" of the same length, at the same place.
           const std::string bytes = Lines(kLines);
           const size_t at = bytes.find("Line " + needleLine + "\r");
           const int descriptor = ::open(path.c_str(), O_WRONLY);
           ASSERT_GE(descriptor, 0);
           ASSERT_EQ(::pwrite(descriptor, "needle", 6, static_cast<off_t>(at)), 6);
           ::close(descriptor);
         }},
        {"cut", [&](const std::string& path) { harness::WriteFile(path, Lines(1500)); }},
        {"grown",
         [&](const std::string& path) {
           harness::WriteFile(path,
                              Lines(kLines + 3000, {{where.needle, "a needle"}, {kLines + 2000, "needle"}}));
         }},
        {"deleted", [&](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }},
        {"refused",
         [&](const std::string&) { shell::DosTestSeams.refusedNames.push_back(shell::CurrentFileName); }},
    };
    for (const Change& change : changes) {
      for (int threads : {1, 4}) {
        SCOPED_TRACE(std::string(change.name) + " " + where.name + " on " + std::to_string(threads) +
                     " threads");
        // One key test per line walked, and with the pre-filter on one
        // thread one per segment stepped over past the first two.
        const RunEnd today = RunChanged(change.apply, where.segment * 128, false, threads);
        const RunEnd now = RunChanged(change.apply, kLinesBeforeFilter + where.segment - 1, true, threads);
        if (threads == 1) {
          EXPECT_GE(now.steppedOver, where.segment - 3);
        }
        EXPECT_EQ(now.result.exitCode, today.result.exitCode);
        EXPECT_EQ(now.result.scriptRanOut, today.result.scriptRanOut);
        EXPECT_EQ(now.result.errorText, today.result.errorText);
        EXPECT_EQ(WithoutSpinner(now.result.finalRows), WithoutSpinner(today.result.finalRows));
        EXPECT_EQ(now.message, today.message);
        EXPECT_EQ(now.after, today.after);
        EXPECT_EQ(now.lineCount, today.lineCount);
        if (std::string(change.name) == "renamed over") {
          // The text the new file holds is found, on the top row.
          ASSERT_FALSE(now.message.empty());
          EXPECT_EQ(now.message[0].rfind("needle here", 0), 0u) << now.message[0];
        }
      }
    }
  }
}

}  // namespace
