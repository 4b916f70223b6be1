// Checks the terminal type before ncurses takes the terminal: a type the
// terminfo database does not know, or one that cannot place the cursor, leaves
// the program without a terminal to show the screen on. Kept apart because
// <term.h> defines macros with everyday names.
#include <curses.h>
#include <term.h>

#include <string>

#include "shell/terminal_control.h"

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

}  // namespace shell
