// Start-up and the file sequence: the banner, the version and argument checks,
// the wildcard expansion of each argument and the viewer called for each match.
#pragma once

// The shared state it sets and the banner are in platform/program_state.h.
#include "platform/program_state.h"

namespace shell {

// The whole program: start-up, every argument, the end. Never returns; ends
// through EndProgram (which throws ProgramEnded).
[[noreturn]] void RunSkimlore();

}  // namespace shell
