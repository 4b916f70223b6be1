// Finding line ends (CR bytes) in a block quickly: the index build counts
// them a block at a time and needs an exact position only at every 128th;
// the page loader splits a block at each of them and notes its TABs, and
// for a search where the bytes it watches stand.
#pragma once

#include <array>
#include <cstdint>

#include "index/index_seams.h"

#if defined(__x86_64__)  // where SSE2 is always there
#include <emmintrin.h>
#define SKIMLORE_X86_SCAN 1
#endif

namespace segments {

constexpr uint8_t kLineEnd = 13;  // CR
constexpr uint8_t kTab = 9;

// Whether the processor can scan blocks this way (Seams.lineEndScan says
// how they are scanned).
bool LineEndScanSupported(LineEndScan kind);

// Looks for the `wanted`-th CR (wanted >= 1) in data[0..size). Gives its
// position from 0, or -1 when the block holds fewer; `seen` is then the
// number of CRs the block holds.
int32_t FindNthLineEnd(const uint8_t* data, int32_t size, int32_t wanted, int32_t& seen);

// Two bytes the page split looks out for (the search walk's two rarest text
// bytes, compared as the line test compares them: (b | orMask) == value);
// never a CR, an LF, a TAB, a blank or a byte 3. Both may be the same. A
// mask is 0 or 0x20.
struct WatchedBytes {
  bool active = false;
  std::array<uint8_t, 2> values{};
  std::array<uint8_t, 2> orMasks{};
};

#if SKIMLORE_X86_SCAN
// The watched bytes and their masks, each 16 times over.
struct WatchVectors {
  __m128i values[2];
  __m128i orMasks[2];
  explicit WatchVectors(const WatchedBytes& watch)
      : values{Wide(watch.values[0]), Wide(watch.values[1])},
        orMasks{Wide(watch.orMasks[0]), Wide(watch.orMasks[1])} {}
  static __m128i Wide(uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
};

// Bit masks of 64 bytes from one set of loads: the CRs (given), where the
// watched bytes stand (when watching) and whether a TAB is among them;
// written out in full, as a loop here is not unrolled.
inline uint64_t LineEndMaskNotingTab(const uint8_t* data, bool& tabSeen, bool watching,
                                     const WatchVectors& vectors, uint64_t& watchedOne,
                                     uint64_t& watchedOther) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kLineEnd));
  const __m128i tab = _mm_set1_epi8(static_cast<char>(kTab));
  auto load = [&](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)); };
  auto bits = [](__m128i equal) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(equal)));
  };
  const __m128i b0 = load(0);
  const __m128i b1 = load(16);
  const __m128i b2 = load(32);
  const __m128i b3 = load(48);
  const __m128i tabs = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b0, tab), _mm_cmpeq_epi8(b1, tab)),
                                    _mm_or_si128(_mm_cmpeq_epi8(b2, tab), _mm_cmpeq_epi8(b3, tab)));
  if (_mm_movemask_epi8(tabs) != 0) tabSeen = true;
  if (watching) {
    auto places = [&](int k) {
      auto seen = [&](__m128i bytes) {
        return bits(_mm_cmpeq_epi8(_mm_or_si128(bytes, vectors.orMasks[k]), vectors.values[k]));
      };
      return seen(b0) | (seen(b1) << 16) | (seen(b2) << 32) | (seen(b3) << 48);
    };
    watchedOne = places(0);
    watchedOther = places(1);
  }
  return bits(_mm_cmpeq_epi8(b0, cr)) | (bits(_mm_cmpeq_epi8(b1, cr)) << 16) |
         (bits(_mm_cmpeq_epi8(b2, cr)) << 32) | (bits(_mm_cmpeq_epi8(b3, cr)) << 48);
}
#endif

// Walks the CRs of one block in order, 64 bytes at a time as bit masks, so
// each byte is looked at once however short the lines are. Notes whether a
// TAB lies in the bytes it looked at (a little past the last CR given too,
// which only costs the page a TAB scan), and when watching, whether both
// watched bytes stand between the CR given and the one before it (or the
// block's start). Without a watch it does none of the watch's work.
template <bool kWatching>
struct LineEndWalk {
  const uint8_t* data;
  int32_t size;
  int32_t base = -64;     // start of the window the masks are of
  uint64_t lineEnds = 0;  // CRs of the window not given yet
  // Places of each watched byte in the window not yet passed, and whether
  // it stood in an earlier window since the last CR (scalars, not arrays:
  // they stay in registers through the split's loop).
  uint64_t watchedOne = 0, watchedOther = 0;
  bool carriedOne = false, carriedOther = false;
  bool wide = Seams.lineEndScan != LineEndScan::Bytes;  // the kind, read once per block
  bool tabSeen = false;
  bool lineWatched = false;  // both watched bytes stood before the CR Next gave last
  WatchedBytes watch;
#if SKIMLORE_X86_SCAN
  WatchVectors vectors{watch};
#endif

  LineEndWalk(const uint8_t* block, int32_t blockSize, const WatchedBytes& watching = WatchedBytes{})
      : data(block), size(blockSize), watch(watching) {}

  // The first CR after those given already, or -1 when the block has no
  // more. The page split steps over no CR but these, so it never asks for
  // a place: each window's mask is only used up. Inline: the page split
  // calls it once per line.
  int32_t Next() {
    while (lineEnds == 0) {
      if constexpr (kWatching) {
        carriedOne = carriedOne || watchedOne != 0;
        carriedOther = carriedOther || watchedOther != 0;
      }
      base += 64;
      if (base >= size) return -1;
      LoadWindow();
    }
    if constexpr (kWatching) {
      const uint64_t before = (lineEnds & (0 - lineEnds)) - 1;  // the places before the CR
      lineWatched =
          (carriedOne || (watchedOne & before) != 0) && (carriedOther || (watchedOther & before) != 0);
      // The CR's own place is never a watched byte's.
      watchedOne &= ~before;
      watchedOther &= ~before;
      carriedOne = false;
      carriedOther = false;
    }
    const int32_t at = base + __builtin_ctzll(lineEnds);
    lineEnds &= lineEnds - 1;
    return at;
  }

 private:
  void LoadWindow() {
#if SKIMLORE_X86_SCAN
    if (wide && base + 64 <= size) {
      lineEnds = LineEndMaskNotingTab(data + base, tabSeen, kWatching, vectors, watchedOne, watchedOther);
      return;
    }
#endif
    uint64_t tabs = 0;
    lineEnds = 0;
    watchedOne = 0;
    watchedOther = 0;
    const int32_t end = base + 64 < size ? base + 64 : size;
    for (int32_t at = base; at < end; ++at) {
      const uint64_t place = uint64_t{1} << (at - base);
      if (data[at] == kLineEnd) lineEnds |= place;
      tabs |= static_cast<uint64_t>(data[at] == kTab);
      if (kWatching && (data[at] | watch.orMasks[0]) == watch.values[0]) watchedOne |= place;
      if (kWatching && (data[at] | watch.orMasks[1]) == watch.values[1]) watchedOther |= place;
    }
    if (tabs != 0) tabSeen = true;
  }
};

}  // namespace segments
