// Whether the terminal can show the screen, asked before ncurses takes it,
// and the runtime error the program ends with when it cannot.
#pragma once

#include <string>

namespace shell {

// Why the terminal type `name` cannot show the screen, or "" when it can.
std::string TerminalTypeProblem(const char* name, int descriptor);
// Why the terminal open on `descriptor` cannot show the screen under the
// type TERM names, or "" when it can.
std::string TerminalProblem(int descriptor);
// Runtime error 162, with `why` in the plain-words line.
[[noreturn]] void EndWithoutTerminal(const std::string& why);

}  // namespace shell
