// The whole program searching a 2,000,000-line file in a terminal (tmux,
// 80 x 25: S, "zzzzq", Enter, until "Search String Not Found"), against the
// same walk in-process and against `less` on the same file (/zzzzq Enter
// until "Pattern not found"), in the same run. The pane is polled, so each
// figure carries a few milliseconds of polling.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_files.h"
#include "bench/goal_report.h"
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
// The tests' tmux driver, compiled into this benchmark.
#include "support/tmux_harness.cpp"

namespace {

constexpr int kRuns = 3;  // the best of these is reported
const char* const kAbsent = "zzzzq";

double InProcessWalk(const std::string& path) {
  shell::UseKeyScript();
  shell::ResetScreen();
  screen::InitColourTable();
  shell::CurrentFileName = path;
  viewer::View = viewer::ViewerState{};
  viewer::View.LineCount = segments::IndexFile(path);
  double best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    viewer::View.Position = viewer::ViewPosition{};
    segments::ReadSegmentPage(0);
    search::LastHitLine = 0;
    viewer::ViewPosition& at = viewer::View.Position;
    bench::Clock::time_point start = bench::Clock::now();
    search::SearchFile(at.Segment, at.LineInSegment, at.TopLine, viewer::View.LineCount,
                       shell::ShortText(kAbsent), 0, 1);
    best = std::min(best, bench::Seconds(start));
  }
  segments::FreeSegmentIndex();
  return best;
}

bool Holds(const std::string& pane, const char* text) { return pane.find(text) != std::string::npos; }

// Polls the pane until it holds `text`; gives the seconds since `start`, or
// -1 after `timeoutSeconds`.
double WaitFor(tmuxharness::TmuxSession& session, const char* text, bench::Clock::time_point start,
               double timeoutSeconds) {
  for (;;) {
    if (Holds(tmuxharness::CapturePane(session), text)) return bench::Seconds(start);
    if (bench::Seconds(start) > timeoutSeconds) return -1;
    ::usleep(1000);
  }
}

// One search in a fresh pane running `command`: `ready` shows that the file
// is on screen, `keys` are typed (the last key, Enter, starts the clock),
// and `done` ends it.
double TimeInPane(const std::string& command, const char* ready, const std::string& keys, const char* done) {
  tmuxharness::TmuxSession session;
  if (!tmuxharness::StartSession(session, 80, 25)) return -1;
  tmuxharness::RunInPane(session, command);
  if (WaitFor(session, ready, bench::Clock::now(), 60) < 0) return -1;
  for (char key : keys) tmuxharness::SendKey(session, std::string(1, key), true);
  ::usleep(200000);  // the prompt has taken the text
  bench::Clock::time_point start = bench::Clock::now();
  tmuxharness::SendKey(session, "Enter");
  return WaitFor(session, done, start, 300);
}

std::string ProgramPath() {
  char self[4096];
  ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "skimlore";
  std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + "skimlore";
}

}  // namespace

int main() {
  if (!tmuxharness::TmuxAvailable()) {
    return bench::Skip("search_tmux_bench needs tmux, which is not installed");
  }
  std::string endRows;
  shell::DosTestSeams.finalRowsCapture = &endRows;
  const std::string path = bench::WordsFile(false);
  try {
    const double walk = InProcessWalk(path);
    double whole = 1e9;
    for (int run = 0; run < kRuns; ++run) {
      double took = TimeInPane("exec '" + ProgramPath() + "' '" + path + "'", "Disp",
                               std::string("S") + kAbsent, "Search String Not Found");
      if (took < 0) {
        std::fprintf(stderr, "the program's search did not finish in the pane\n");
        return 1;
      }
      whole = std::min(whole, took);
    }
    const double less =
        TimeInPane("exec less '" + path + "'", "alpha", std::string("/") + kAbsent, "Pattern not found");
    std::printf("search of %s in tmux 80 x 25, \"%s\" absent, case ignored (best of %d):\n", path.c_str(),
                kAbsent, kRuns);
    std::printf("  whole program %.1f ms, in-process walk %.1f ms (the pane is polled every few ms)\n",
                whole * 1e3, walk * 1e3);
    bench::ReportAtMost("whole program / in-process walk", whole / walk, 1.15);
    if (less > 0) {
      std::printf("  less %.1f ms\n", less * 1e3);
      bench::ReportAtMost("whole program / less", whole / less, 0.01);
    } else {
      std::printf("  less did not report the pattern missing in time\n");
    }
  } catch (const shell::ProgramEnded& ended) {
    std::fprintf(stderr, "the program ended with code %d:\n%s\n", ended.exitCode, endRows.c_str());
    return 1;
  }
  return 0;
}
