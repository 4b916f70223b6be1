// The command line, the DOS version the program is told it runs on, and the
// reset of the DOS services to what a fresh program finds.
#include "platform/dos.h"

namespace shell {

DosSeams DosTestSeams;
std::vector<std::string> Arguments;

int ArgumentCount() { return static_cast<int>(Arguments.size()); }

const std::string& Argument(int i) { return Arguments[static_cast<size_t>(i - 1)]; }

CommandLineRequest TakeCommandLineOptions() {
  if (Arguments.empty()) return CommandLineRequest::ViewFiles;
  if (Arguments[0] == "--help") return CommandLineRequest::ShowUsage;
  if (Arguments[0] == "--version") return CommandLineRequest::ShowVersion;
  if (Arguments[0] == "--") Arguments.erase(Arguments.begin());
  return CommandLineRequest::ViewFiles;
}

void ResetDosServices() {
  CloseOpenFiles();
  Arguments.clear();
  DosTestSeams = {};
  ResetArena();
  ForgetEndNotes();
}

}  // namespace shell
