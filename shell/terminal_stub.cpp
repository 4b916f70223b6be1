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

// TEMPORARY printer stand-in until shell/dos_printer.cpp lands.
namespace shell {

std::string* PrinterCapture = nullptr;
void PrinterOpen() {}
void PrinterWriteLine(const ShortText& line) {
  if (PrinterCapture != nullptr) *PrinterCapture += line.ToString() + "\r\n";
}
void PrinterClose() {}

}  // namespace shell
