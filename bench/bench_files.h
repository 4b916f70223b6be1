// The benchmarks' shared pieces: the large files they measure on (written
// once into the test build's bench-data folder and kept for later runs, so
// `make clean` takes them away), the clock, a bench's skip, and timing a
// reference program such as grep or wc on the same file in the same run.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// CMake names the folder inside the test build (SKIMLORE_BENCH_DATA).
inline const char* const kDataDirectory = SKIMLORE_BENCH_DATA;
constexpr int kBigFileLines = 2000000;

using Clock = std::chrono::steady_clock;

// The exit code of a bench that cannot run here: `make bench` names it as
// skipped and goes on (the code automake's test drivers use for the same).
constexpr int kSkipped = 77;

// Says in one line why the bench is skipped; gives kSkipped to return.
inline int Skip(const char* why) {
  std::printf("skipped: %s\n", why);
  return kSkipped;
}

// Whether a pseudo-terminal can be had, for the benches that run the
// program on one.
inline bool PtyAvailable() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return false;
  ::close(master);
  return true;
}

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Writes `path` from the lines `lineOf(n, line)` makes (n from 1), unless a
// complete copy is already there.
template <typename LineOf>
std::string CachedFile(const std::string& name, int lines, LineOf lineOf) {
  ::mkdir(kDataDirectory, 0755);
  std::string path = std::string(kDataDirectory) + "/" + name;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && info.st_size > 0) return path;
  std::string temporary = path + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) {
    std::perror(temporary.c_str());
    std::exit(1);
  }
  std::string line;
  for (int n = 1; n <= lines; ++n) {
    line.clear();
    lineOf(n, line);
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
  }
  std::fclose(out);
  std::rename(temporary.c_str(), path.c_str());
  return path;
}

// A small fixed-seed generator, so every machine writes the same files.
struct Random {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
};

inline const char* const kWords[] = {"alpha",   "beta", "gamma", "delta",  "epsilon", "zeta",   "eta",
                                     "theta",   "iota", "kappa", "lambda", "mu",      "nu",     "xi",
                                     "omicron", "pi",   "rho",   "sigma",  "tau",     "upsilon"};

// The line of a marked words file that holds the one " quokka", and a text
// that stands on no line of the words files.
constexpr int kMarkedLine = kBigFileLines - 1000;
inline const char* const kMarker = "quokka";

// 2,000,000 lines of 5 to 20 of the words above, joined by blanks; with
// `colourCodes`, a colour code (byte 3 and a letter) about every 20 bytes;
// when `marked`, line kMarkedLine ends in " quokka".
inline std::string WordsFile(bool colourCodes, bool marked = false) {
  Random random{colourCodes ? 7u : 5u};
  const std::string name =
      std::string(colourCodes ? "words-colour" : "words") + (marked ? "-marked" : "") + "-2000000.txt";
  return CachedFile(name, kBigFileLines, [&](int n, std::string& line) {
    int words = 5 + static_cast<int>(random.Next() % 16);
    size_t lastCode = 0;
    for (int w = 0; w < words; ++w) {
      if (w > 0) line += ' ';
      line += kWords[random.Next() % 20];
      if (colourCodes && line.size() - lastCode >= 20) {
        line += '\003';
        line += static_cast<char>('A' + random.Next() % 16);
        lastCode = line.size();
      }
    }
    if (marked && n == kMarkedLine) line += std::string(" ") + kMarker;
  });
}

// 2,000,000 lines "Line N".
inline std::string ShortLinesFile() {
  return CachedFile("lines-2000000.txt", kBigFileLines,
                    [](int n, std::string& line) { line += "Line " + std::to_string(n); });
}

// The processors this process may use.
inline int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

// The path of a program built beside the running bench, such as skimlore.
inline std::string BuiltProgram(const std::string& name) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "./" + name;
  const std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + name;
}

// Runs a program with its output discarded (in the C locale unless told
// otherwise) and gives how long it took; `peakKiB`, when given, receives its
// peak resident memory. It inherits the process's CPUs.
inline double TimeProgram(std::vector<std::string> arguments, bool cLocale = true, long* peakKiB = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).rfind("LC_ALL=", 0) != 0) environment.emplace_back(*entry);
  }
  if (cLocale) environment.emplace_back("LC_ALL=C");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  Clock::time_point start = Clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  double took = Seconds(start);
  if (peakKiB != nullptr) *peakKiB = usage.ru_maxrss;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return took;
}

}  // namespace bench
