// A bench's run of the program's own code inside its process: the services
// set up as the program would have them with a scripted keyboard and the
// screen in memory, the final rows kept, and an end of the program reported.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// The floor of any build or search on `threads` cores: the file read with pread in
// blocks of the workers' size by `threads` threads, each a contiguous part,
// the bytes looked at by nobody.
inline double TimeParallelRead(const std::string& path, int threads) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  if (descriptor < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
  const int64_t part = (size + threads - 1) / threads;
  Clock::time_point start = Clock::now();
  std::vector<std::thread> readers;
  for (int t = 0; t < threads; ++t) {
    readers.emplace_back([=] {
      std::vector<char> block(static_cast<size_t>(shell::kWorkerBufferBytes));
      const int64_t end = std::min(size, (t + 1) * part);
      for (int64_t at = t * part; at < end;) {
        const ssize_t got =
            ::pread(descriptor, block.data(),
                    static_cast<size_t>(std::min<int64_t>(end - at, shell::kWorkerBufferBytes)), at);
        if (got <= 0) break;
        at += got;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  const double took = Seconds(start);
  ::close(descriptor);
  return took;
}

}  // namespace bench
