// The signals: SIGINT as Ctrl-Break, SIGTERM and SIGHUP as an end, SIGTSTP and
// SIGCONT with the terminal given back while stopped, SIGWINCH as a resize,
// SIGPIPE ignored, and the crash signals with the terminal restored first.
// Handlers only raise flags and wake the key wait; the program acts on them at
// its next write or key read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "shell/console.h"
#include "shell/terminal.h"
#include "shell/terminal_control.h"

namespace shell {

volatile std::sig_atomic_t ResizePending = 0;
volatile std::sig_atomic_t ResumePending = 0;

namespace {

int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t endRequested = 0;
bool installed = false;

void Install(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

void OnInterrupt(int) {
  int saved = errno;
  RaiseBreak();
  WakeTerminalWait();
  errno = saved;
}

void OnEnd(int signalNumber) {
  int saved = errno;
  if (endRequested != 0) {
    // Asked twice: the program did not reach a safe point, so end here.
    LeaveTerminalFromSignal();
    _exit(128 + signalNumber);
  }
  endRequested = 1;
  RaiseSignalEnd(signalNumber);
  WakeTerminalWait();
  errno = saved;
}

void OnStop(int);

void OnStop(int) {
  int saved = errno;
  LeaveTerminalFromSignal();
  Install(SIGTSTP, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  Install(SIGTSTP, OnStop, SA_RESTART);
  ReenterTerminalModesFromSignal();
  ResumePending = 1;
  WakeTerminalWait();
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  ResumePending = 1;
  WakeTerminalWait();
  errno = saved;
}

void OnResize(int) {
  int saved = errno;
  ResizePending = 1;
  WakeTerminalWait();
  errno = saved;
}

void OnCrash(int signalNumber) {
  LeaveTerminalFromSignal();
  raise(signalNumber);  // the handler was reset: the default action follows
}

}  // namespace

int WakeDescriptor() {
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
  return wakePipe[0];
}

void WakeTerminalWait() {
  if (wakePipe[1] < 0) return;
  char byte = 1;
  ssize_t ignored = write(wakePipe[1], &byte, 1);  // a full pipe wakes anyway
  (void)ignored;
}

void DrainWakePipe() {
  if (wakePipe[0] < 0) return;
  char buffer[64];
  while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

void InstallSignalHandlers() {
  if (installed) return;
  installed = true;
  WakeDescriptor();
  Install(SIGINT, OnInterrupt, SA_RESTART);
  Install(SIGTERM, OnEnd, SA_RESTART);
  Install(SIGHUP, OnEnd, SA_RESTART);
  Install(SIGTSTP, OnStop, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
  Install(SIGWINCH, OnResize, SA_RESTART);
  Install(SIGPIPE, SIG_IGN, 0);
  Install(SIGQUIT, OnCrash, SA_RESETHAND);
  Install(SIGABRT, OnCrash, SA_RESETHAND);
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizers report these themselves; their report matters more there.
  Install(SIGSEGV, OnCrash, SA_RESETHAND);
  Install(SIGBUS, OnCrash, SA_RESETHAND);
  Install(SIGFPE, OnCrash, SA_RESETHAND);
  Install(SIGILL, OnCrash, SA_RESETHAND);
#endif
}

}  // namespace shell
