// Benchmark of the segment index and the page loader on large CR LF files:
// the build's time against `wc -l` on the same file (rounds run alternately,
// ratio of the medians) counting on 1 core, on 4 and on all, and with both
// pinned to one core; the build on all cores against the floor, a bare
// parallel pread of the same file; and the peak memory of a build and page
// loads, which must stay small and not grow with the file.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "platform/dos.h"
#include "platform/program_state.h"

namespace {

constexpr int kRounds = 7;

// A CR LF file of `lines` lines of 12 to 118 bytes (65 on average),
// written once and kept for later runs.
std::string CachedFile(int lines) {
  std::filesystem::create_directories(bench::kDataDirectory);
  std::string path = std::string(bench::kDataDirectory) + "/crlf-" + std::to_string(lines) + ".txt";
  std::error_code error;
  if (std::filesystem::file_size(path, error) > 0 && !error) return path;
  std::string temporary = path + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) {
    std::perror(temporary.c_str());
    std::exit(1);
  }
  const char filler[] =
      "the quick brown fox jumps over the lazy dog while the viewer pages on and on through the night, line "
      "by line";
  uint32_t seed = 12345;
  char line[160];
  for (int i = 1; i <= lines; ++i) {
    seed = seed * 1103515245u + 12345u;
    int extra = static_cast<int>((seed >> 16) % 107);
    int length = std::snprintf(line, sizeof line, "%9d ", i);
    std::memcpy(line + length, filler, static_cast<size_t>(extra));
    length += extra;
    line[length++] = '\r';
    line[length++] = '\n';
    std::fwrite(line, 1, static_cast<size_t>(length), out);
  }
  std::fclose(out);
  std::filesystem::rename(temporary, path);
  return path;
}

// The viewer's build of a file's index, ended by its release.
int32_t BuildIndex(const std::string& path, bool keep) {
  shell::CurrentFileName = path;
  const int32_t lineCount = segments::IndexFile(path);
  if (!keep) segments::FreeSegmentIndex();
  return lineCount;
}

double TimeBuild(const std::string& path) {
  bench::Clock::time_point start = bench::Clock::now();
  BuildIndex(path, false);
  return bench::Seconds(start);
}

// Starts a new peak for VmHWM (Linux: writing 5 to clear_refs).
void ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// Peak resident memory of a build and page loads spread over the file.
long PeakOfBuildAndPages(const std::string& path, int32_t& lineCount, int& pages, double& pageSeconds) {
  ResetPeakMemory();
  lineCount = BuildIndex(path, true);
  int32_t last = segments::SegmentIndex.NodeCount;
  pages = 0;
  bench::Clock::time_point start = bench::Clock::now();
  for (int32_t segment = 0; segment <= last; segment += std::max(1, last / 2000)) {
    segments::ReadSegmentPage(segment);
    ++pages;
  }
  segments::ReadSegmentPage(last);
  ++pages;
  pageSeconds = bench::Seconds(start);
  long peak = bench::StatusKilobytes("VmHWM:");
  segments::FreeSegmentIndex();
  return peak;
}

// The build against `wc -l` on the same file, rounds alternating, medians.
void CompareWithWc(const char* what, const std::string& path, double goal) {
  std::vector<double> builds, counts;
  for (int round = 0; round < kRounds; ++round) {
    builds.push_back(TimeBuild(path));
    counts.push_back(bench::TimeProgram({"wc", "-l", path}));
  }
  double build = bench::Median(builds), wc = bench::Median(counts);
  char figure[128];
  std::snprintf(figure, sizeof figure, "%-34s build %6.1f ms, wc -l %6.1f ms, ratio", what, build * 1000,
                wc * 1000);
  bench::ReportAtMost(figure, build / wc, goal);
}

