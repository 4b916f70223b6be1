// Benchmark of the segment index and the page loader on large CR LF files:
// the build's time against `wc -l` on the same file (rounds run alternately,
// ratio of the medians), and the peak memory of a build and page loads,
// which must stay small and not grow with the file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "index/page_loader.h"
#include "index/segment_index.h"
#include "screen/colour_writer.h"
#include "shell/console.h"
#include "shell/dos.h"
#include "shell/startup.h"

extern char** environ;

namespace {

constexpr int kRounds = 7;
const char* const kDataDirectory = "/tmp/skimlore-bench";

// A CR LF file of `lines` lines of 12 to 118 bytes (65 on average),
// written once and kept for later runs.
std::string CachedFile(int lines) {
  std::filesystem::create_directories(kDataDirectory);
  std::string path = std::string(kDataDirectory) + "/crlf-" + std::to_string(lines) + ".txt";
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

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The viewer's build of a file's index, ended by its release.
int32_t BuildIndex(const std::string& path, bool keep) {
  shell::CurrentFileName = path;
  const int32_t lineCount = segments::IndexFile(path);
  if (!keep) segments::FreeSegmentIndex();
  return lineCount;
}

double TimeBuild(const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  BuildIndex(path, false);
  return Seconds(start);
}

double TimeWc(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string name = "wc", option = "-l";
  char* argv[] = {name.data(), option.data(), const_cast<char*>(path.c_str()), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, "wc", &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start wc\n");
    std::exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  double elapsed = Seconds(start);
  posix_spawn_file_actions_destroy(&actions);
  return elapsed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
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
  auto start = std::chrono::steady_clock::now();
  for (int32_t segment = 0; segment <= last; segment += std::max(1, last / 2000)) {
    segments::ReadSegmentPage(segment);
    ++pages;
  }
  segments::ReadSegmentPage(last);
  ++pages;
  pageSeconds = Seconds(start);
  long peak = StatusKilobytes("VmHWM:");
  segments::FreeSegmentIndex();
  return peak;
}

}  // namespace

int main() {
  shell::Mode = shell::ConsoleMode::Script;
  shell::ResetScreen();
  screen::InitColourTable();
  std::string endRows;
  shell::FinalRowsCapture = &endRows;
  try {
    std::string path = CachedFile(2000000);
    std::string doublePath = CachedFile(4000000);
    std::printf("file: %s, %ju bytes\n", path.c_str(),
                static_cast<uintmax_t>(std::filesystem::file_size(path)));

    TimeBuild(path);  // both runs start from a warm page cache
    TimeWc(path);
    std::vector<double> builds, counts;
    for (int round = 0; round < kRounds; ++round) {
      builds.push_back(TimeBuild(path));
      counts.push_back(TimeWc(path));
    }
    double build = Median(builds), wc = Median(counts);
    std::printf("index build: median %.1f ms of %d rounds\n", build * 1000, kRounds);
    std::printf("wc -l:       median %.1f ms of %d rounds\n", wc * 1000, kRounds);
    std::printf("ratio build / wc -l: %.2f (target <= 1.0)\n", build / wc);

    std::printf("process before the memory runs: %ld KiB resident\n", StatusKilobytes("VmRSS:"));
    for (const std::string& file : {path, doublePath}) {
      int32_t lineCount = 0;
      int pages = 0;
      double pageSeconds = 0;
      long peak = PeakOfBuildAndPages(file, lineCount, pages, pageSeconds);
      std::printf(
          "%d lines: peak memory of build and %d page loads: %ld KiB (limit 8192 KiB); %.1f us per page\n",
          lineCount, pages, peak, pageSeconds * 1e6 / pages);
    }
  } catch (const shell::ProgramEnded& ended) {
    std::fprintf(stderr, "the program ended with code %d:\n%s\n", ended.exitCode, endRows.c_str());
    return 1;
  }
  return 0;
}
