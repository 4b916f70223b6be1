// Arbitrary file contents and read-buffer sizes through the index build and
// every page load, against a plain model of the line rule, the loads
// watching what the search watches for a text of two bytes the input picks
// (a row said to lack one must); the build
// that counts on several cores, in chunks of a size the input picks, and the
// index of the file's first bytes extended over the rest, against the single
// pass.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "index/page_loader.h"
#include "index/segment_index.h"
#include "platform/program_state.h"
#include "search/line_match.h"

namespace {

// The page that starts at `offset`, read by the line rule from the whole file.
std::vector<std::string> ModelPage(const std::string& file, size_t offset) {
  std::vector<std::string> rows;
  std::string line;
  bool dropNext = false;
  for (size_t i = offset; i < file.size() && rows.size() < 150; ++i) {
    char byte = file[i];
    if (dropNext && byte != '\r') {
      dropNext = false;
      continue;
    }
    dropNext = false;
    if (byte == '\r') {
      rows.push_back(line);
      line.clear();
      dropNext = true;
    } else if (line.size() < 255) {
      line += byte;
    }
  }
  for (std::string& row : rows) {
    std::string expanded;
    for (char c : row) expanded += c == '\t' ? std::string(8, ' ') : std::string(1, c);
    row = expanded.substr(0, 255);
  }
  while (rows.size() < 150) rows.push_back(std::string(80, ' '));
  return rows;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  return std::fclose(out) == 0;
}

bool Holds(const std::string& row, uint8_t value, uint8_t orMask) {
  for (char c : row) {
    if ((static_cast<uint8_t>(c) | orMask) == value) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::FreshConsole();
  // The file lives in memory and goes with the process: nothing is left in
  // the temporary folder, however the run ends. It is opened by name, as
  // every viewed file is, through /proc.
  static const int memory = ::memfd_create("skimlore-fuzz-page", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(memory);
  if (memory < 0) return 0;
  std::string file(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (!WriteWhole(path, file)) return 0;

  size_t crs = 0;
  for (char c : file) crs += c == '\r';
  // Room for every node and a buffer of 256 bytes up to the largest.
  uint32_t bufferRoom = 1280 + ((uint32_t{data[0]} << 8 | data[1]) * 64u) % 66000u;
  shell::ArenaSize = static_cast<uint32_t>(bufferRoom + (crs / 128 + 1) * 12);
  shell::CurrentFileName = path;

  try {
    segments::FreeSegmentIndex();
    segments::IndexTestSeams.parallelBuildThreshold = 0;
    segments::IndexTestSeams.parallelChunkSize = 1 + (data[0] ^ data[1]) % 300;
    segments::IndexTestSeams.buildThreads = 2 + data[1] % 3;
    const int32_t countedOnCores = segments::IndexFile(path);
    std::vector<int64_t> offsetsOnCores;
    for (int32_t w = 0; w <= segments::SegmentIndex.NodeCount; ++w) {
      offsetsOnCores.push_back(segments::FindSegmentNode(w).Offset);
    }
    const int64_t linesEndOnCores = segments::SegmentIndex.LinesEnd;
    segments::FreeSegmentIndex();

    segments::IndexTestSeams.buildThreads = 1;
    // The loads watch only what a search can ask them to watch: the rarest
    // bytes of a text the search field can hold (never a byte below 32).
    // The search never watches a blank, a tab, a line end or the byte 3 of
    // the colour codes, and folds the case of letters alone: a watch of a
    // byte 3 and a blank (which a tab becomes in the row) is never asked.
    shell::ShortText text;
    for (size_t k = 0; k < 2; ++k)
      text.Append(static_cast<uint8_t>(data[k] < 0x20 ? data[k] + 0x40 : data[k]));
    kernels::WatchedBytes watch = search::WatchedBytesOf(search::PreparePattern(text, (data[1] & 1) == 0));
    watch.active = watch.active && data[0] % 4 != 0;
    const int32_t lineCount = segments::IndexFile(path);
    FUZZ_CHECK(countedOnCores == lineCount);
    FUZZ_CHECK(linesEndOnCores == segments::SegmentIndex.LinesEnd);
    FUZZ_CHECK(offsetsOnCores.size() == static_cast<size_t>(segments::SegmentIndex.NodeCount) + 1);
    for (int32_t w = 0; w <= segments::SegmentIndex.NodeCount; ++w) {
      FUZZ_CHECK(offsetsOnCores[static_cast<size_t>(w)] == segments::FindSegmentNode(w).Offset);
    }
    FUZZ_CHECK(static_cast<size_t>(lineCount) == crs);
    FUZZ_CHECK(segments::SegmentIndex.NodeCount == lineCount / 128);
    int64_t previous = -1;
    for (int32_t w = 0; w <= segments::SegmentIndex.NodeCount; ++w) {
      int64_t offset = segments::FindSegmentNode(w).Offset;
      FUZZ_CHECK(offset > previous && offset <= static_cast<int64_t>(file.size()) + 1);
      previous = offset;
      segments::PageWatch = watch;
      int32_t count = segments::ReadSegmentPage(w);
      segments::PageWatch = kernels::WatchedBytes{};
      FUZZ_CHECK(count >= 0 && count <= 150);
      auto model = ModelPage(file, static_cast<size_t>(offset));
      for (int r = 1; r <= 150; ++r) {
        const std::string& row = model[static_cast<size_t>(r - 1)];
        FUZZ_CHECK(segments::PageBuffer[static_cast<size_t>(r)].ToString() == row);
        if (!segments::WatchedRows[static_cast<size_t>(r)]) {
          FUZZ_CHECK(r <= count && (!Holds(row, watch.values[0], watch.orMasks[0]) ||
                                    !Holds(row, watch.values[1], watch.orMasks[1])));
        }
      }
    }
    // The index of the file's first bytes, extended once the file has the
    // rest, is the index of the whole file.
    const size_t cut = (size_t{data[1]} << 8 | data[0]) % (file.size() + 1);
    segments::FreeSegmentIndex();
    if (!WriteWhole(path, file.substr(0, cut))) return 0;
    int32_t grownCount = segments::IndexFile(path);
    if (!WriteWhole(path, file)) return 0;
    segments::ExtendSegmentIndex(grownCount);
    FUZZ_CHECK(grownCount == lineCount);
    FUZZ_CHECK(segments::SegmentIndex.ScannedSize == static_cast<int64_t>(file.size()));
    FUZZ_CHECK(segments::SegmentIndex.LinesEnd == linesEndOnCores);
    FUZZ_CHECK(offsetsOnCores.size() == static_cast<size_t>(segments::SegmentIndex.NodeCount) + 1);
    for (int32_t w = 0; w <= segments::SegmentIndex.NodeCount; ++w) {
      FUZZ_CHECK(offsetsOnCores[static_cast<size_t>(w)] == segments::FindSegmentNode(w).Offset);
    }
    segments::FreeSegmentIndex();
    FUZZ_CHECK(shell::ArenaAllocated == 0);
  } catch (const shell::ProgramEnded&) {
    FUZZ_CHECK(false);  // the arena was sized to hold everything
  }
  return 0;
}
