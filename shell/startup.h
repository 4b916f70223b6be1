// Start-up and the file sequence: the banner, the version and argument checks,
// the wildcard expansion of each argument and the viewer called for each match.
#pragma once

#include <cstdint>
#include <string>

#include "shell/dos.h"
#include "shell/short_text.h"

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

// The whole program: start-up, every argument, the end. Never returns; ends
// through EndProgram (which throws ProgramEnded).
[[noreturn]] void RunSkimlore();

}  // namespace shell
