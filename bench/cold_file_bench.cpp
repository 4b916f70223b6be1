// Benchmark of cold files: a 300 MB and a 1.5 GB file of text lines, each
// round evicted from the page cache first (posix_fadvise DONTNEED, checked
// with mincore), then the first screen (the build and the first page) and
// an absent search timed in this process against `cat` of the same evicted
// file, rounds alternating, medians. The files are made once next to the
// bench.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
#include "search/search_state.h"
#include "viewer/viewer_state.h"

namespace {

constexpr int kRounds = 3;

// Lines of words until the file holds `bytes`, made once.
std::string TextFile(const std::string& folder, int64_t bytes) {
  const std::string path = folder + "/cold-" + std::to_string(bytes / 1000000) + "mb.txt";
  std::error_code error;
  if (std::filesystem::file_size(path, error) >= static_cast<uintmax_t>(bytes) && !error) return path;
  const std::string temporary = path + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) {
    std::perror(temporary.c_str());
    std::exit(1);
  }
  char line[128];
  for (int64_t written = 0, n = 1; written < bytes; ++n) {
    const int length =
        std::snprintf(line, sizeof line, "%lld the quick brown fox jumps over the lazy dog %lld\r\n",
                      static_cast<long long>(n), static_cast<long long>(n % 9973));
    std::fwrite(line, 1, static_cast<size_t>(length), out);
    written += length;
  }
  std::fclose(out);
  std::filesystem::rename(temporary, path);
  return path;
}

// The share of the file's pages in the page cache.
double CachedShare(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  const size_t size = static_cast<size_t>(std::filesystem::file_size(path));
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
  ::close(descriptor);
  if (mapped == MAP_FAILED) return -1;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  ::mincore(mapped, size, resident.data());
  ::munmap(mapped, size);
  size_t count = 0;
  for (unsigned char bits : resident) count += bits & 1;
  return static_cast<double>(count) / static_cast<double>(resident.size());
}

void Evict(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  ::fdatasync(descriptor);
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
  ::close(descriptor);
  const double left = CachedShare(path);
  if (left > 0.01)
    std::printf("    (%.0f %% of %s still cached after the eviction)\n", left * 100, path.c_str());
}

double FirstScreen(const std::string& path) {
  shell::CurrentFileName = path;
  viewer::View = viewer::ViewerState{};
  const bench::Clock::time_point start = bench::Clock::now();
  viewer::View.LineCount = segments::IndexFile(path);
  segments::ReadSegmentPage(0);
  return bench::Seconds(start);
}

// An absent text from the first line, on an index built before the file
// was evicted.
double AbsentSearch() {
  viewer::ViewPosition& at = viewer::View.Position;
  at = viewer::ViewPosition{};
  segments::ReadSegmentPage(0);
  search::LastHitLine = 0;
  const bench::Clock::time_point start = bench::Clock::now();
  search::SearchFile(at.Segment, at.LineInSegment, at.TopLine, viewer::View.LineCount,
                     shell::ShortText("zzzzq"), 1, 1);
  return bench::Seconds(start);
}

// The read-ahead windows tried, in the same rounds: none (the program's
// default), a few MiB, and the window the pool may ask.
constexpr int64_t kWindows[] = {0, int64_t{4} << 20, shell::kReadAheadBytes};

void Measure(const std::string& path) {
  std::vector<double> screens[3], searches[3], cats;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t w = 0; w < 3; ++w) {
      shell::DosTestSeams.readAheadBytes = kWindows[w];
      Evict(path);
      screens[w].push_back(FirstScreen(path));
      Evict(path);
      searches[w].push_back(AbsentSearch());
      segments::FreeSegmentIndex();
    }
    Evict(path);
    cats.push_back(bench::TimeProgram({"cat", path}));
  }
  shell::DosTestSeams.readAheadBytes = shell::DosSeams{}.readAheadBytes;
  const double cat = bench::Median(cats);
  std::printf("%s, evicted, medians of %d: cat %.1f ms\n", path.c_str(), kRounds, cat * 1e3);
  for (size_t w = 0; w < 3; ++w) {
    std::printf("  read-ahead %lld MiB: first screen %.1f ms, absent search %.1f ms\n",
                static_cast<long long>(kWindows[w] >> 20), bench::Median(screens[w]) * 1e3,
                bench::Median(searches[w]) * 1e3);
  }
  // The program's own choice against the goal.
  bench::ReportAtMost("  the first screen against cat", bench::Median(screens[0]) / cat, 1.2);
  bench::ReportAtMost("  the absent search against cat", bench::Median(searches[0]) / cat, 1.2);
}

}  // namespace

int main(int, char** argv) {
  return bench::RunInProcess([&] {
    shell::UseKeyScript();
    shell::ResetScreen();
    screen::InitColourTable();
    std::string folder = std::filesystem::path(argv[0]).parent_path().string();
    if (folder.empty()) folder = ".";
    for (int64_t bytes : {int64_t{300000000}, int64_t{1500000000}}) Measure(TextFile(folder, bytes));
    return 0;
  });
}
