// Whether the terminal can show the screen, asked before ncurses takes it: no
// controlling terminal, no TERM, a type the terminfo database does not know or
// one that cannot place the cursor all leave the program without a terminal to
// show the screen on. Kept apart because <term.h> defines macros with everyday
// names.
#include "shell/terminal/terminal_type.h"

#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/dos.h"

namespace shell {

std::string TerminalTypeProblem(const char* name, int descriptor) {
  int error = 0;
  if (setupterm(name, descriptor, &error) != OK) {
    return std::string("unknown terminal type '") + name + "'";
  }
  const char* cup = tigetstr("cup");
  bool placesCursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!placesCursor) return std::string("terminal type '") + name + "' cannot place the cursor";
  return {};
}

std::string TerminalProblem(int descriptor) {
  const char* termName = std::getenv("TERM");
  if (termName == nullptr || *termName == '\0') return "TERM is not set";
  return TerminalTypeProblem(termName, descriptor);
}

void EndWithoutTerminal(const std::string& why) {
  RuntimeError(kErrorNoTerminal, "no terminal to show the screen on (" + why + ")");
}

}  // namespace shell
