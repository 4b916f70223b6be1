// The search with the pre-filter against the same walk with the pre-filter
// switched off through its seam (a threshold of -1), on a file made from the
// input: a body repeated
// over a few segments, a tail put in once at a place the input picks, a text
// of 1 to 37 bytes, the case, the direction, the start, 1 to 7 threads and
// tiny work items; the same result, position, LastHitLine, page and status
// row.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "index/page_loader.h"
#include "index/segment_index.h"
#include "platform/program_state.h"
#include "search/search_engine.h"
#include "search/search_prefilter.h"
#include "search/search_state.h"

namespace {

constexpr size_t kHeader = 7;

struct WalkEnd {
  uint8_t result = 0;
  int32_t segment = 0, lineInSegment = 0, topLine = 0, lastHit = 0;
  std::vector<std::string> rows;
  std::string status;
};

WalkEnd EndOf(uint8_t result, int32_t segment, int32_t lineInSegment, int32_t topLine) {
  WalkEnd end{result, segment, lineInSegment, topLine, search::LastHitLine, {}, {}};
  for (int row = 1; row <= segments::kPageRows; ++row) {
    end.rows.push_back(segments::PageBuffer[static_cast<size_t>(row)].ToString());
  }
  for (int column = 1; column <= 80; ++column) {
    end.status += static_cast<char>(shell::CellAt(25, column).character);
    end.status += static_cast<char>(shell::CellAt(25, column).attribute);
  }
  return end;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  return std::fclose(out) == 0;
}

// Removes the input's file when the run of one input ends, so that no run
// leaves it in the temporary folder.
struct RemovedAtEnd {
  const std::string& path;
  ~RemovedAtEnd() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader + 2) return 0;
  const size_t textLength = 1 + data[0] % 37;
  if (size < kHeader + textLength + 1) return 0;
  fuzz::FreshConsole();
  const shell::ShortText text(std::string(reinterpret_cast<const char*>(data) + kHeader, textLength));
  const std::string rest(reinterpret_cast<const char*>(data) + kHeader + textLength,
                         size - kHeader - textLength);
  const std::string body = rest.substr(0, rest.size() / 2) + "\r\n";
  const std::string tail = rest.substr(rest.size() / 2);
  // The body over at least 3 and up to some 20 segments, the tail once.
  size_t bodyLines = 0;
  for (char c : body) bodyLines += c == '\r';
  const size_t lines = 128 * (3 + data[2] % 18);
  const size_t copies = (lines + bodyLines - 1) / bodyLines;
  const size_t tailAt = data[3] % copies;
  std::string file;
  for (size_t copy = 0; copy < copies && file.size() < (size_t{4} << 20); ++copy) {
    file += body;
    if (copy == tailAt) file += tail;
  }
  static const std::string path = "/tmp/skimlore-fuzz-prefilter-" + std::to_string(::getpid());
  const RemovedAtEnd removed{path};
  if (!WriteWhole(path, file)) return 0;
  shell::CurrentFileName = path;
  shell::ArenaSize = static_cast<uint32_t>(70000 + (file.size() / 128 + 1) * 12);

  const uint8_t caseFlag = data[1] & 1;
  const int8_t direction = (data[1] & 2) != 0 ? int8_t{1} : int8_t{-1};
  search::SearchTestSeams.searchThreads = 1 + (data[1] >> 2) % 7;
  search::SearchTestSeams.prefilterChunkBytes = 16 + data[4] * 24;
  search::SearchTestSeams.prefilterFirstChunkBytes = 16 + data[4] * 6;
  search::SearchTestSeams.prefilterPieceBytes = 1 + data[5] * 3;
  try {
    segments::FreeSegmentIndex();
    int32_t lineCount = segments::IndexFile(path);
    const int32_t start =
        1 + static_cast<int32_t>((size_t{data[6]} * 257 + data[3]) % (static_cast<size_t>(lineCount) + 1));
    const int32_t lastHit = (data[6] & 1) != 0 ? start : 0;
    auto walk = [&](bool prefilter) {
      shell::ResetScreen();
      int32_t segment = (start - 1) / 128;
      int32_t lineInSegment = start - 128 * segment;
      int32_t topLine = start;
      int32_t count = lineCount;
      segments::ReadSegmentPage(segment);
      search::LastHitLine = lastHit;
      search::SearchTestSeams.prefilterThreshold = prefilter ? 0 : -1;
      const int64_t steppedOver = search::SegmentsSteppedOver;
      const uint8_t result =
          search::SearchFile(segment, lineInSegment, topLine, count, text, caseFlag, direction);
      // Without the pre-filter the walk steps over no segment.
      FUZZ_CHECK(prefilter || search::SegmentsSteppedOver == steppedOver);
      return EndOf(result, segment, lineInSegment, topLine);
    };
    const WalkEnd want = walk(false);
    const WalkEnd got = walk(true);
    FUZZ_CHECK(got.result == want.result);
    FUZZ_CHECK(got.topLine == want.topLine);
    FUZZ_CHECK(got.segment == want.segment);
    FUZZ_CHECK(got.lineInSegment == want.lineInSegment);
    FUZZ_CHECK(got.lastHit == want.lastHit);
    FUZZ_CHECK(got.rows == want.rows);
    FUZZ_CHECK(got.status == want.status);
    FUZZ_CHECK(segments::ViewedFile.descriptor < 0);
  } catch (const shell::ProgramEnded&) {
    // Not expected of an unchanged file; the checks above are what counts.
    FUZZ_CHECK(false);
  }
  segments::FreeSegmentIndex();
  return 0;
}
