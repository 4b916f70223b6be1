// The program's state that every subsystem may read: the version of DOS the
// start-up found, the name of the file being viewed, whether the idle call
// is there, and the banner. The shell sets them; they live on the ground
// floor so that no subsystem has to include the shell to read them.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/short_text.h"

namespace shell {

// The version the start-up read from the machine services.
extern DosVersionNumber DosVersion;
// The full name of the file being viewed; never cut (only its display is).
extern std::string CurrentFileName;
extern bool IdleCallSupported;
// Whether the file being viewed is standard input, through its spool.
extern bool ViewingStandardInput;
// The name the screens show for the file being viewed: CurrentFileName, or
// "(STANDARD INPUT)".
ShortText ShownFileName();

// How the title bar, the status line and the messages name standard input.
inline constexpr std::string_view kStandardInputTitle = "(STANDARD INPUT)";

// "^C0Skimlore v", the version, " - " and the credit text.
ShortText Banner();

}  // namespace shell
