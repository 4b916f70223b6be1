// A bench's run of the program's own code inside its process: the services
// set up as the program would have them with a scripted keyboard and the
// screen in memory, the final rows kept, and an end of the program reported.
#pragma once

#include <cstdio>
#include <string>

#include "screen/colour_writer.h"
#include "shell/console.h"
#include "shell/dos.h"
#include "shell/key_script.h"

namespace bench {

// Runs `body` (which gives the exit code) under those services; an end of
// the program inside it gives 1.
template <typename Body>
int RunInProcess(Body body) {
  shell::UseKeyScript();
  shell::ResetScreen();
  screen::InitColourTable();
  std::string endRows;
  shell::Seams.finalRowsCapture = &endRows;
  try {
    return body();
  } catch (const shell::ProgramEnded& ended) {
    std::fprintf(stderr, "the program ended with code %d:\n%s\n", ended.exitCode, endRows.c_str());
    return 1;
  }
}

}  // namespace bench