// The build on every core against the bare parallel read of the same file
// and against `wc -l`, rounds alternating, medians.
void CompareWithTheFloor(const std::string& path, int threads) {
  std::vector<double> builds, reads, counts;
  for (int round = 0; round < kRounds; ++round) {
    builds.push_back(TimeBuild(path));
    reads.push_back(bench::TimeParallelRead(path, threads));
    counts.push_back(bench::TimeProgram({"wc", "-l", path}));
  }
  const double build = bench::Median(builds), floor = bench::Median(reads), wc = bench::Median(counts);
  std::printf("  on %d cores: build %6.1f ms, parallel pread %6.1f ms; wc -l %6.1f ms: ratio %.2f\n", threads,
              build * 1000, floor * 1000, wc * 1000, build / wc);
  bench::ReportAtMost("the build against the parallel pread", build / floor, 1.5);
}

// On the processors of `set` (as `taskset`): the build against `wc -l`,
// and, in the same rounds, the single pass and the count on two threads
// forced, to see which path the build should take there.
// Every thread of the process (the pool's kept ones too) kept to `set`.
void KeepEveryThreadTo(const cpu_set_t& set) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const pid_t thread = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
    if (::sched_setaffinity(thread, sizeof set, &set) != 0) std::perror("sched_setaffinity");
  }
}

void CompareOnFewCores(const char* what, const cpu_set_t& set, const std::string& path) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ::sched_getaffinity(0, sizeof all, &all);
  KeepEveryThreadTo(set);
  std::vector<double> builds, singles, pairs, counts;
  for (int round = 0; round < kRounds; ++round) {
    segments::IndexTestSeams.buildThreads = 0;
    builds.push_back(TimeBuild(path));
    segments::IndexTestSeams.buildThreads = 1;
    singles.push_back(TimeBuild(path));
    segments::IndexTestSeams.buildThreads = 2;
    pairs.push_back(TimeBuild(path));
    counts.push_back(bench::TimeProgram({"wc", "-l", path}));
  }
  segments::IndexTestSeams.buildThreads = 0;
  KeepEveryThreadTo(all);
  const double build = bench::Median(builds), wc = bench::Median(counts);
  std::printf("  %s: build %6.1f ms (single pass %6.1f, two threads %6.1f), wc -l %6.1f ms\n", what,
              build * 1000, bench::Median(singles) * 1000, bench::Median(pairs) * 1000, wc * 1000);
  const std::string goal = std::string("the build against wc -l ") + what;
  bench::ReportAtMost(goal.c_str(), build / wc, 1.0);
}

// A file of `lines` empty CR LF lines, the shortest, made once next to the
// bench.
std::string ShortLinesFile(int64_t lines, const std::string& folder) {
  const std::string path = folder + "/short-lines-" + std::to_string(lines) + ".txt";
  std::error_code error;
  if (std::filesystem::file_size(path, error) == static_cast<uintmax_t>(2 * lines) && !error) return path;
  const std::string temporary = path + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) {
    std::perror(temporary.c_str());
    std::exit(1);
  }
  std::string block;
  for (int i = 0; i < 1 << 20; ++i) block += "\r\n";
  for (int64_t written = 0; written < lines; written += 1 << 20) {
    const int64_t now = std::min<int64_t>(lines - written, 1 << 20);
    std::fwrite(block.data(), 1, static_cast<size_t>(2 * now), out);
  }
  std::fclose(out);
  std::filesystem::rename(temporary, path);
  return path;
}

