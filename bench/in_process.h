// A bench's run of the program's own code inside its process: the services
// set up as the program would have them with a scripted keyboard and the
// screen in memory, the final rows kept, and an end of the program reported.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/bench_files.h"
#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_script.h"
#include "platform/program_state.h"
#include "screen/colour_writer.h"

namespace bench {

// Runs `body` (which gives the exit code) under those services; an end of
// the program inside it gives 1.
template <typename Body>
int RunInProcess(Body body) {
  shell::UseKeyScript();
  shell::ResetScreen();
  screen::InitColourTable();
  std::string endRows;
  shell::DosTestSeams.finalRowsCapture = &endRows;
  try {
    return body();
  } catch (const shell::ProgramEnded& ended) {
    std::fprintf(stderr, "the program ended with code %d:\n%s\n", ended.exitCode, endRows.c_str());
    return 1;
  }
}

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when absent.
inline long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// The viewer's build of a file's index, then its release, in seconds.
inline double TimeViewerBuild(const std::string& path) {
  Clock::time_point start = Clock::now();
  shell::CurrentFileName = path;
  segments::IndexFile(path);
  segments::FreeSegmentIndex();
  return Seconds(start);
}

}  // namespace bench
