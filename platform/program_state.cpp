// The program's state that every subsystem may read, and the banner.
#include "platform/program_state.h"

#include "platform/version.h"

namespace shell {

DosVersionNumber DosVersion;
std::string CurrentFileName;
bool ViewingStandardInput = false;
bool IdleCallSupported = false;

ShortText ShownFileName() {
  return ViewingStandardInput ? ShortText(kStandardInputTitle) : ShortText(CurrentFileName);
}

ShortText Banner() {
  return ShortText("\0030Skimlore v") + ShortText(kVersion) + ShortText(" - a viewer for DOS text files");
}

}  // namespace shell
