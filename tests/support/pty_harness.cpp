// The pty driver: forkpty, non-blocking reads with timeouts, the program's
// wait read from /proc and the pty's input queue, and a kill for a process
// that outlives its test.
#include "pty_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/terminal/key_decoder.h"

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
  process.endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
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
bool ApplyLimits(const StartLimits& limits, const std::vector<int>& pendingSignals) {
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
  sigset_t pending;
  sigemptyset(&pending);
  for (int signalNumber : pendingSignals) sigaddset(&pending, signalNumber);
  if (::sigprocmask(SIG_BLOCK, &pending, nullptr) != 0) return false;
  for (int signalNumber : pendingSignals) ::raise(signalNumber);
  return true;
}

bool Start(PtyProcess& process, const std::vector<std::string>& arguments,
           const std::vector<std::string>& environment, int columns, int rows, const StartLimits* limits,
           const std::vector<int>& pendingSignals) {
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
    if (limits != nullptr && !ApplyLimits(*limits, pendingSignals)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  process.pid = child;
  return true;
}

}  // namespace

bool StartFunctionInPty(PtyProcess& process, const std::function<int()>& body,
                        const std::vector<std::string>& environment) {
  struct winsize size {};
  size.ws_col = 80;
  size.ws_row = 25;
  pid_t child = forkpty(&process.master, nullptr, nullptr, &size);
  if (child < 0) return false;
  if (child == 0) {
    for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
    _exit(body());
  }
  process.pid = child;
  return true;
}

bool StartInPty(PtyProcess& process, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, int columns, int rows) {
  return Start(process, arguments, environment, columns, rows, nullptr, {});
}

bool StartInPtyUnder(PtyProcess& process, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const StartLimits& limits,
                     const std::vector<int>& pendingSignals) {
  return Start(process, arguments, environment, 80, 25, &limits, pendingSignals);
}

void SendBytes(PtyProcess& process, const std::string& bytes) {
  // A long send fills the pty while the program draws what it read: its
  // output is read meanwhile, or both would wait for the other.
  const int flags = fcntl(process.master, F_GETFL);
  fcntl(process.master, F_SETFL, flags | O_NONBLOCK);
  const long deadline = NowMs() + 60000;
  size_t done = 0;
  while (done < bytes.size() && NowMs() < deadline) {
    ssize_t wrote = write(process.master, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno != EAGAIN && errno != EINTR) break;
    struct pollfd ready {
      process.master, POLLIN | POLLOUT, 0
    };
    poll(&ready, 1, 10);
    while (!ReadSome(process, 0).empty()) {
    }
  }
  fcntl(process.master, F_SETFL, flags);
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

namespace {

bool Ended(const PtyProcess& process) {
  if (process.pid < 0) return true;
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == process.pid;
}

std::string ProcFile(const PtyProcess& process, const std::string& name) {
  const std::string pid = std::to_string(process.pid);
  return "/proc/" + pid + "/task/" + pid + "/" + name;
}

// How often the program's main thread has gone to sleep; -1 if unknown.
long Sleeps(const PtyProcess& process) {
  std::ifstream status(ProcFile(process, "status"));
  const std::string field = "voluntary_ctxt_switches:";
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size(), field) == 0)
      return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return -1;
}

// Whether the main thread sleeps in a poll (the program has no other way to
// sleep for what comes from outside); `forever` when the poll has no timeout.
// A thread that runs, or is woken and not yet run, reads as "running".
bool AsleepInPoll(const PtyProcess& process, bool& forever) {
  std::ifstream file(ProcFile(process, "syscall"));
  long number = -1;
  std::string descriptors;
  std::string count;
  std::string timeout;
  if (!(file >> number >> descriptors >> count >> timeout)) return false;
  const unsigned long long argument = std::strtoull(timeout.c_str(), nullptr, 16);
#ifdef SYS_poll
  if (number == SYS_poll) {
    forever = static_cast<int>(static_cast<unsigned int>(argument)) < 0;
    return true;
  }
#endif
  if (number == SYS_ppoll) {
    forever = argument == 0;  // no timespec
    return true;
  }
  return false;
}

// Whether the program has read every byte sent to it: nothing is left in its
// end of the pty (the poll first moves on what the pty still holds for it).
bool InputTaken(const PtyProcess& process) {
  char name[128];
  if (ptsname_r(process.master, name, sizeof name) != 0) return false;
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return false;
  struct pollfd ready {
    slave, POLLIN, 0
  };
  int queued = -1;
  bool taken = poll(&ready, 1, 0) >= 0 && (ready.revents & POLLIN) == 0 &&
               ioctl(slave, FIONREAD, &queued) == 0 && queued == 0;
  close(slave);
  return taken;
}

// Reads what is there now, to the end: the poll moves on what the pty still
// holds, so once the program sleeps, this is all it sent.
void ReadAllThere(PtyProcess& process) {
  while (!ReadSome(process, 0).empty()) {
  }
}

}  // namespace

bool ReadUntilHolds(PtyProcess& process, const std::function<bool()>& done, int timeoutMs) {
  long deadline = NowMs() + timeoutMs;
  while (!done()) {
    if (NowMs() >= deadline) return false;
    ReadSome(process, 20);
  }
  return true;
}

bool ReadUntil(PtyProcess& process, const std::string& text, int timeoutMs, size_t from) {
  return ReadUntilHolds(
      process, [&process, &text, from] { return process.output.find(text, from) != std::string::npos; },
      timeoutMs);
}

bool ReadUntilWaiting(PtyProcess& process, int timeoutMs) {
  const long deadline = NowMs() + timeoutMs;
  auto readOn = [&process, deadline] {
    if (Ended(process) || NowMs() >= deadline) return false;
    ReadSome(process, 2);
    return true;
  };
  while (!InputTaken(process)) {
    if (!readOn()) return false;
  }
  // The program keeps its Esc wait on this same clock, from when it read the
  // last byte: by then at the latest it has run out.
  const long escapeOver = NowMs() + shell::kEscapeWaitMs + 1;
  long sleepsThen = -1;
  for (;;) {
    // Read before the poll is: a sleep seen is this one or a later one.
    const long sleeps = Sleeps(process);
    bool forever = false;
    if (AsleepInPoll(process, forever)) {
      // With no timeout, nothing is left to decode. A timeout may be the Esc
      // wait's: a poll begun after the thread woke and slept again once the
      // wait was over (and looked for keys meanwhile) is past it.
      if (forever || (sleepsThen >= 0 && sleeps >= sleepsThen + 2)) break;
    }
    if (sleepsThen < 0 && NowMs() >= escapeOver) sleepsThen = Sleeps(process);
    if (!readOn()) return false;
  }
  ReadAllThere(process);
  return true;
}

bool ReadThroughWakeups(PtyProcess& process, long times, int timeoutMs) {
  const long deadline = NowMs() + timeoutMs;
  const long start = Sleeps(process);
  if (start < 0) return false;
  while (Sleeps(process) < start + times) {
    if (Ended(process) || NowMs() >= deadline) return false;
    ReadSome(process, 2);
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
  ReadAllThere(process);
  return process.exitCode;
}

}  // namespace ptyharness
