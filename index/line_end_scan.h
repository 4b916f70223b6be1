// Finding line ends (CR bytes) in a block quickly: the index build counts
// them a block at a time and needs an exact position only at every 128th;
// the page loader splits a block at each of them and notes its TABs.
#pragma once

#include <cstdint>

#if defined(__x86_64__)  // where SSE2 is always there
#include <emmintrin.h>
#define SKIMLORE_X86_SCAN 1
#endif

namespace segments {

constexpr uint8_t kLineEnd = 13;  // CR
constexpr uint8_t kTab = 9;

// How blocks are scanned: chosen at start for the processor; tests may set
// any kind that LineEndScanSupported accepts.
enum class LineEndScan { Bytes, Sse2, Avx2 };
extern LineEndScan LineEndScanKind;
bool LineEndScanSupported(LineEndScan kind);

// Looks for the `wanted`-th CR (wanted >= 1) in data[0..size). Gives its
// position from 0, or -1 when the block holds fewer; `seen` is then the
// number of CRs the block holds.
int32_t FindNthLineEnd(const uint8_t* data, int32_t size, int32_t wanted, int32_t& seen);

#if SKIMLORE_X86_SCAN
// The CRs and the TABs of 64 bytes as two bit masks, from one set of loads.
inline void LineEndAndTabMasks(const uint8_t* data, uint64_t& lineEnds, uint64_t& tabs) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kLineEnd));
  const __m128i tab = _mm_set1_epi8(static_cast<char>(kTab));
  lineEnds = 0;
  tabs = 0;
  for (int at = 0; at < 64; at += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    lineEnds |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr))))
                << at;
    tabs |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab)))) << at;
  }
}
#endif

// Walks the CRs of one block in order, 64 bytes at a time as bit masks, so
// each byte is looked at once however short the lines are. Notes whether a
// TAB lies in the bytes it looked at (a little past the last CR given too,
// which only costs the page a TAB scan).
struct LineEndWalk {
  const uint8_t* data;
  int32_t size;
  int32_t base = -64;     // start of the window the masks are of
  uint64_t lineEnds = 0;  // CRs of the window not given yet
  bool tabSeen = false;

  LineEndWalk(const uint8_t* block, int32_t blockSize) : data(block), size(blockSize) {}
  // The first CR at or after `from`, or -1 when the block has none.
  int32_t Next(int32_t from);

 private:
  void LoadWindow();
};

// Inline: the page split calls it once per line.
inline void LineEndWalk::LoadWindow() {
  uint64_t tabs = 0;
  lineEnds = 0;
#if SKIMLORE_X86_SCAN
  if (LineEndScanKind != LineEndScan::Bytes && base + 64 <= size) {
    LineEndAndTabMasks(data + base, lineEnds, tabs);
    if (tabs != 0) tabSeen = true;
    return;
  }
#endif
  const int32_t end = base + 64 < size ? base + 64 : size;
  for (int32_t at = base; at < end; ++at) {
    lineEnds |= static_cast<uint64_t>(data[at] == kLineEnd) << (at - base);
    tabs |= static_cast<uint64_t>(data[at] == kTab);
  }
  if (tabs != 0) tabSeen = true;
}

inline int32_t LineEndWalk::Next(int32_t from) {
  if (from >= size) return -1;
  const int32_t window = from & ~63;
  if (window != base) {
    base = window;
    LoadWindow();
  }
  lineEnds &= ~uint64_t{0} << (from - base);
  while (lineEnds == 0) {
    base += 64;
    if (base >= size) return -1;
    LoadWindow();
  }
  const int32_t at = base + __builtin_ctzll(lineEnds);
  lineEnds &= lineEnds - 1;
  return at;
}

}  // namespace segments
