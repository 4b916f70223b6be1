// Whether the terminal can show the screen, asked before ncurses takes it,
// and the runtime error the program ends with when it cannot.
#pragma once

#include <string>

namespace shell {

// Why the terminal type `name` cannot show the screen, or "" when it can.
// Why the terminal cannot be shown under type `name`, or "" when it can.
// `cause` is the errno when the true cause is no descriptor (EMFILE,
// ENFILE) or no memory (ENOMEM) to read the description with, else 0; the
// caller ends the program, so that it can first give back what it holds.
std::string TerminalTypeProblem(const char* name, int descriptor, int& cause);
// Why the terminal open on `descriptor` cannot show the screen under the
// type TERM names, or "" when it can; `cause` as above.
std::string TerminalProblem(int descriptor, int& cause);
// Runtime error 162, with `why` in the plain-words line; runtime error 4 and
// `why` alone when `error` (the errno of the failure) is the limit of open
// files (EMFILE, ENFILE), and runtime error 203, out of memory, when it is
// ENOMEM: the true cause then.
[[noreturn]] void EndWithoutTerminal(const std::string& why, int error = 0);
// EMFILE or ENFILE when no file descriptor can be had now, else 0.
int DescriptorShortage(int descriptor);

}  // namespace shell
