// The program's entry: the signals held off first, the stack it needs made
// sure of, the signal handlers, the platform set up for the real terminal,
// then the program run until one of its ends; an exception that nothing
// handled ends it through the one way out as well.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/terminal/terminal.h"
#include "shell/startup.h"

namespace {

// The deepest the program's stack goes is the terminal's description read at
// the take-over (ncurses): a view crashed there under `ulimit -s 116` and ran
// under 120 (KiB, the arguments and environment at the stack's top included).
// Below twice that the program refuses to run; it asks for 1 MiB, ample room.
constexpr rlim_t kLeastStack = rlim_t{256} << 10;
constexpr rlim_t kWantedStack = rlim_t{1} << 20;

// Raises the soft stack limit towards kWantedStack, as far as the hard limit
// allows. The main thread's stack is laid out when the program starts, under
// the limit of that moment, so after raising it the program starts itself
// again, once: the new image finds the limit raised and goes on. Gives 0 to
// go on, or runtime error 202 (the stack overflow of DOS) for a hard limit
// below kLeastStack, the report made here: the one way out, its screen and
// its exception would need more stack than there is.
int EnsureStack(char** argv) {
  struct rlimit stack {};
  if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY) return 0;
  if (stack.rlim_cur < kWantedStack && stack.rlim_cur != stack.rlim_max) {
    stack.rlim_cur = stack.rlim_max == RLIM_INFINITY ? kWantedStack : std::min(stack.rlim_max, kWantedStack);
    // The signals held off stay so, and pending, in the new image.
    if (::setrlimit(RLIMIT_STACK, &stack) == 0) ::execv("/proc/self/exe", argv);
    // Without /proc the program goes on here: Linux grows the main stack up
    // to the limit in force at each fault, and lays other mappings far below.
  }
  if (stack.rlim_cur >= kLeastStack) return 0;
  // As the final rows and the plain-words line of the report would be.
  char words[200];
  const int length =
      std::snprintf(words, sizeof words,
                    "Runtime error %03d at 0000:0000.\n\nskimlore: the stack limit (ulimit -s) is "
                    "%lu KiB and may not be raised to the %lu KiB the program needs\n",
                    shell::kErrorStackTooSmall, static_cast<unsigned long>(stack.rlim_max / 1024),
                    static_cast<unsigned long>(kLeastStack / 1024));
  const char* rows = words;
  const char* cause = std::strchr(words, '\n') + 2;
  ssize_t ignored = ::write(STDOUT_FILENO, rows, static_cast<size_t>(cause - 1 - rows));
  ignored = ::write(STDERR_FILENO, cause, static_cast<size_t>(length) - static_cast<size_t>(cause - rows));
  (void)ignored;
  return shell::kErrorStackTooSmall;
}

// The program, once its stack is made sure of: in a frame of its own, so that
// main's stays small for the check.
[[gnu::noinline]] int RunToItsEnd(int argc, char** argv) {
  try {
    try {
      for (int i = 1; i < argc; ++i) shell::Arguments.emplace_back(argv[i]);
      char cwd[PATH_MAX];
      if (::getcwd(cwd, sizeof cwd) != nullptr) shell::CurrentDirectory = cwd;
      shell::RunSkimlore();
    } catch (const shell::ProgramEnded&) {
      throw;
    } catch (...) {
      shell::EndForUncaughtException();
    }
  } catch (const shell::ProgramEnded& end) {
    return end.exitCode;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: a signal that comes before the handlers are in
  // waits for them instead of taking its default action, also across the
  // start again under a raised stack limit.
  shell::BlockHandledSignals();
  shell::ResetScreen();
  if (int refused = EnsureStack(argv)) return refused;
  shell::InstallSignalHandlers();
  return RunToItsEnd(argc, argv);
}
