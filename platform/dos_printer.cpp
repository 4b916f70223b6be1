// The printer device "PRN": the system's print spooler `lp`, found on PATH and
// run without a shell in a session of its own, fed through its standard
// input; its own output is discarded so that it never reaches the screen.
// Without a controlling terminal, lp can neither be stopped by the terminal
// nor read a password from it, and the terminal's Ctrl-C is the program's
// break, not lp's. An lp that stops anyway is ended: nothing would go on. An
// end that comes while the program waits for lp stops the waiting and leaves
// lp to finish the job. In tests the lines go to a string instead.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/terminal/terminal.h"

extern char** environ;

namespace shell {

namespace {

pid_t spooler = -1;
int spoolerInput = -1;

// A process descriptor wakes the wait when lp exits, but nothing wakes it
// when lp stops (nor anything at all on an old kernel without one), so the
// wait looks again this often.
constexpr int kSpoolerCheckMs = 50;

// Ends a stopped spooler, which would never go on, and reaps it.
void EndStoppedSpooler() {
  kill(spooler, SIGKILL);
  while (waitpid(spooler, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Waits for the spooler and gives its status as waitpid reports it (a stop
// included, once the stopped lp is ended), or -1. A break or an ending signal
// meanwhile ends the program at once, lp left to finish on its own.
int AwaitSpooler() {
  if (spooler < 0) return -1;
  int exited = static_cast<int>(syscall(SYS_pidfd_open, spooler, 0));
  if (exited >= 0) fcntl(exited, F_SETFD, FD_CLOEXEC);
  int wake = WakeDescriptor();
  for (;;) {
    int status = 0;
    pid_t done = waitpid(spooler, &status, WNOHANG | WUNTRACED);
    if (done == spooler || (done < 0 && errno != EINTR)) {
      if (done == spooler && WIFSTOPPED(status)) EndStoppedSpooler();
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
    poll(waitFor, 2, kSpoolerCheckMs);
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

// Starts lp: its standard input from `input`, its output and errors to
// /dev/null, in a new session (no controlling terminal, so the terminal can
// neither stop it nor send it the break) with the signal state of a fresh
// process. Gives 0 or why lp could not start, its exec's error included.
int SpawnSpooler(int input, pid_t& child) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int error = posix_spawn_file_actions_init(&actions);
  if (error != 0) return error;
  error = posix_spawnattr_init(&attributes);
  if (error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return error;
  }
  // Ignored signals stay ignored across exec: the program's own go back to
  // their defaults, and the child starts with nothing blocked.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigset_t none;
  sigemptyset(&none);
  const auto flags = static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (error == 0) error = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (error == 0) error = posix_spawnattr_setflags(&attributes, flags);
  if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
  char name[] = "lp";
  char* arguments[] = {name, nullptr};
  if (error == 0) error = posix_spawnp(&child, name, &actions, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

}  // namespace

void PrinterOpen() {
  if (DosTestSeams.printerCapture != nullptr || spooler >= 0) return;
  int data[2];
  if (pipe2(data, O_CLOEXEC) != 0)
    RuntimeError(kErrorDeviceWriteFault, std::string("lp: ") + std::strerror(errno));
  pid_t child = -1;
  const int error = SpawnSpooler(data[0], child);
  close(data[0]);
  if (error != 0) {
    close(data[1]);
    RuntimeError(kErrorDeviceWriteFault, std::string("cannot start lp: ") + std::strerror(error));
  }
  spooler = child;
  spoolerInput = data[1];
}

void PrinterWriteLine(const ShortText& line) {
  if (DosTestSeams.printerCapture != nullptr) {
    *DosTestSeams.printerCapture += line.ToString() + "\r\n";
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
  if (DosTestSeams.printerCapture != nullptr || spooler < 0) return;
  CloseInput();
  int status = AwaitSpooler();
  if (status < 0) RuntimeError(kErrorDeviceWriteFault, "lp: lost track of the print job");
  if (WIFSTOPPED(status)) RuntimeError(kErrorDeviceWriteFault, "lp stopped");
  if (WIFSIGNALED(status)) {
    RuntimeError(kErrorDeviceWriteFault,
                 std::string("lp was ended by signal ") + std::to_string(WTERMSIG(status)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    RuntimeError(kErrorDeviceWriteFault, "lp failed with exit code " + std::to_string(WEXITSTATUS(status)));
  }
}

}  // namespace shell
