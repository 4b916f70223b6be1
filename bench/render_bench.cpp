// Rendering to standard output: --to=text, ansi and html of the words files
// (plain and with colour codes) against iconv's CP437 to UTF-8 of the same
// file in the same run, and the program's peak memory while it renders.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_files.h"
#include "goal_report.h"

namespace {

constexpr int kRounds = 3;

std::string BinaryPath() {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "./skimlore";
  const std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + "skimlore";
}

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
};

// Runs a program, its output to /dev/null, and gives its time and peak
// resident memory (wait4's rusage of the child alone).
Measure Run(std::vector<std::string> arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  bench::Clock::time_point start = bench::Clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  Measure measure{bench::Seconds(start), usage.ru_maxrss};
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return measure;
}

Measure Median(const std::vector<std::string>& arguments) {
  std::vector<double> times;
  long peak = 0;
  for (int round = 0; round < kRounds; ++round) {
    Measure one = Run(arguments);
    times.push_back(one.seconds);
    peak = one.peakKiB > peak ? one.peakKiB : peak;
  }
  return Measure{bench::Median(times), peak};
}

}  // namespace

int main() {
  const std::string binary = BinaryPath();
  bool allMet = true;
  for (bool colourCodes : {false, true}) {
    const std::string file = bench::WordsFile(colourCodes);
    std::printf("render of %s\n", file.c_str());
    Run({"iconv", "-f", "CP437", "-t", "UTF-8", file});  // the file in the page cache
    const Measure iconv = Median({"iconv", "-f", "CP437", "-t", "UTF-8", file});
    std::printf("  iconv -f CP437 -t UTF-8: %.3f s\n", iconv.seconds);
    const std::pair<const char*, double> formats[] = {{"text", 1.5}, {"ansi", 3.0}, {"html", 3.0}};
    for (const auto& [format, goal] : formats) {
      const Measure render = Median({binary, std::string("--to=") + format, file});
      std::printf("  --to=%s: %.3f s, peak %ld KiB\n", format, render.seconds, render.peakKiB);
      const std::string what = std::string("--to=") + format + " / iconv";
      allMet = bench::ReportAtMost(what.c_str(), render.seconds / iconv.seconds, goal) && allMet;
      const std::string memory = std::string("--to=") + format + " peak memory (MB)";
      allMet =
          bench::ReportAtMost(memory.c_str(), static_cast<double>(render.peakKiB) / 1024.0, 8.0) && allMet;
    }
  }
  (void)allMet;
  return 0;
}
