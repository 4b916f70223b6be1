// The search through 2,000,000-line files (lines of words, the same with
// colour codes, short lines), timed against grep on the same file in the
// same run: a text that stands nowhere and one whose only hit is in the last
// 2,000 lines, case ignored and exact, forward and backward, with the
// pre-filter on all the processors, on 4 and on one thread, and the walk
// without it (the walk before the pre-filter) as the other reference. Also
// a hit in the segment after the first screen's, with and without the
// pre-filter, and the memory a search leaves and takes at its peak.
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_files.h"
#include "bench/goal_report.h"
#include "bench/in_process.h"
#include "index/page_loader.h"
#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_script.h"
#include "platform/program_state.h"
#include "screen/colour_writer.h"
#include "search/search_engine.h"
#include "search/search_prefilter.h"
#include "search/search_state.h"
#include "viewer/viewer_state.h"

namespace {

constexpr int kRuns = 5;     // the best of these is reported
constexpr int kChosen = -1;  // the threads the search chooses itself
const char* const kAbsent = "zzzzq";

struct Search {
  std::string text;
  uint8_t caseFlag = 0;
  int8_t direction = 1;
  int32_t expectedLine = 0;  // where it ends: the hit, or past the end / line 1
};

// One search from the first line (forward) or the last (backward), on
// `threads` threads (0: the walk without the pre-filter).
double SearchOnce(const Search& search, int threads) {
  const int64_t threshold = search::SearchTestSeams.prefilterThreshold;
  if (threads == 0) search::SearchTestSeams.prefilterThreshold = -1;
  search::SearchTestSeams.searchThreads = threads == kChosen ? 0 : threads;
  viewer::ViewPosition& at = viewer::View.Position;
  at = viewer::ViewPosition{};
  if (search.direction != 1) {
    at.TopLine = viewer::View.LineCount;
    at.Segment = (at.TopLine - 1) / segments::kSegmentLines;
    at.LineInSegment = at.TopLine - segments::kSegmentLines * at.Segment;
  }
  segments::ReadSegmentPage(at.Segment);
  search::LastHitLine = 0;
  bench::Clock::time_point start = bench::Clock::now();
  uint8_t result = search::SearchFile(at.Segment, at.LineInSegment, at.TopLine, viewer::View.LineCount,
                                      shell::ShortText(search.text), search.caseFlag, search.direction);
  double took = bench::Seconds(start);
  search::SearchTestSeams.prefilterThreshold = threshold;
  const uint8_t expected = search.expectedLine <= viewer::View.LineCount && search.expectedLine > 1
                               ? search::kFound
                               : search::kNotFound;
  if (result != expected || at.TopLine != search.expectedLine) {
    std::fprintf(stderr, "\"%s\": unexpected search result %d at line %d\n", search.text.c_str(), result,
                 at.TopLine);
    std::exit(1);
  }
  return took;
}

double BestSearch(const Search& search, int threads) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) best = std::min(best, SearchOnce(search, threads));
  return best;
}

double BestGrep(const std::string& path, const Search& search, bool firstOnly) {
  std::vector<std::string> arguments = {"grep", "-c", "-F"};
  if (search.caseFlag != 1) arguments.push_back("-i");
  if (firstOnly) arguments.push_back("-m1");
  arguments.push_back(search.text);
  arguments.push_back(path);
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) best = std::min(best, bench::TimeProgram(arguments));
  return best;
}

void MeasureSearch(const char* title, const std::string& path, const Search& search, bool firstOnly) {
  const double grep = BestGrep(path, search, firstOnly);
  const double all = BestSearch(search, bench::Processors());
  const double four = BestSearch(search, 4);
  const double one = BestSearch(search, 1);
  const double walk = BestSearch(search, 0);
  const double chosen = BestSearch(search, kChosen);
  std::printf(
      "  %s: grep%s%s %.1f ms | %d threads %.1f ms = %.2f x | chosen threads %.1f ms = %.2f x | 4 threads "
      "%.1f "
      "ms = %.2f x | 1 thread %.1f ms = %.2f x, %.2f x the walk without it (%.1f ms)\n",
      title, search.caseFlag == 1 ? "" : " -i", firstOnly ? " -m1" : "", grep * 1e3, bench::Processors(),
      all * 1e3, all / grep, chosen * 1e3, chosen / grep, four * 1e3, four / grep, one * 1e3, one / grep,
      one / walk, walk * 1e3);
  bench::ReportAtMost("    all threads against grep", all / grep, 0.25);
  bench::ReportAtMost("    chosen threads against grep", chosen / grep, 0.25);
  bench::ReportAtMost("    4 threads against grep", four / grep, 0.6);
  bench::ReportAtMost("    1 thread against grep", one / grep, 1.0);
  bench::ReportAtMost("    1 thread against the walk without the pre-filter", one / walk, 1.0);
  std::fflush(stdout);
}

