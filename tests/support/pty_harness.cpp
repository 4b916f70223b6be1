// The pty driver: forkpty, non-blocking reads with timeouts, and a kill for a
// process that outlives its test.
#include "pty_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace ptyharness {
namespace {

long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads what is there within `waitMs`; gives the bytes, "" when none came.
// A closed pty (the program ended) reads as nothing.
std::string ReadSome(PtyProcess& process, int waitMs) {
  struct pollfd ready {
    process.master, POLLIN, 0
  };
  if (poll(&ready, 1, waitMs) <= 0 || (ready.revents & POLLIN) == 0) return {};
  char buffer[65536];
  ssize_t got = read(process.master, buffer, sizeof buffer);
  if (got <= 0) return {};
  std::string bytes(buffer, static_cast<size_t>(got));
  process.output += bytes;
  return bytes;
}

bool Reap(PtyProcess& process, int options) {
  if (process.pid < 0) return true;
  int status = 0;
  pid_t done = waitpid(process.pid, &status, options);
  if (done != process.pid) return false;
  process.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  process.pid = -1;
  return true;
}

}  // namespace

PtyProcess::~PtyProcess() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    Reap(*this, 0);
  }
  if (master >= 0) close(master);
}

namespace {

// In the child, before the program starts: the user, then the limits.
bool ApplyLimits(const StartLimits& limits) {
  ::close_range(3, ~0U, 0);
  if (limits.user >= 0) {
    const auto id = static_cast<uid_t>(limits.user);
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) return false;
  }
  for (const StartLimits::Limit& limit : limits.limits) {
    struct rlimit value {
      limit.soft, limit.hard
    };
    if (::setrlimit(limit.resource, &value) != 0) return false;
  }
  return true;
}

bool Start(PtyProcess& process, const std::vector<std::string>& arguments,
           const std::vector<std::string>& environment, int columns, int rows, const StartLimits* limits) {
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = forkpty(&process.master, nullptr, nullptr, &size);
  if (child < 0) return false;
  if (child == 0) {
    for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
    if (limits != nullptr && !ApplyLimits(*limits)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  process.pid = child;
  return true;
}

}  // namespace

bool StartInPty(PtyProcess& process, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, int columns, int rows) {
  return Start(process, arguments, environment, columns, rows, nullptr);
}

bool StartInPtyUnder(PtyProcess& process, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const StartLimits& limits) {
  return Start(process, arguments, environment, 80, 25, &limits);
}

void SendBytes(PtyProcess& process, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(process.master, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

void ResizePty(PtyProcess& process, int columns, int rows) {
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(process.master, TIOCSWINSZ, &size);
}

long StatusKb(const PtyProcess& process, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(process.pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

std::string ReadUntilQuiet(PtyProcess& process, int quietMs, int timeoutMs) {
  std::string came;
  long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    std::string bytes = ReadSome(process, quietMs);
    if (bytes.empty()) break;
    came += bytes;
  }
  return came;
}

bool ReadUntil(PtyProcess& process, const std::string& text, int timeoutMs, size_t from) {
  long deadline = NowMs() + timeoutMs;
  while (process.output.find(text, from) == std::string::npos) {
    if (NowMs() >= deadline) return false;
    ReadSome(process, 20);
  }
  return true;
}

int WaitForExit(PtyProcess& process, int timeoutMs) {
  long deadline = NowMs() + timeoutMs;
  while (!Reap(process, WNOHANG)) {
    if (NowMs() >= deadline) {
      kill(process.pid, SIGKILL);
      Reap(process, 0);
      return -1;
    }
    ReadSome(process, 10);
  }
  ReadUntilQuiet(process, 20, 500);
  return process.exitCode;
}

}  // namespace ptyharness
