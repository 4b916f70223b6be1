// The command line and the DOS version the program is told it runs on.
#include "shell/dos.h"

namespace shell {

DosVersionNumber ReportedDosVersion;
std::vector<std::string> Arguments;

int ArgumentCount() { return static_cast<int>(Arguments.size()); }

const std::string& Argument(int i) { return Arguments[static_cast<size_t>(i - 1)]; }

}  // namespace shell
