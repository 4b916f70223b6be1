// The terminal side, measured on a pty: the CPU time the viewer uses while
// it waits 3 seconds for a key (should be near nothing), and the bytes sent
// for a one-row scroll against those for a redraw of the whole text area,
// also against another build of the program when one is named.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_files.h"

namespace {

struct Viewer {
  pid_t pid = -1;
  int master = -1;
  std::string output;
};

long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads until `quietMs` pass without output; gives the bytes that came.
std::string Drain(Viewer& viewer, int quietMs) {
  std::string came;
  for (;;) {
    struct pollfd ready {
      viewer.master, POLLIN, 0
    };
    if (poll(&ready, 1, quietMs) <= 0) return came;
    char buffer[65536];
    ssize_t got = read(viewer.master, buffer, sizeof buffer);
    if (got <= 0) return came;
    came.append(buffer, static_cast<size_t>(got));
  }
}

// The CPU time of the process in ms, to the nanosecond where the kernel
// keeps scheduler statistics, else in clock ticks.
double CpuMs(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  long long runNs = -1;
  if (schedstat >> runNs && runNs >= 0) return static_cast<double>(runNs) / 1e6;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Lines that share no text, so a redrawn row cannot be sent as a few
// changed characters.
std::string DistinctLines(int count) {
  std::string text;
  unsigned seed = 12345;
  for (int line = 1; line <= count; ++line) {
    std::string row;
    for (int i = 0; i < 70; ++i) {
      seed = seed * 1103515245u + 12345u;
      row += static_cast<char>('a' + (seed >> 16) % 26);
    }
    text += row + "\r\n";
  }
  return text;
}

std::string BinaryPath() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "./skimlore";
  std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + "skimlore";
}

struct Figures {
  bool started = false;
  bool endedWell = false;
  double idleCpuMs = 0;
  long idleMs = 0;
  size_t idleBytes = 0;
  double scrollBytes = 0;  // Down inside a segment: a scroll, one row, the status line
  double redrawBytes = 0;  // PgDn: 23 new rows
};

Figures Measure(const std::string& binary, const std::string& file) {
  Figures figures;
  Viewer viewer;
  struct winsize size {};
  size.ws_col = 80;
  size.ws_row = 25;
  viewer.pid = forkpty(&viewer.master, nullptr, nullptr, &size);
  if (viewer.pid < 0) return figures;
  if (viewer.pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(binary.c_str(), binary.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string first = Drain(viewer, 500);
  if (first.find("\x1b[?1049h") == std::string::npos) {
    std::fprintf(stderr, "the viewer did not start: %s\n", binary.c_str());
    kill(viewer.pid, SIGKILL);
    waitpid(viewer.pid, nullptr, 0);
    close(viewer.master);
    return figures;
  }
  figures.started = true;

  // Idle: 3 seconds of waiting for a key.
  double cpuBefore = CpuMs(viewer.pid);
  long start = NowMs();
  figures.idleBytes = Drain(viewer, 3000).size();
  figures.idleMs = NowMs() - start;
  figures.idleCpuMs = CpuMs(viewer.pid) - cpuBefore;

  // A one-row scroll (Down) against 23 new rows (PgDn), averaged over a few.
  size_t scrollBytes = 0;
  size_t redrawBytes = 0;
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    if (write(viewer.master, "\x1b[B", 3) != 3) break;
    scrollBytes += Drain(viewer, 150).size();
    if (write(viewer.master, "\x1b[6~", 4) != 4) break;
    redrawBytes += Drain(viewer, 150).size();
  }
  if (write(viewer.master, "\x1b", 1) != 1) kill(viewer.pid, SIGTERM);
  Drain(viewer, 200);
  int status = 0;
  waitpid(viewer.pid, &status, 0);
  close(viewer.master);
  figures.scrollBytes = static_cast<double>(scrollBytes) / kRounds;
  figures.redrawBytes = static_cast<double>(redrawBytes) / kRounds;
  figures.endedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return figures;
}

}  // namespace

// With the path of another build of the program (an earlier one, say), its
// bytes for the same keys are measured in the same run and compared.
int main(int argc, char** argv) {
  if (!bench::PtyAvailable())
    return bench::Skip("terminal_idle_bench needs a pseudo-terminal, and none opens");
  char directory[] = "/tmp/skimlore-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) return 1;
  std::string file = std::string(directory) + "/distinct.txt";
  std::ofstream(file, std::ios::binary) << DistinctLines(400);

  Figures figures = Measure(BinaryPath(), file);
  Figures reference = argc > 1 ? Measure(argv[1], file) : Figures{};
  std::remove(file.c_str());
  rmdir(directory);
  if (!figures.started || (argc > 1 && !reference.started)) return 1;

  std::printf("idle wait: %.2f ms CPU in %ld ms (%.4f of one core), %zu bytes sent\n", figures.idleCpuMs,
              figures.idleMs, figures.idleCpuMs / static_cast<double>(figures.idleMs), figures.idleBytes);
  std::printf("one-row scroll: %.0f bytes; 23 redrawn rows: %.0f bytes; the scroll costs %.3f of a redraw\n",
              figures.scrollBytes, figures.redrawBytes,
              figures.redrawBytes > 0 ? figures.scrollBytes / figures.redrawBytes : 0.0);
  if (argc > 1) {
    std::printf("against %s: Down %.0f / %.0f bytes = %.3f; PgDn %.0f / %.0f bytes = %.3f\n", argv[1],
                figures.scrollBytes, reference.scrollBytes,
                reference.scrollBytes > 0 ? figures.scrollBytes / reference.scrollBytes : 0.0,
                figures.redrawBytes, reference.redrawBytes,
                reference.redrawBytes > 0 ? figures.redrawBytes / reference.redrawBytes : 0.0);
  }
  return figures.endedWell && (argc == 1 || reference.endedWell) ? 0 : 1;
}
