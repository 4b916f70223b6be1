// The page loader: the PageBuffer and the viewed file's variables, the open
// at a segment's offset, the read of up to 150 lines (noting, for a search,
// which rows may hold its watched bytes) and the page's preparation (tabs
// expanded, rows past the end blanked).
#include "index/page_loader.h"

#include <cstdint>
#include <cstring>

#include "index/line_end_scan.h"
#include "index/read_buffer.h"
#include "index/segment_index.h"
#include "platform/program_state.h"

namespace segments {

namespace {

// The size of a first read when no node offsets tell how much the page needs.
constexpr int32_t kDefaultFirstRead = 16384;
constexpr int64_t kFirstReadMargin = 512;
// Rows up to these lengths are copied whole in one fixed run of moves. The
// loader takes the short run only on pages whose lines the index shows to
// be short (about 24 bytes at most), so that it makes the same choice
// between the two runs for nearly every row of a page and mispredicts no
// branch.
constexpr int32_t kShortCopy = 32;
constexpr int32_t kShortPageRowBytes = 24;
constexpr int32_t kStraightCopy = 128;

// What OpenAtSegment expects the page to need, for the first read of the
// load that follows (0: unknown).
int64_t expectedPageBytes = 0;
// The rows of the last load that hold no TAB: all of them when the load saw
// none, so the preparation need not look at them.
int32_t tabFreeRows = 0;

// Copies a row's bytes with 16-byte moves, the last one overlapping, so no
// byte outside either range is touched (an inlined copy of a variable
// length becomes a string move that costs more than a short row).
inline void CopyRowBytes(uint8_t* to, const uint8_t* from, size_t count) {
  auto move = [&](size_t at, auto word) {
    std::memcpy(&word, from + at, sizeof word);
    std::memcpy(to + at, &word, sizeof word);
  };
  struct Wide {
    uint64_t low, high;
  };
  if (count >= 16) {
    for (size_t at = 0; at + 16 < count; at += 16) move(at, Wide{});
    move(count - 16, Wide{});
  } else if (count >= 8) {
    move(0, uint64_t{});
    move(count - 8, uint64_t{});
  } else if (count >= 4) {
    move(0, uint32_t{});
    move(count - 4, uint32_t{});
  } else {
    for (size_t at = 0; at < count; ++at) to[at] = from[at];
  }
}

// Whether the k-th watched byte stands anywhere in the bytes: memchr, which
// the C library runs at its widest, for each byte it can be.
bool BlockHolds(const uint8_t* bytes, int32_t count, const kernels::WatchedBytes& watch, size_t k) {
  const uint8_t value = watch.values[k];
  const uint8_t orMask = watch.orMasks[k];
  if ((value & orMask) != orMask) return false;  // no byte ORed with the mask gives it
  if (std::memchr(bytes, value, static_cast<size_t>(count)) != nullptr) return true;
  return orMask != 0 && std::memchr(bytes, value & ~orMask, static_cast<size_t>(count)) != nullptr;
}

}  // namespace

std::array<shell::ShortText, kPageRows + 1> PageBuffer;
kernels::WatchedBytes PageWatch;
std::array<bool, kPageRows + 1> WatchedRows;
shell::DosFile ViewedFile;
int FileHandle = 0;

// The segment's own bytes and about a quarter of the next segment's (the 22
// lines a page takes from it, with room to spare): one read then brings the
// whole page, and a second happens only when lines are far longer there.
int64_t PageBytesOf(int32_t segment) {
  if (segment < 0 || segment >= SegmentIndex.NodeCount) return 0;
  const int64_t start = FindSegmentNode(segment).Offset;
  const int64_t next = FindSegmentNode(segment + 1).Offset;
  const int64_t following =
      segment + 1 < SegmentIndex.NodeCount ? FindSegmentNode(segment + 2).Offset - next : next - start;
  return next - start + following / 4 + kFirstReadMargin;
}

// The file service positions its open file directly, so no probe of the
// handle number the open will receive is needed before the seek.
void SeekHandle(int64_t offset) { shell::SeekFile(ViewedFile, offset); }

void ResetSegments() {
  SegmentIndex = SegmentIndexRecord{};
  FileHandle = 0;
}

void OpenAtSegment(int32_t segment) {
  shell::OpenForReading(ViewedFile, shell::CurrentFileName);
  FileHandle = ViewedFile.descriptor;
  SeekHandle(FindSegmentNode(segment).Offset);
  expectedPageBytes = PageBytesOf(segment);
}

namespace {

// What a load carries from one block to the next.
struct SplitState {
  int32_t filled = 0;
  bool tabSeen = false;
  shell::ShortText line;   // the line under construction
  bool dropDue = false;    // the byte after a CR is the LF of its pair
  bool shortRows = false;  // the index shows the page's lines to be short
};

// Splits a block into rows from `position` on, until the block or the page
// is used up. It marks each row made of this block alone in WatchedRows:
// when it watches, by whether both watched bytes stand in the row;
// otherwise as `marked` says.
template <bool kWatching>
void SplitBlock(const uint8_t* bytes, int32_t delivered, int32_t position, int32_t capacity, bool marked,
                const kernels::WatchedBytes& watch, SplitState& state) {
  const int32_t shortCopy = state.shortRows ? kShortCopy : -1;
  LineEndWalk<kWatching> walk(bytes, delivered, watch);
  shell::ShortText& line = state.line;
  while (position < delivered) {
    int32_t lineEnd = walk.Next();
    if (lineEnd < 0) {
      // A line longer than a row keeps its first 255 bytes.
      line.Append(bytes + position, delivered - position);
      break;
    }
    // The line is built in its row, not copied there: the row is written
    // only once the line is complete, so rows past the count stay as they
    // were.
    shell::ShortText& row = PageBuffer[static_cast<size_t>(++state.filled)];
    if (line.length == 0) {
      const int32_t length = lineEnd - position;
      row.length =
          static_cast<uint8_t>(length < shell::ShortText::kCapacity ? length : shell::ShortText::kCapacity);
      // The bytes past the row's length are unset in any text, so a short
      // row takes one straight run of moves: no loop whose end a varying
      // length would mispredict.
      if (row.length <= shortCopy && position + kShortCopy <= capacity) {
        std::memcpy(row.bytes.data(), bytes + position, kShortCopy);
      } else if (row.length <= kStraightCopy && position + kStraightCopy <= capacity) {
        std::memcpy(row.bytes.data(), bytes + position, kStraightCopy);
      } else {
        CopyRowBytes(row.bytes.data(), bytes + position, row.length);
      }
      WatchedRows[static_cast<size_t>(state.filled)] = kWatching ? walk.lineWatched : marked;
    } else {
      row.length = 0;
      row.Append(line);
      row.Append(bytes + position, lineEnd - position);
      line.length = 0;
    }
    if (state.filled == kPageRows) break;
    position = lineEnd + 1;
    if (position == delivered) {
      state.dropDue = true;
      break;
    }
    if (bytes[position] != kernels::kLineEnd) ++position;  // the LF of the pair, or what stands there
  }
  state.tabSeen = state.tabSeen || walk.tabSeen;
}

}  // namespace

int32_t LoadPage() {
  HeldReadBuffer buffer;
  int64_t firstRead = expectedPageBytes > 0 ? expectedPageBytes : kDefaultFirstRead;
  expectedPageBytes = 0;
  int32_t blockSize = firstRead < buffer.blockSize ? static_cast<int32_t>(firstRead) : buffer.blockSize;
  // In a file of the size the index was built from, bytes past the last CR
  // form no line: the load stops there rather than read a tail without line
  // ends (a huge file without a CR would otherwise be read whole each time).
  const int64_t stopAt =
      SegmentIndex.ScannedSize >= 0 && shell::FileSizeOf(ViewedFile) == SegmentIndex.ScannedSize
          ? SegmentIndex.LinesEnd
          : INT64_MAX;
  SplitState state;
  state.shortRows = firstRead <= int64_t{kPageRows} * kShortPageRowBytes;
  // Without a watch every row may hold anything; so may the blank rows past
  // the count, and a line that spans two reads (only its last part is watched).
  WatchedRows.fill(true);
  while (state.filled < kPageRows && !shell::AtEndOfFile(ViewedFile) && ViewedFile.position < stopAt) {
    const int64_t left = stopAt - ViewedFile.position;
    const int32_t ask = left < blockSize ? static_cast<int32_t>(left) : blockSize;
    int32_t delivered = shell::BlockRead(ViewedFile, buffer.bytes, ask);
    if (delivered <= 0) break;
    blockSize = buffer.blockSize;
    const uint8_t* bytes = buffer.bytes;
    int32_t position = 0;
    if (state.dropDue) {
      state.dropDue = false;
      if (bytes[0] != kernels::kLineEnd) position = 1;
    }
    // A block in which a watched byte stands nowhere has no row that holds
    // both: its split need not watch, and it marks every row of the block
    // as one that cannot match.
    if (PageWatch.active && BlockHolds(bytes, delivered, PageWatch, 0) &&
        BlockHolds(bytes, delivered, PageWatch, 1)) {
      SplitBlock<true>(bytes, delivered, position, buffer.blockSize, true, PageWatch, state);
    } else {
      SplitBlock<false>(bytes, delivered, position, buffer.blockSize, !PageWatch.active,
                        kernels::WatchedBytes{}, state);
    }
  }
  tabFreeRows = state.tabSeen ? 0 : state.filled;
  return state.filled;
}

void PreparePage(int32_t count) {
  // Used once: the rows may be rewritten before another preparation.
  int32_t tabFree = tabFreeRows <= count ? tabFreeRows : count;
  if (tabFree < 0) tabFree = 0;
  tabFreeRows = 0;
  // The rows known to hold no TAB are left as they are without a look.
  for (int row = tabFree + 1; row <= kPageRows; ++row) {
    shell::ShortText& text = PageBuffer[static_cast<size_t>(row)];
    if (row > count) {
      text.length = kBlankRowWidth;
      std::memset(text.bytes.data(), ' ', kBlankRowWidth);
      continue;
    }
    PrepareRow(text);
  }
}

void PrepareRow(shell::ShortText& row) {
  if (std::memchr(row.bytes.data(), kernels::kTab, row.length) == nullptr) return;
  shell::ShortText expanded;
  for (int at = 1; at <= row.length && expanded.length < shell::ShortText::kCapacity; ++at) {
    uint8_t byte = row.At(at);
    if (byte == kernels::kTab) {
      expanded.Append(reinterpret_cast<const uint8_t*>("        "), kTabWidth);
    } else {
      expanded.Append(byte);
    }
  }
  row = expanded;
}

int32_t ReadOpenSegmentPage(int32_t segment) {
  SeekHandle(FindSegmentNode(segment).Offset);
  expectedPageBytes = PageBytesOf(segment);
  const int32_t count = LoadPage();
  PreparePage(count);
  return count;
}

int32_t ReadSegmentPage(int32_t segment) {
  OpenAtSegment(segment);
  int32_t count = LoadPage();
  shell::CloseFile(ViewedFile);
  PreparePage(count);
  return count;
}

}  // namespace segments
