// Benchmark of the first screen as the user waits for it: the program
// started on a pty (80 x 25) until its status line is drawn, for the words
// file and for a one-line file, in the same run; the difference is what the
// large file's build costs inside the program, printed against the build of
// the same file in this process.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/goal_report.h"
#include "bench/in_process.h"
#include "index/segment_index.h"
#include "platform/dos.h"
#include "platform/program_state.h"
#include "support/pty_harness.h"

namespace {

constexpr int kRounds = 7;

// From the start of the program to the end of its first status line; the
// program is then told to quit with Esc.
double TimeFirstScreen(const std::string& binary, const std::string& path) {
  ptyharness::PtyProcess viewer;
  bench::Clock::time_point start = bench::Clock::now();
  if (!ptyharness::StartInPty(viewer, {binary, path}, {"TERM=xterm-256color", "LC_ALL=C.UTF-8"})) {
    std::fprintf(stderr, "cannot start %s\n", binary.c_str());
    std::exit(1);
  }
  if (!ptyharness::ReadUntil(viewer, "F1=Help", 20000)) {
    std::fprintf(stderr, "no status line from %s on %s\n", binary.c_str(), path.c_str());
    std::exit(1);
  }
  const double took = bench::Seconds(start);
  ptyharness::SendBytes(viewer, "\x1b");
  ptyharness::WaitForExit(viewer);
  return took;
}

}  // namespace

int main() {
  if (!bench::PtyAvailable())
    return bench::Skip("first_screen_bench needs a pseudo-terminal, and none opens");
  return bench::RunInProcess([&] {
    const std::string words = bench::WordsFile(false);
    const std::string oneLine =
        bench::CachedFile("one-line.txt", 1, [](int, std::string& line) { line = "one"; });
    const std::string binary = bench::BuiltProgram("skimlore");
    // Every file and the program in the page cache before the first round.
    bench::TimeViewerBuild(words);
    TimeFirstScreen(binary, oneLine);
    std::vector<double> big, small, builds;
    for (int round = 0; round < kRounds; ++round) {
      big.push_back(TimeFirstScreen(binary, words));
      small.push_back(TimeFirstScreen(binary, oneLine));
      builds.push_back(bench::TimeViewerBuild(words));
    }
    const double bigScreen = bench::Median(big), smallScreen = bench::Median(small),
                 build = bench::Median(builds);
    const double difference = bigScreen - smallScreen;
    std::printf("first screen on a pty, %d processors usable, median of %d rounds:\n", bench::Processors(),
                kRounds);
    std::printf("  words file %6.1f ms, one-line file %6.1f ms: difference %6.1f ms\n", bigScreen * 1000,
                smallScreen * 1000, difference * 1000);
    std::printf("  the build in this process %6.1f ms\n", build * 1000);
    bench::ReportAtMost("difference / build in this process", difference / build, 1.50);
    return 0;
  });
}
