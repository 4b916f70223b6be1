// Benchmark of a file whose index outgrows the 655,360-byte arena: the build
// of 20,000,000 short lines (about 300 MB) against `wc -l` in the same run,
// beside the same ratio for the 134 MB file of 2,000,000 lines that fits
// (rounds alternate, ratio of the medians); the peak memory the build adds,
// against the nodes and one growth step; and the file viewed through the
// whole program: End, G, an absent search, F2, then Q to a small file.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/goal_report.h"
#include "bench/in_process.h"
#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/program_state.h"
#include "screen/colour_writer.h"
#include "support/harness.cpp"
#include "support/key_actions.cpp"

namespace {

constexpr int kRounds = 11;
constexpr int kManyLines = 20000000;
constexpr double kRatioAllowance = 1.2;  // the large file's ratio against the fitting file's

// 20,000,000 lines of 13 bytes and CR LF: "%9d log".
std::string ManyLinesFile() {
  return bench::CachedFile("log-20000000.txt", kManyLines, [](int n, std::string& line) {
    char text[16];
    std::snprintf(text, sizeof text, "%9d log", n);
    line += text;
  });
}

// The build and `wc -l` on both files, all four in each round so that a
// change in the machine's load falls on both files alike; the ratio of the
// medians for each file.
void BuildsAgainstWc(const std::string& fitting, const std::string& large, double& fits, double& grows) {
  const std::string paths[] = {fitting, large};
  std::vector<double> builds[2], counts[2];
  for (const std::string& path : paths) {
    bench::TimeViewerBuild(path);  // both start from a warm page cache
    bench::TimeProgram({"wc", "-l", path});
  }
  for (int round = 0; round < kRounds; ++round) {
    for (int file = 0; file < 2; ++file) {
      builds[file].push_back(bench::TimeViewerBuild(paths[file]));
      counts[file].push_back(bench::TimeProgram({"wc", "-l", paths[file]}));
    }
  }
  double ratios[2];
  const char* const names[] = {"2,000,000 lines (134 MB):", "20,000,000 lines (300 MB):"};
  for (int file = 0; file < 2; ++file) {
    const double build = bench::Median(builds[file]), wc = bench::Median(counts[file]);
    ratios[file] = build / wc;
    std::printf("  %-28s build %7.1f ms, wc -l %7.1f ms: ratio %.2f\n", names[file], build * 1000, wc * 1000,
                ratios[file]);
  }
  fits = ratios[0];
  grows = ratios[1];
}

// In a child of its own: the peak resident memory a build of `path` adds to
// the process, in KiB, after a build of `warmUp` has mapped what every build
// uses (the counting buffers among it). The index is kept to the end.
long AddedPeakOfBuild(const std::string& warmUp, const std::string& path, int threads) {
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    segments::IndexTestSeams.buildThreads = threads;
    bench::TimeViewerBuild(warmUp);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = bench::StatusKilobytes("VmRSS:");
    shell::CurrentFileName = path;
    segments::IndexFile(path);
    const long added = bench::StatusKilobytes("VmHWM:") - before;
    ssize_t wrote = ::write(channel[1], &added, sizeof added);
    ::_exit(wrote == static_cast<ssize_t>(sizeof added) ? 0 : 1);
  }
  ::close(channel[1]);
  long added = -1;
  if (::read(channel[0], &added, sizeof added) != static_cast<ssize_t>(sizeof added)) added = -1;
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return added;
}

// The file viewed as a user would; true when every screen is as it must be.
bool ViewWhole(const std::string& path, const std::string& smallPath) {
  using harness::Char;
  using harness::Extended;
  std::vector<harness::ScriptKey> keys = {Extended(harness::kEnd)};
  std::vector<std::string> shown;
  auto capture = [&shown](int row) { shown.push_back(harness::RowTrimmed(row)); };
  harness::KeyActions actions;
  auto add = [&keys](const std::vector<harness::ScriptKey>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
  };
  actions.At(2, [&] { capture(25); });  // after End
  add({Char('G')});
  add(harness::Chars("15000000"));
  add({Char(harness::kEnter)});
  actions.At(static_cast<int>(keys.size()) + 1, [&] { capture(2), capture(25); });  // after G
  add({Char('S')});
  add(harness::Chars("absent"));
  add({Char(harness::kEnter)});
  actions.At(static_cast<int>(keys.size()) + 1, [&] { capture(25); });  // the search's message
  add({Extended(62), Extended(harness::kF2)});
  actions.At(static_cast<int>(keys.size()) + 1, [&] { capture(6), capture(8), capture(9); });
  add({Char(' '), Char('Q'), Extended(harness::kF2)});
  harness::RunOptions options;
  options.arguments = {path, smallPath};
  options.keys = keys;
  bench::Clock::time_point start = bench::Clock::now();
  harness::RunResult result = harness::RunProgram(options);
  const double seconds = bench::Seconds(start);
  capture(6);
  const std::vector<std::string> expected = {"20000000,1",
                                             "15000000 log",
                                             "15000000,1",
                                             "Search String Not Found",
                                             " Free Memory:    ",
                                             " Linked List:    156251 nodes requiring 1875012 bytes",
                                             " File Length:    20000000 lines (156250.00 segments)",
                                             " Free Memory:    655348 bytes (639k)"};
  bool good = result.scriptRanOut && shown.size() == expected.size();
  for (size_t i = 0; good && i < expected.size(); ++i) good = shown[i].find(expected[i]) != std::string::npos;
  std::printf("viewed through the program in %.1f s (End, G 15000000, a search to the end, F2, Q): %s\n",
              seconds, good ? "every screen as it must be" : "FAILED");
  // The rows say what went wrong; a good run's screens stay out of the report.
  if (!good) {
    for (const std::string& row : shown) std::fprintf(stderr, "  |%s|\n", row.c_str());
  }
  return good;
}

}  // namespace

int main() {
  return bench::RunInProcess([&] {
    const std::string fitting = bench::WordsFile(false);
    const std::string large = ManyLinesFile();
    const std::string small = bench::CachedFile(
        "lines-5.txt", 5, [](int n, std::string& line) { line += "Line " + std::to_string(n); });
    std::printf("index build against wc -l, %d processors usable, median of %d rounds:\n",
                shell::UsableProcessors(), kRounds);
    double fits = 0, grows = 0;
    BuildsAgainstWc(fitting, large, fits, grows);
    bench::ReportAtMost("the large file's ratio / the fitting file's", grows / fits, kRatioAllowance);

    // The arena charges 12 bytes a node, as the DOS program's heap did; a
    // node here holds a 64-bit offset and two 32-bit links, 16 bytes.
    const long nodes = 156251;
    const long charged = nodes * segments::kNodeBytes / 1024;
    const long stored = nodes * static_cast<long>(sizeof(segments::SegmentNode)) / 1024;
    const long step = shell::kDefaultArenaGrowthStep / 1024;
    std::printf("peak memory a build adds (after a build of the small file), 156,251 nodes:\n");
    for (int threads : {1, 0}) {
      const long added = AddedPeakOfBuild(small, large, threads);
      const long fitsAdded = AddedPeakOfBuild(small, fitting, threads);
      std::printf(
          "  %-22s %6ld KiB (the 134 MB file: %ld KiB); the nodes %ld KiB as charged, %ld KiB as stored, "
          "one step %ld KiB\n",
          threads == 1 ? "the single pass:" : "counting on all cores:", added, fitsAdded, charged, stored,
          step);
    }
    if (!ViewWhole(large, small)) return 1;
    return 0;
  });
}