// Under a competing load the bench starts itself (a busy loop on every
// processor, never pinned): the median of the search on the threads it
// chooses against grep's median, rounds alternating.
void MeasureUnderLoad(const std::string& path, const Search& search) {
  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  for (int k = 0; k < bench::Processors(); ++k) {
    load.emplace_back([&busy] {
      volatile uint64_t spin = 0;
      while (busy.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  }
  std::vector<double> searches, greps;
  for (int round = 0; round < 15; ++round) {
    searches.push_back(SearchOnce(search, kChosen));
    greps.push_back(bench::TimeProgram({"grep", "-c", "-F", search.text, path}));
  }
  busy = false;
  for (std::thread& thread : load) thread.join();
  const double mine = bench::Median(searches), grep = bench::Median(greps);
  std::printf("  under a busy loop on every processor: search %.1f ms, grep %.1f ms (medians)\n", mine * 1e3,
              grep * 1e3);
  bench::ReportAtMost("    the search against grep under load", mine / grep, 0.3);
}

// Every thread of the process (the pool's kept ones too) kept to `set`.
void KeepEveryThreadTo(const cpu_set_t& set) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const pid_t thread = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
    if (::sched_setaffinity(thread, sizeof set, &set) != 0) std::perror("sched_setaffinity");
  }
}

// On two cores (every thread kept to them): the search alone on the
// walking thread against the walking thread and one worker, rounds
// alternating, medians; the search takes two threads there.
void MeasureOnTwoCores(const Search& search) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ::sched_getaffinity(0, sizeof all, &all);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (size_t cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two);
  }
  if (CPU_COUNT(&two) < 2) return;
  KeepEveryThreadTo(two);
  std::vector<double> ones, twos;
  for (int round = 0; round < 11; ++round) {
    ones.push_back(SearchOnce(search, 1));
    twos.push_back(SearchOnce(search, 2));
  }
  KeepEveryThreadTo(all);
  const double one = bench::Median(ones), pair = bench::Median(twos);
  std::printf("  on two cores: one thread %.1f ms, two threads %.1f ms (medians)\n", one * 1e3, pair * 1e3);
  bench::ReportAtMost("    two threads against one, on two cores", pair / one, 1.0);
}

// The exact absent search on every processor against the bare parallel
// pread of the same file on as many threads, rounds alternating, medians.
void MeasureAgainstTheFloor(const std::string& path, const Search& search) {
  std::vector<double> searches, reads;
  for (int round = 0; round < 11; ++round) {
    searches.push_back(SearchOnce(search, bench::Processors()));
    reads.push_back(bench::TimeParallelRead(path, bench::Processors()));
  }
  const double mine = bench::Median(searches), floor = bench::Median(reads);
  std::printf("  on %d threads: search %.1f ms, parallel pread %.1f ms (medians)\n", bench::Processors(),
              mine * 1e3, floor * 1e3);
  bench::ReportAtMost("    the search against the parallel pread", mine / floor, 1.2);
}

