// A pseudo-terminal driver for tests that need the very bytes the program
// sends to its terminal: the program runs in a new session on a pty of a
// chosen size, the test writes keys to it and reads what it draws.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace ptyharness {

struct PtyProcess {
  pid_t pid = -1;
  int master = -1;
  std::string output;  // everything read so far
  int exitCode = -1;   // once ended: the code, or 128 + the signal
  int endSignal = 0;   // the signal that ended it, 0 when it exited

  PtyProcess() = default;
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;
  ~PtyProcess();  // kills a process still running
};

// Runs `arguments` (the program first) on a new pty of columns x rows, with
// `environment` entries ("NAME=value") added to the test's own.
bool StartInPty(PtyProcess& process, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, int columns = 80, int rows = 25);
// What the program starts under: resource limits set in the child before
// the program starts, and a user to run as (-1: the test's own). The child
// keeps no descriptor of the test's, so a limit of open files counts the
// program's own.
struct StartLimits {
  struct Limit {
    int resource;  // RLIMIT_...
    unsigned long soft;
    unsigned long hard;
  };
  std::vector<Limit> limits;
  int user = -1;
};
// `pendingSignals` are blocked and sent in the child before the program
// starts: they wait, blocked, for the program.
bool StartInPtyUnder(PtyProcess& process, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const StartLimits& limits,
                     const std::vector<int>& pendingSignals = {});
// Runs `body` in a child of the test on a new 80 x 25 pty, the child's
// controlling terminal, with `environment` entries added; the child ends
// with what `body` gives.
bool StartFunctionInPty(PtyProcess& process, const std::function<int()>& body,
                        const std::vector<std::string>& environment);
// Writes `bytes` to the program, reading what it draws meanwhile.
void SendBytes(PtyProcess& process, const std::string& bytes);
// Changes the pty's window size; the program gets SIGWINCH.
void ResizePty(PtyProcess& process, int columns, int rows);
// A figure of the process's /proc status in kB ("VmRSS", "VmHWM"), -1 if none.
long StatusKb(const PtyProcess& process, const std::string& field);
// Reads until the output so far (from byte `from` on) holds `text`; false
// after `timeoutMs`.
bool ReadUntil(PtyProcess& process, const std::string& text, int timeoutMs = 5000, size_t from = 0);
// Reads until `done` holds, asked again after each read; false after
// `timeoutMs`.
bool ReadUntilHolds(PtyProcess& process, const std::function<bool()>& done, int timeoutMs = 5000);
// Reads until the program waits: it has read every byte sent to it, its Esc
// wait for them has run out, it has answered them and sleeps in a wait of its
// own (for a key, or for lp), everything it sent read. Its main thread's
// system call is read from /proc, which needs the right to trace it (the
// same user, or CAP_SYS_PTRACE). False after `timeoutMs` or at its end.
bool ReadUntilWaiting(PtyProcess& process, int timeoutMs = 5000);
// Reads while the program's main thread sleeps and wakes `times` times (an
// idle viewer wakes every refresh interval to look for keys); false after
// `timeoutMs` or at its end.
bool ReadThroughWakeups(PtyProcess& process, long times, int timeoutMs = 5000);
// Waits for the end (reading all output meanwhile); gives the exit code, or
// -1 when it did not end in time (the process is then killed).
int WaitForExit(PtyProcess& process, int timeoutMs = 5000);

}  // namespace ptyharness
