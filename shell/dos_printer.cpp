// The printer device "PRN": the system's print spooler `lp`, found on PATH and
// run without a shell in a process group of its own (the terminal's Ctrl-C is
// the program's break, not lp's), fed through its standard input; its own
// output is discarded so that it never reaches the screen. An end that comes
// while the program waits for lp stops the waiting and leaves lp to finish the
// job. In tests the lines go to a string instead.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "shell/console.h"
#include "shell/dos.h"
#include "shell/terminal/terminal.h"

namespace shell {

std::string* PrinterCapture = nullptr;

namespace {

pid_t spooler = -1;
int spoolerInput = -1;

// Without a process descriptor to wait on (an old kernel), the wait looks again this often.
constexpr int kSpoolerCheckMs = 50;

// Waits for the spooler and gives its status as waitpid reports it, or -1. A
// break or an ending signal meanwhile ends the program at once, lp left to
// finish on its own.
int AwaitSpooler() {
  if (spooler < 0) return -1;
  int exited = static_cast<int>(syscall(SYS_pidfd_open, spooler, 0));
  if (exited >= 0) fcntl(exited, F_SETFD, FD_CLOEXEC);
  int wake = WakeDescriptor();
  for (;;) {
    int status = 0;
    pid_t done = waitpid(spooler, &status, WNOHANG);
    if (done == spooler || (done < 0 && errno != EINTR)) {
      if (exited >= 0) close(exited);
      spooler = -1;
      return done < 0 ? -1 : status;
    }
    if (EndPending()) {
      if (exited >= 0) close(exited);
      spooler = -1;
      ActOnPendingEnd();
    }
    struct pollfd waitFor[2] = {{wake, POLLIN, 0}, {exited, POLLIN, 0}};
    poll(waitFor, 2, exited >= 0 ? -1 : kSpoolerCheckMs);
    DrainWakePipe();
  }
}

void CloseInput() {
  if (spoolerInput >= 0) close(spoolerInput);
  spoolerInput = -1;
}

[[noreturn]] void PrinterFault(const std::string& cause) {
  CloseInput();
  AwaitSpooler();
  RuntimeError(kErrorDeviceWriteFault, cause);
}

// The child: stdin from the pipe, stdout and stderr to /dev/null, the signal
// state of a fresh process, then lp itself.
[[noreturn]] void RunSpooler(int input, int reportError) {
  setpgid(0, 0);
  dup2(input, STDIN_FILENO);
  int nowhere = open("/dev/null", O_WRONLY);
  if (nowhere >= 0) {
    dup2(nowhere, STDOUT_FILENO);
    dup2(nowhere, STDERR_FILENO);
  }
  // Ignored signals stay ignored across exec.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  char name[] = "lp";
  char* arguments[] = {name, nullptr};
  execvp(name, arguments);
  int error = errno;
  ssize_t ignored = write(reportError, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

void PrinterOpen() {
  if (PrinterCapture != nullptr || spooler >= 0) return;
  int data[2];
  int report[2];
  if (pipe2(data, O_CLOEXEC) != 0)
    RuntimeError(kErrorDeviceWriteFault, std::string("lp: ") + std::strerror(errno));
  if (pipe2(report, O_CLOEXEC) != 0) {
    int error = errno;
    close(data[0]);
    close(data[1]);
    RuntimeError(kErrorDeviceWriteFault, std::string("lp: ") + std::strerror(error));
  }
  pid_t child = fork();
  if (child == 0) {
    close(data[1]);
    close(report[0]);
    RunSpooler(data[0], report[1]);
  }
  int forkError = errno;
  close(data[0]);
  close(report[1]);
  if (child < 0) {
    close(data[1]);
    close(report[0]);
    RuntimeError(kErrorDeviceWriteFault, std::string("cannot start lp: ") + std::strerror(forkError));
  }
  setpgid(child, child);  // also here, so that no Ctrl-C can reach it before its exec
  spooler = child;
  spoolerInput = data[1];
  // The report pipe closes on a successful exec; otherwise it carries errno.
  int execError = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof execError)) {
    PrinterFault(std::string("cannot start lp: ") + std::strerror(execError));
  }
}

void PrinterWriteLine(const ShortText& line) {
  if (PrinterCapture != nullptr) {
    *PrinterCapture += line.ToString() + "\r\n";
    return;
  }
  if (spooler < 0) PrinterOpen();
  std::string bytes = line.ToString() + "\r\n";
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(spoolerInput, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) PrinterFault(std::string("lp: ") + std::strerror(wrote < 0 ? errno : EIO));
    done += static_cast<size_t>(wrote);
  }
}

void PrinterClose() {
  if (PrinterCapture != nullptr || spooler < 0) return;
  CloseInput();
  int status = AwaitSpooler();
  if (status < 0) RuntimeError(kErrorDeviceWriteFault, "lp: lost track of the print job");
  if (WIFSIGNALED(status)) {
    RuntimeError(kErrorDeviceWriteFault,
                 std::string("lp was ended by signal ") + std::to_string(WTERMSIG(status)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    RuntimeError(kErrorDeviceWriteFault, "lp failed with exit code " + std::to_string(WEXITSTATUS(status)));
  }
}

}  // namespace shell