void MeasureFile(const char* title, const std::string& path, const std::string& nearEnd,
                 int32_t nearEndLine) {
  shell::CurrentFileName = path;
  viewer::View = viewer::ViewerState{};
  viewer::View.LineCount = segments::IndexFile(path);
  if (viewer::View.LineCount != bench::kBigFileLines) {
    std::fprintf(stderr, "%s: indexed %d lines\n", path.c_str(), viewer::View.LineCount);
    std::exit(1);
  }
  bench::TimeProgram({"grep", "-c", "-F", kAbsent, path});  // a warm page cache for all
  std::printf("%s (%s), best of %d:\n", title, path.c_str(), kRuns);
  const int32_t past = viewer::View.LineCount + 1;
  for (uint8_t caseFlag : {uint8_t{0}, uint8_t{1}}) {
    const char* how = caseFlag == 1 ? "exact" : "case ignored";
    MeasureSearch((std::string("\"") + kAbsent + "\" absent, " + how + ", forward").c_str(), path,
                  Search{kAbsent, caseFlag, 1, past}, false);
    MeasureSearch((std::string("\"") + kAbsent + "\" absent, " + how + ", backward").c_str(), path,
                  Search{kAbsent, caseFlag, -1, 1}, false);
    MeasureSearch(
        ("\"" + nearEnd + "\" on line " + std::to_string(nearEndLine) + ", " + how + ", forward").c_str(),
        path, Search{nearEnd, caseFlag, 1, nearEndLine}, true);
  }
  MeasureUnderLoad(path, Search{kAbsent, 1, 1, past});
  MeasureOnTwoCores(Search{kAbsent, 1, 1, past});
  MeasureAgainstTheFloor(path, Search{kAbsent, 1, 1, past});
  segments::FreeSegmentIndex();
}

// A hit in the segment after the first screen's: the pre-filter must not
// keep it waiting.
void MeasureNearHit(const std::string& path) {
  shell::CurrentFileName = path;
  viewer::View = viewer::ViewerState{};
  viewer::View.LineCount = segments::IndexFile(path);
  const Search search{"Line 150", 1, 1, 150};
  double with = 1e9, without = 1e9;
  for (int i = 0; i < 20; ++i) {
    with = std::min(with, SearchOnce(search, bench::Processors()));
    without = std::min(without, SearchOnce(search, 0));
  }
  std::printf("a hit in segment 1 (\"Line 150\" from line 1): %.1f us with the pre-filter, %.1f us without\n",
              with * 1e6, without * 1e6);
  bench::ReportAtMost("  with the pre-filter against without", with / without, 1.0);
  segments::FreeSegmentIndex();
}

}  // namespace

// With an argument (words, colour, lines), that file alone; with a second,
// a thread count, only the absent text's exact forward search on that many
// threads, 200 times (for a profiler).
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (argc > 2) {
    shell::UseKeyScript();
    shell::ResetScreen();
    screen::InitColourTable();
    const std::string path = only == "lines"    ? bench::ShortLinesFile()
                             : only == "colour" ? bench::WordsFile(true, true)
                                                : bench::WordsFile(false, true);
    shell::CurrentFileName = path;
    viewer::View = viewer::ViewerState{};
    viewer::View.LineCount = segments::IndexFile(path);
    if (argc > 3) search::SearchTestSeams.prefilterPieceBytes = std::atoll(argv[3]);
    if (argc > 4) search::SearchTestSeams.prefilterChunkBytes = std::atoll(argv[4]);
    double total = 0;
    for (int i = 0; i < 200; ++i)
      total += SearchOnce(Search{kAbsent, 1, 1, viewer::View.LineCount + 1}, std::atoi(argv[2]));
    std::printf("%.2f ms a search\n", total * 1e3 / 200);
    return 0;
  }
  return bench::RunInProcess([&] {
    const std::string marker = bench::kMarker;
    if (only.empty() || only == "words") {
      MeasureFile("words", bench::WordsFile(false, true), marker, bench::kMarkedLine);
    }
    if (only.empty() || only == "colour") {
      MeasureFile("words with colour codes", bench::WordsFile(true, true), marker, bench::kMarkedLine);
    }
    if (only.empty() || only == "lines") {
      MeasureFile("short lines", bench::ShortLinesFile(), "Line " + std::to_string(bench::kMarkedLine),
                  bench::kMarkedLine);
      MeasureNearHit(bench::ShortLinesFile());
    }
    std::printf("memory after the searches:\n");
    bench::ReportAtMost("  resident, kB", static_cast<double>(bench::StatusKilobytes("VmRSS:")), 6144);
    bench::ReportAtMost("  peak, kB", static_cast<double>(bench::StatusKilobytes("VmHWM:")), 16384);
    return 0;
  });
}
