// The search walk through 2,000,000-line files for a text that occurs
// nowhere, case ignored and exact, timed against grep on the same file in the
// same run: lines of words, the same with colour codes, and short lines.
// Also the page loads and the line tests alone, the two halves of the walk,
// and the floor under the loads: the bare open, fstat, read and close of
// each page's first read, as the system calls alone cost them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_files.h"
#include "index/page_loader.h"
#include "index/segment_index.h"
#include "screen/colour_writer.h"
#include "search/line_match.h"
#include "search/search_engine.h"
#include "search/search_state.h"
#include "shell/console.h"
#include "shell/dos.h"
#include "shell/key_script.h"
#include "shell/startup.h"
#include "viewer/viewer_state.h"

namespace {

constexpr int kRuns = 5;  // the best of these is reported
const char* const kAbsent = "zzzzq";

double BestOf(double (*run)(const std::string&, uint8_t), const std::string& path, uint8_t caseFlag) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) best = std::min(best, run(path, caseFlag));
  return best;
}

double GrepOnce(const std::string& path, uint8_t caseFlag) {
  if (caseFlag == 1) return bench::TimeProgram({"grep", "-c", "-F", kAbsent, path});
  return bench::TimeProgram({"grep", "-c", "-i", "-F", kAbsent, path});
}

double SearchOnce(const std::string&, uint8_t caseFlag) {
  viewer::View.Position = viewer::ViewPosition{};
  segments::ReadSegmentPage(0);
  search::LastHitLine = 0;
  viewer::ViewPosition& at = viewer::View.Position;
  bench::Clock::time_point start = bench::Clock::now();
  uint8_t result = search::SearchFile(at.Segment, at.LineInSegment, at.TopLine, viewer::View.LineCount,
                                      shell::ShortText(kAbsent), caseFlag, 1);
  double took = bench::Seconds(start);
  if (result != search::kNotFound || at.TopLine != viewer::View.LineCount + 1) {
    std::fprintf(stderr, "unexpected search result %d at line %d\n", result, at.TopLine);
    std::exit(1);
  }
  return took;
}

double PageLoadsOnce(const std::string&, uint8_t) {
  bench::Clock::time_point start = bench::Clock::now();
  for (int32_t segment = 0; segment <= segments::SegmentIndex.NodeCount; ++segment) {
    segments::ReadSegmentPage(segment);
  }
  return bench::Seconds(start);
}

double SystemCallFloorOnce(const std::string& path, uint8_t) {
  static uint8_t buffer[segments::kMaxReadBuffer];
  bench::Clock::time_point start = bench::Clock::now();
  for (int32_t segment = 0; segment <= segments::SegmentIndex.NodeCount; ++segment) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0) std::exit(1);
    const int64_t ask = std::min<int64_t>(segments::kMaxReadBuffer, segments::PageBytesOf(segment));
    if (::pread(descriptor, buffer, static_cast<size_t>(ask), segments::FindSegmentNode(segment).Offset) < 0)
      std::exit(1);
    ::close(descriptor);
  }
  return bench::Seconds(start);
}

// The walk's work per line without the page loads: the key-waiting test and
// the line test over the rows of one loaded page, once per line of the file.
double LineTestsOnce(const std::string&, uint8_t caseFlag) {
  segments::ReadSegmentPage(1);
  const search::SearchPattern pattern = search::PreparePattern(shell::ShortText(kAbsent), caseFlag == 1);
  int matches = 0;
  bench::Clock::time_point start = bench::Clock::now();
  for (int line = 0; line < viewer::View.LineCount; ++line) {
    if (shell::KeyWaiting()) std::exit(1);
    matches += search::LineMatches(
        segments::PageBuffer[static_cast<size_t>(1 + line % segments::kSegmentLines)], pattern);
  }
  double took = bench::Seconds(start);
  if (matches != 0) std::exit(1);
  return took;
}

void MeasureFile(const char* title, const std::string& path, double ignoredGoal, double exactGoal) {
  shell::CurrentFileName = path;
  viewer::View = viewer::ViewerState{};
  viewer::View.LineCount = segments::IndexFile(path);
  if (viewer::View.LineCount != bench::kBigFileLines) {
    std::fprintf(stderr, "%s: indexed %d lines\n", path.c_str(), viewer::View.LineCount);
    std::exit(1);
  }
  GrepOnce(path, 0);  // a warm page cache for both
  const double grepIgnore = BestOf(GrepOnce, path, 0);
  const double grepExact = BestOf(GrepOnce, path, 1);
  const double searchIgnore = BestOf(SearchOnce, path, 0);
  const double searchExact = BestOf(SearchOnce, path, 1);
  const double pages = BestOf(PageLoadsOnce, path, 0);
  const double floor = BestOf(SystemCallFloorOnce, path, 0);
  const double testsIgnore = BestOf(LineTestsOnce, path, 0);
  const double testsExact = BestOf(LineTestsOnce, path, 1);
  std::printf("%s (%s), \"%s\" absent, best of %d:\n", title, path.c_str(), kAbsent, kRuns);
  std::printf("  case ignored: skimlore %.1f ms, LC_ALL=C grep -c -i -F %.1f ms: ratio %.2f (goal <= %.1f)\n",
              searchIgnore * 1e3, grepIgnore * 1e3, searchIgnore / grepIgnore, ignoredGoal);
  std::printf("  exact case:   skimlore %.1f ms, LC_ALL=C grep -c -F %.1f ms: ratio %.2f (goal <= %.1f)\n",
              searchExact * 1e3, grepExact * 1e3, searchExact / grepExact, exactGoal);
  std::printf("  page loads alone: %.1f ms for %d pages, %.2f us a page, %.0f%% of the exact walk\n",
              pages * 1e3, segments::SegmentIndex.NodeCount + 1,
              pages * 1e6 / (segments::SegmentIndex.NodeCount + 1), 100.0 * pages / searchExact);
  std::printf(
      "  system calls alone (open, fstat, pread, close a page): %.1f ms, %.2f us a page; loads %.2f x that\n",
      floor * 1e3, floor * 1e6 / (segments::SegmentIndex.NodeCount + 1), pages / floor);
  std::printf("  line tests alone: case ignored %.1f ms, exact %.1f ms\n", testsIgnore * 1e3,
              testsExact * 1e3);
  segments::FreeSegmentIndex();
}

}  // namespace

int main() {
  shell::UseKeyScript();
  shell::ResetScreen();
  screen::InitColourTable();
  std::string endRows;
  shell::Seams.finalRowsCapture = &endRows;
  try {
    MeasureFile("words", bench::WordsFile(false), 2.5, 4);
    MeasureFile("words with colour codes", bench::WordsFile(true), 2.5, 4);
    MeasureFile("short lines", bench::ShortLinesFile(), 7, 7);
  } catch (const shell::ProgramEnded& ended) {
    std::fprintf(stderr, "the program ended with code %d:\n%s\n", ended.exitCode, endRows.c_str());
    return 1;
  }
  return 0;
}
