// Rendering to standard output: --to=text, ansi and html of the words files
// (plain and with colour codes) against iconv's CP437 to UTF-8 of the same
// file in the same run, and the program's peak memory while it renders.

#include <cstdio>
#include <string>
#include <vector>

#include "bench_files.h"
#include "goal_report.h"

namespace {

constexpr int kRounds = 3;

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
};

Measure Median(const std::vector<std::string>& arguments) {
  std::vector<double> times;
  long peak = 0;
  for (int round = 0; round < kRounds; ++round) {
    Measure one;
    one.seconds = bench::TimeProgram(arguments, false, &one.peakKiB);
    times.push_back(one.seconds);
    peak = one.peakKiB > peak ? one.peakKiB : peak;
  }
  return Measure{bench::Median(times), peak};
}

}  // namespace

int main() {
  const std::string binary = bench::BuiltProgram("skimlore");
  bool allMet = true;
  for (bool colourCodes : {false, true}) {
    const std::string file = bench::WordsFile(colourCodes);
    std::printf("render of %s\n", file.c_str());
    bench::TimeProgram({"iconv", "-f", "CP437", "-t", "UTF-8", file});  // the file in the page cache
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
