// The search walk through a 2,000,000-line file for a text that occurs
// nowhere, case ignored and exact, timed against grep on the same file in the
// same run; also the page loads alone, the part of the walk that reads.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "index/page_loader.h"
#include "index/segment_index.h"
#include "screen/colour_writer.h"
#include "search/line_match.h"
#include "search/search_engine.h"
#include "shell/console.h"
#include "shell/dos.h"
#include "shell/startup.h"
#include "viewer/viewer_state.h"

namespace {

constexpr int kLines = 2000000;
constexpr int kRuns = 5;  // the best of these is reported
const char* const kDirectory = "/tmp/skimlore-bench";
const char* const kFile = "/tmp/skimlore-bench/lines-2000000.txt";
const char* const kAbsent = "qzxj absent";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

int64_t ExpectedSize() {
  int64_t size = 0;
  for (int n = 1; n <= kLines; ++n) size += 5 + static_cast<int64_t>(std::to_string(n).size()) + 2;
  return size;
}

void EnsureFile() {
  struct stat info {};
  if (::stat(kFile, &info) == 0 && info.st_size == ExpectedSize()) return;
  ::mkdir(kDirectory, 0755);
  std::ofstream out(kFile, std::ios::binary | std::ios::trunc);
  std::string block;
  for (int n = 1; n <= kLines; ++n) {
    block += "Line " + std::to_string(n) + "\r\n";
    if (block.size() > (1 << 20)) {
      out << block;
      block.clear();
    }
  }
  out << block;
}

// One grep run with a fixed argument list, no shell; its output is discarded.
double TimeGrep(bool ignoreCase) {
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    Clock::time_point start = Clock::now();
    pid_t child = ::fork();
    if (child == 0) {
      ::setenv("LC_ALL", "C", 1);
      std::FILE* devnull = std::freopen("/dev/null", "w", stdout);
      (void)devnull;
      if (ignoreCase) {
        ::execlp("grep", "grep", "-c", "-i", "-F", kAbsent, kFile, static_cast<char*>(nullptr));
      } else {
        ::execlp("grep", "grep", "-c", "-F", kAbsent, kFile, static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    double took = Seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      std::fprintf(stderr, "grep failed\n");
      std::exit(1);
    }
    if (took < best) best = took;
  }
  return best;
}

double TimeSearch(uint8_t caseFlag) {
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    viewer::View.Position = viewer::ViewPosition{};
    segments::ReadSegmentPage(0);
    search::LastHitLine = 0;
    viewer::ViewPosition& at = viewer::View.Position;
    Clock::time_point start = Clock::now();
    uint8_t result = search::SearchFile(at.Segment, at.LineInSegment, at.TopLine, viewer::View.LineCount,
                                        shell::ShortText(kAbsent), caseFlag, 1);
    double took = Seconds(start);
    if (result != search::kNotFound || at.TopLine != kLines + 1) {
      std::fprintf(stderr, "unexpected search result %d at line %d\n", result, at.TopLine);
      std::exit(1);
    }
    if (took < best) best = took;
  }
  return best;
}

double TimePageLoads() {
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    Clock::time_point start = Clock::now();
    for (int32_t segment = 0; segment <= segments::SegmentIndex.NodeCount; ++segment) {
      segments::ReadSegmentPage(segment);
    }
    double took = Seconds(start);
    if (took < best) best = took;
  }
  return best;
}

// The walk's work per line without the page loads: the key-waiting test and
// the line test, over the rows of one loaded page, once per line of the file.
double TimeLineTests(uint8_t caseFlag) {
  segments::ReadSegmentPage(1);
  const search::SearchPattern pattern = search::PreparePattern(shell::ShortText(kAbsent), caseFlag == 1);
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    int matches = 0;
    Clock::time_point start = Clock::now();
    for (int line = 0; line < kLines; ++line) {
      if (shell::KeyWaiting()) return -1;
      matches += search::LineMatches(
          segments::PageBuffer[static_cast<size_t>(1 + line % segments::kSegmentLines)], pattern);
    }
    double took = Seconds(start);
    if (matches != 0) return -1;
    if (took < best) best = took;
  }
  return best;
}

}  // namespace

int main() {
  EnsureFile();
  shell::Mode = shell::ConsoleMode::Script;
  shell::ResetScreen();
  screen::InitColourTable();
  shell::CurrentFileName = kFile;
  viewer::View = viewer::ViewerState{};
  viewer::View.LineCount = segments::IndexFile(kFile);
  if (viewer::View.LineCount != kLines) {
    std::fprintf(stderr, "indexed %d lines, expected %d\n", viewer::View.LineCount, kLines);
    return 1;
  }

  double grepIgnore = TimeGrep(true);
  double grepExact = TimeGrep(false);
  double searchIgnore = TimeSearch(0);
  double searchExact = TimeSearch(1);
  double pages = TimePageLoads();
  double testsIgnore = TimeLineTests(0);
  double testsExact = TimeLineTests(1);

  std::printf("search, %d lines, text absent (best of %d):\n", kLines, kRuns);
  std::printf("  case ignored: skimlore %.3f s, grep -c -i -F %.3f s, ratio %.2f\n", searchIgnore, grepIgnore,
              searchIgnore / grepIgnore);
  std::printf("  exact case:   skimlore %.3f s, grep -c -F %.3f s, ratio %.2f\n", searchExact, grepExact,
              searchExact / grepExact);
  std::printf("  page loads alone (%d pages): %.3f s, %.0f%% of the exact-case walk\n",
              segments::SegmentIndex.NodeCount + 1, pages, 100.0 * pages / searchExact);
  std::printf("  line tests alone: case ignored %.3f s (%.2f x grep), exact %.3f s (%.2f x grep)\n",
              testsIgnore, testsIgnore / grepIgnore, testsExact, testsExact / grepExact);
  segments::FreeSegmentIndex();
  return 0;
}
