// The signals: SIGINT as Ctrl-Break, SIGTERM, SIGHUP and the other signals
// that would end the program silently as an end, SIGTSTP and SIGCONT with the
// terminal given back while stopped, SIGWINCH as a resize, SIGPIPE and SIGXFSZ
// ignored (a write fails instead), and the signals that dump core with the
// terminal restored first. Handlers only raise flags and wake the key wait;
// the program acts on them at its next write or key read. Each handler runs
// with every other signal the program handles blocked, so no end signal
// interrupts another's handler; only the faults stay open, as a fault in a
// handler must still give the terminal back.
#include "platform/terminal/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "platform/console.h"
#include "platform/terminal/clock.h"
#include "platform/terminal/session.h"
#include "platform/terminal/terminal.h"

namespace shell {

volatile std::sig_atomic_t ResizePending = 0;
volatile std::sig_atomic_t ResumePending = 0;
void (*WhileTakingFirstEnd)() = nullptr;

bool TerminalEventPending() { return ResizePending != 0 || ResumePending != 0; }

namespace {

// Signals whose default would end the program without a word: each ends it
// as SIGTERM does, with the terminal back and the final rows.
constexpr std::array<int, 7> kEndSignals = {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
// Signals whose default dumps core: the terminal comes back, then the default.
constexpr std::array<int, 9> kCrashSignals = {SIGQUIT, SIGABRT, SIGXCPU, SIGSYS, SIGTRAP,
                                              SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};
// An end asked again this long after the first, with the program still not at
// a safe point, ends it from the handler.
constexpr long kEmergencyAfterMs = 1000;

int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t endRequested = 0;  // the first end signal's number
volatile long endRequestedMs = 0;
bool installed = false;

// Every signal that has a handler here, the faults left out.
sigset_t HandledSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  for (int signalNumber : {SIGINT, SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&handled, signalNumber);
  for (int signalNumber : kEndSignals) sigaddset(&handled, signalNumber);
  for (int signalNumber : kCrashSignals) sigaddset(&handled, signalNumber);
  for (int signalNumber : kFaultSignals) sigdelset(&handled, signalNumber);
  return handled;
}

void Install(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = HandledSignals();
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

void OnInterrupt(int) {
  int saved = errno;
  RaiseBreak();
  WakeTerminalWait();
  errno = saved;
}

// The first end decides the code, and a later one only counts as a sign that
// the program is stuck. Signals sent together reach the handlers in no sure
// order (SIGTERM and SIGHUP back to back may run either body first), so an
// explicit SIGTERM among them is taken as the first.
void OnEnd(int signalNumber) {
  int saved = errno;
  if (endRequested != 0) {
    // Only a program that has not reached a safe point for a good while
    // ends here, without its final rows.
    if (PreciseMs() - endRequestedMs >= kEmergencyAfterMs) {
      LeaveTerminalFromSignal();
      _exit(128 + endRequested);
    }
    if (signalNumber == SIGTERM && endRequested != SIGTERM) {
      endRequested = SIGTERM;
      RaiseSignalEnd(SIGTERM);
    }
    errno = saved;
    return;
  }
  endRequestedMs = PreciseMs();
  if (WhileTakingFirstEnd != nullptr) WhileTakingFirstEnd();
  endRequested = signalNumber;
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
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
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
  for (int signalNumber : kEndSignals) Install(signalNumber, OnEnd, SA_RESTART);
  Install(SIGTSTP, OnStop, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
  Install(SIGWINCH, OnResize, SA_RESTART);
  // The final rows, the printer and the error line fail quietly instead.
  Install(SIGPIPE, SIG_IGN, 0);
  Install(SIGXFSZ, SIG_IGN, 0);
  for (int signalNumber : kCrashSignals) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers report these themselves; their report matters more there.
    if (signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE || signalNumber == SIGILL)
      continue;
#endif
    Install(signalNumber, OnCrash, static_cast<int>(SA_RESETHAND));  // bit 31 of sa_flags
  }
  // A signal that came while they were held off at the start
  // (BlockHandledSignals) reaches its handler now.
  sigset_t handled = HandledSignals();
  pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

sigset_t BlockHandledSignals() {
  sigset_t handled = HandledSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &handled, &before);
  return before;
}

}  // namespace shell
