// Standard input viewed as it arrives, on a pty: `cat words-file | skimlore -`
// with End pressed until the file's last line is on the screen, against
// `cat words-file > spool` in the same run; and a producer that writes 200
// lines and then sleeps, whose 200th line must be on the screen within a
// second (a guard against a view that waits for the input's end).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_files.h"
#include "goal_report.h"
#include "support/pty_harness.h"
#include "support/shadow_terminal.h"

namespace {

constexpr int kRounds = 3;
// The spool goes to the bench's own folder, as the reference's copy does:
// TMPDIR is exported, as an assignment before a pipeline reaches only its
// first command.
const std::vector<std::string> kTerminal = {"TERM=xterm-256color", "LC_ALL=C.UTF-8"};

// From the start of `shell` (which runs the program on the pty) until
// `awaited` is on the screen (as a terminal shows what it was sent), looked
// for every 5 ms, End pressed every 20 ms meanwhile.
double TimeUntilShown(const std::string& shell, const std::string& awaited) {
  ptyharness::PtyProcess viewer;
  shadowterminal::ShadowTerminal screen;
  shadowterminal::OpenEmulator(screen, 80, 25);
  bench::Clock::time_point start = bench::Clock::now();
  if (!ptyharness::StartInPty(viewer, {"/bin/sh", "-c", shell}, kTerminal)) {
    std::fprintf(stderr, "cannot start %s\n", shell.c_str());
    std::exit(1);
  }
  size_t fed = 0;
  bench::Clock::time_point lastEnd = start;
  for (;;) {
    ptyharness::ReadUntil(viewer, "\x01", 5, viewer.output.size());  // reads for 5 ms
    shadowterminal::Feed(screen, viewer.output.substr(fed));
    fed = viewer.output.size();
    if (shadowterminal::EmulatorText(screen).find(awaited) != std::string::npos) break;
    if (bench::Seconds(start) > 60) {
      std::fprintf(stderr, "%s never showed %s\n", shell.c_str(), awaited.c_str());
      std::exit(1);
    }
    if (viewer.output.find("F1=Help") != std::string::npos && bench::Seconds(lastEnd) > 0.02) {
      ptyharness::SendBytes(viewer, "\033[F");
      lastEnd = bench::Clock::now();
    }
  }
  const double took = bench::Seconds(start);
  ptyharness::SendBytes(viewer, "\033");
  ptyharness::WaitForExit(viewer);
  return took;
}

}  // namespace

int main() {
  const std::string binary = bench::BuiltProgram("skimlore");
  const std::string data = bench::BuiltProgram("bench-data");
  ::mkdir(data.c_str(), 0755);
  const std::string words = bench::WordsFile(false);
  const std::string spool = data + "/spool";
  // The status line once the last line is at the top.
  const std::string last = std::to_string(bench::kBigFileLines) + ",1";
  bench::TimeProgram({"cat", words});  // the file in the page cache
  std::vector<double> views, copies;
  for (int round = 0; round < kRounds; ++round) {
    copies.push_back(bench::TimeProgram({"/bin/sh", "-c", "cat \"$0\" > \"$1\"", words, spool}));
    ::unlink(spool.c_str());
    views.push_back(
        TimeUntilShown("export TMPDIR='" + data + "'; cat '" + words + "' | exec '" + binary + "' -", last));
  }
  const double view = bench::Median(views), copy = bench::Median(copies);
  std::printf("standard input on a pty, median of %d rounds:\n", kRounds);
  std::printf("  cat words | skimlore - then End: %.3f s; cat words > spool: %.3f s\n", view, copy);
  bench::ReportAtMost("last line on screen / copy to a spool", view / copy, 1.5);

  const std::string producer =
      "export TMPDIR='" + data +
      "'; sh -c 'i=1; while [ $i -le 200 ]; do printf \"Line %d\\r\\n\" $i; i=$((i+1)); done; " +
      "sleep 30' | exec '" + binary + "' -";
  const double shown = TimeUntilShown(producer, "Line 200");
  bench::ReportAtMost("200 lines then a pause: line 200 on screen (s)", shown, 1.0);
  return 0;
}
