// Benchmark of the viewer under a held-down key: PgDn and Down pressed
// 100,000 times each through a 2,000,000-line file, every key carried through
// the whole command loop (reloads, column starts, drawing into the screen).
// The time per key is printed as a ratio against one plain 2,000-cell write
// of the whole screen, measured in the same run; so is the worst case of the
// column-start derivation that runs in every pass. Everything is drawn into
// the screen in memory (the scripted keyboard's console), so the bench needs
// no terminal and shows none.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/in_process.h"
#include "index/page_loader.h"
#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_script.h"
#include "shell/startup.h"
#include "viewer/column_starts.h"
#include "viewer/viewer_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = bench::kBigFileLines;
constexpr int kKeys = 100000;
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kDown = 80;
constexpr uint8_t kHome = 71;

// One whole run of the program over the file with the keys; gives the time
// from the first key typed to the moment the script runs out.
double SecondsForKeys(const std::string& path, const std::vector<shell::ScriptKey>& keys) {
  std::string finalRows;
  std::string errors;
  std::string* const savedRows = shell::DosTestSeams.finalRowsCapture;
  shell::UseKeyScript();
  shell::ResetScreen();
  shell::Arguments = {path};
  shell::CurrentDirectory = "/";
  shell::ArenaSize = shell::kDefaultArenaSize;
  shell::ArenaAllocated = 0;
  shell::DosTestSeams.finalRowsCapture = &finalRows;
  shell::DosTestSeams.errorCapture = &errors;
  shell::KeyScript.assign(keys.begin(), keys.end());
  segments::SegmentIndex = segments::SegmentIndexRecord{};

  Clock::time_point first{};
  bool started = false;
  shell::ScriptKeyTyped = [&] {
    if (!started) first = Clock::now();
    started = true;
  };
  double seconds = -1;
  try {
    shell::RunSkimlore();
  } catch (const shell::KeyScriptExhausted&) {
    seconds = std::chrono::duration<double>(Clock::now() - first).count();
  } catch (const shell::ProgramEnded& end) {
    std::fprintf(stderr, "the run ended with code %d: %s%s\n", end.exitCode, finalRows.c_str(),
                 errors.c_str());
    std::exit(1);
  }
  shell::ScriptKeyTyped = nullptr;
  if (segments::ViewedFile.descriptor >= 0) shell::CloseFile(segments::ViewedFile);
  segments::FreeSegmentIndex();
  shell::DosTestSeams.finalRowsCapture = savedRows;
  shell::DosTestSeams.errorCapture = nullptr;
  return seconds;
}

// The reference: 2,000 cells written one by one through the console, row by row.
double SecondsPerScreenWrite() {
  shell::ResetScreen();
  constexpr int kRounds = 20000;
  Clock::time_point start = Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (int row = 1; row <= shell::kScreenRows; ++row) {
      shell::MoveCursor(row, 1);
      for (int column = 1; column < shell::kScreenColumns; ++column)
        shell::WriteChar(static_cast<uint8_t>('A' + round % 26));
      shell::CellAt(row, shell::kScreenColumns).character = 'x';  // the last cell without the wrap's scroll
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
}

// One derivation of the 150 starts at offset 175, every row full of codes
// (the most steps), or without any code (the common case).
double SecondsPerDerivation(bool withCodes) {
  shell::ShortText row;
  for (int i = 0; i < shell::ShortText::kCapacity; ++i)
    row.Append(withCodes && i % 3 == 0 ? uint8_t{3} : uint8_t{'a'});
  for (int r = 1; r <= segments::kPageRows; ++r) segments::PageBuffer[static_cast<size_t>(r)] = row;
  viewer::View.ColumnOffset = 175;
  constexpr int kRounds = 20000;
  Clock::time_point start = Clock::now();
  long sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    viewer::DeriveColumnStarts();
    sink += viewer::View.ColumnStarts[static_cast<size_t>(1 + round % 150)];
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
  if (sink == 42) std::puts("");
  return seconds;
}

int MeasureKeys(const std::string& path) {
  std::vector<shell::ScriptKey> pageDowns;
  for (int i = 1; i <= kKeys; ++i) {
    pageDowns.push_back(shell::ScriptKey{0, kPgDn, 0, false});
    // Back to the top before the end of the file stops the paging.
    if (i % 90000 == 0) pageDowns.push_back(shell::ScriptKey{0, kHome, 0, false});
  }
  std::vector<shell::ScriptKey> downs(kKeys, shell::ScriptKey{0, kDown, 0, false});

  const double screenWrite = SecondsPerScreenWrite();
  const double pageDown = SecondsForKeys(path, pageDowns) / static_cast<double>(pageDowns.size());
  const int32_t pagedTo = viewer::View.Position.TopLine;
  const double down = SecondsForKeys(path, downs) / kKeys;
  const int32_t movedTo = viewer::View.Position.TopLine;
  // The keys must really have gone through the file.
  if (pagedTo != 1 + 22 * (kKeys - 90000) || movedTo != 1 + kKeys) {
    std::fprintf(stderr, "the keys ended on lines %d and %d\n", pagedTo, movedTo);
    return 1;
  }
  const double deriveCodes = SecondsPerDerivation(true);
  const double derivePlain = SecondsPerDerivation(false);

  std::printf("reference: one 2,000-cell screen write       %8.2f us\n", screenWrite * 1e6);
  std::printf("PgDn through %d lines (wrapping with Home): %8.2f us per key  = %6.2f x the screen write\n",
              kLines, pageDown * 1e6, pageDown / screenWrite);
  std::printf("Down from line 1                              %8.2f us per key  = %6.2f x the screen write\n",
              down * 1e6, down / screenWrite);
  std::printf("column starts at offset 175, rows of codes    %8.2f us          = %6.2f x the screen write\n",
              deriveCodes * 1e6, deriveCodes / screenWrite);
  std::printf("column starts at offset 175, rows without     %8.2f us          = %6.2f x the screen write\n",
              derivePlain * 1e6, derivePlain / screenWrite);
  return 0;
}

}  // namespace

int main() {
  return bench::RunInProcess([] { return MeasureKeys(bench::ShortLinesFile()); });
}
