// TEMPORARY: stand-ins for the terminal layer so the program links before the
// ncursesw presenter lands. Delete this file when shell/terminal_*.cpp defines
// these functions.
#include <cstdlib>

#include "shell/dos.h"
#include "shell/terminal.h"

namespace shell {

bool TerminalTakenOver() { return false; }
void TerminalUpdate() {}
void TerminalMaybeUpdate() {}
void TerminalReadInput(int) { RuntimeError(kErrorNoTerminal, "no terminal yet"); }
void TerminalDropInput() {}
void TerminalRestore() {}
void InstallSignalHandlers() {}

}  // namespace shell
