// The program's entry: the stack it needs made sure of, the platform set up
// for the real terminal, then the program run until one of its ends; an
// exception that nothing handled ends it through the one way out as well.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "shell/console.h"
#include "shell/dos.h"
#include "shell/startup.h"
#include "shell/terminal/terminal.h"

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
// again, once: the new image finds the limit raised and goes on. A hard limit
// below kLeastStack ends the program with runtime error 202 (the stack
// overflow of DOS) instead of a crash.
void EnsureStack(char** argv) {
  struct rlimit stack {};
  if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
      stack.rlim_cur >= kWantedStack || stack.rlim_cur == stack.rlim_max)
    return;
  stack.rlim_cur = stack.rlim_max == RLIM_INFINITY ? kWantedStack : std::min(stack.rlim_max, kWantedStack);
  if (::setrlimit(RLIMIT_STACK, &stack) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Without /proc the program goes on here: Linux grows the main stack up to
  // the limit in force at each fault, and lays other mappings far below it.
}

// After EnsureStack: a stack that may not grow to kLeastStack.
void RefuseTooSmallStack() {
  struct rlimit stack {};
  if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
      stack.rlim_cur >= kLeastStack)
    return;
  shell::RuntimeError(shell::kErrorStackTooSmall,
                      "the stack limit (ulimit -s) is " + std::to_string(stack.rlim_max / 1024) +
                          " KiB and may not be raised to the " + std::to_string(kLeastStack / 1024) +
                          " KiB the program needs");
}

}  // namespace

int main(int argc, char** argv) {
  shell::Mode = shell::ConsoleMode::Terminal;
  shell::ResetScreen();
  try {
    try {
      EnsureStack(argv);
      RefuseTooSmallStack();
      for (int i = 1; i < argc; ++i) shell::Arguments.emplace_back(argv[i]);
      char cwd[PATH_MAX];
      if (::getcwd(cwd, sizeof cwd) != nullptr) shell::CurrentDirectory = cwd;
      shell::InstallSignalHandlers();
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