void PinTo(const cpu_set_t& set) {
  if (::sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

}  // namespace

// With an argument, a thread count (0: all), only the build of the words
// file on that many threads, 100 times (for a profiler).
int main(int argc, char** argv) {
  if (argc > 1) {
    return bench::RunInProcess([&] {
      const std::string path = bench::WordsFile(false);
      segments::IndexTestSeams.buildThreads = std::atoi(argv[1]);
      double total = 0;
      for (int i = 0; i < 100; ++i) total += TimeBuild(path);
      std::printf("%.2f ms a build\n", total * 1e3 / 100);
      return 0;
    });
  }
  return bench::RunInProcess([&] {
    std::string path = bench::WordsFile(false);
    std::string doublePath = CachedFile(4000000);
    const int processors = shell::UsableProcessors();
    std::printf("index build of %s (%ju bytes), %d processors usable, median of %d rounds:\n", path.c_str(),
                static_cast<uintmax_t>(std::filesystem::file_size(path)), processors, kRounds);
    TimeBuild(path);  // both runs start from a warm page cache
    bench::TimeProgram({"wc", "-l", path});
    auto counting = [&](int threads) {
      segments::IndexTestSeams.buildThreads = threads;
      const int cores = threads == 0 ? processors : threads;
      const std::string what = "counting on " + std::to_string(cores) + (cores == 1 ? " core:" : " cores:");
      CompareWithWc(what.c_str(), path, std::max(0.35, 1.1 / cores));
    };
    counting(1);
    if (processors > 4) counting(4);
    if (processors > 1) counting(0);
    segments::IndexTestSeams.buildThreads = 0;
    std::printf("the build against the floor, the bare parallel pread of the file in contiguous parts:\n");
    CompareWithTheFloor(path, processors);
    cpu_set_t all;
    CPU_ZERO(&all);
    ::sched_getaffinity(0, sizeof all, &all);
    cpu_set_t first;
    CPU_ZERO(&first);
    for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &first);
        break;
      }
    }
    PinTo(first);  // as `taskset -c` with one CPU, for both programs
    CompareWithWc("pinned to one core, both:", path, 1.05);
    PinTo(all);
    std::printf("on few cores (the bench and wc -l both kept to them):\n");
    CompareOnFewCores("on one core", first, path);
    cpu_set_t two = first;
    for (size_t cpu = 0, added = 0; cpu < CPU_SETSIZE && added == 0; ++cpu) {
      if (CPU_ISSET(cpu, &all) && !CPU_ISSET(cpu, &first)) {
        CPU_SET(cpu, &two);
        added = 1;
      }
    }
    if (CPU_COUNT(&two) == 2) CompareOnFewCores("on two cores", two, path);

    // The pool's buffers, one per worker and the caller's, stay mapped from
    // one job to the next (their pages given back at its end); they do not
    // grow with the file.
    const long countBuffers = static_cast<long>(processors + 1) * shell::kWorkerBufferBytes / 1024;
    std::printf("process before the memory runs: %ld KiB resident; the pool's buffers at most %ld KiB\n",
                bench::StatusKilobytes("VmRSS:"), countBuffers);
    for (const std::string& file : {path, doublePath}) {
      int32_t lineCount = 0;
      int pages = 0;
      double pageSeconds = 0;
      long peak = PeakOfBuildAndPages(file, lineCount, pages, pageSeconds);
      std::printf("%d lines: %d page loads, %.1f us per page\n", lineCount, pages, pageSeconds * 1e6 / pages);
      bench::ReportAtMost("peak memory of build and pages, KiB", static_cast<double>(peak),
                          static_cast<double>(8192 + countBuffers));
    }
    // Short lines: the nodes as stored are most of what a build may hold.
    const std::string folder = std::filesystem::path(argv[0]).parent_path().string();
    for (int64_t lines : {int64_t{100000000}, int64_t{300000000}}) {
      const std::string file = ShortLinesFile(lines, folder.empty() ? "." : folder);
      const long before = bench::StatusKilobytes("VmRSS:");
      ResetPeakMemory();
      BuildIndex(file, true);
      const long peak = bench::StatusKilobytes("VmHWM:");
      const double nodes =
          static_cast<double>(segments::SegmentIndex.Nodes.size() * sizeof(segments::SegmentNode));
      segments::FreeSegmentIndex();
      std::printf("%lld short lines: peak %ld KiB (%ld KiB before the build), the nodes %.0f KiB\n",
                  static_cast<long long>(lines), peak, before, nodes / 1024);
      const std::string what = "peak of the build, MB, " + std::to_string(lines / 1000000) + " M short lines";
      bench::ReportAtMost(what.c_str(), static_cast<double>(peak) / 1024.0, 1.25 * nodes / 1048576 + 8);
    }
    return 0;
  });
}
