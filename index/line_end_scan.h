// Finding line ends (CR bytes) in a block quickly: the index build counts
// them a block at a time and needs an exact position only at every 128th;
// the page loader splits a block at each of them and notes its TABs, and
// for a search where the bytes it watches stand.
#pragma once

#include <cstdint>

#include "index/index_seams.h"
#include "platform/byte_kernels.h"

namespace segments {

// Looks for the `wanted`-th CR (wanted >= 1) in data[0..size), in the kind
// of scan the kernels' seam says. Gives its position from 0, or -1 when the
// block holds fewer; `seen` is then the number of CRs the block holds.
int32_t FindNthLineEnd(const uint8_t* data, int32_t size, int32_t wanted, int32_t& seen);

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
  bool wide = kernels::KernelTestSeams.scanKind != kernels::ScanKind::Bytes;  // the kind, read once per block
  bool tabSeen = false;
  bool lineWatched = false;  // both watched bytes stood before the CR Next gave last
  kernels::WatchedBytes watch;
#if SKIMLORE_X86_SCAN
  kernels::WatchVectors vectors{watch};
#endif

  LineEndWalk(const uint8_t* block, int32_t blockSize,
              const kernels::WatchedBytes& watching = kernels::WatchedBytes{})
      : data(block), size(blockSize), watch(watching) {}

  // Gives the first CR after those it gave already, or -1 when the block
  // has no more. The page split steps over no CR but these, so it never
  // asks for a place: the walk only uses up each window's mask. It is
  // inline because the page split calls it once per line.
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
      lineEnds =
          kernels::LineEndMaskNotingTab(data + base, tabSeen, kWatching, vectors, watchedOne, watchedOther);
      return;
    }
#endif
    kernels::WindowMasks masks;
    kernels::WindowMasksBytes(data + base, base + 64 < size ? 64 : size - base, kWatching, watch, masks);
    lineEnds = masks.lineEnds;
    watchedOne = masks.watchedOne;
    watchedOther = masks.watchedOther;
    if (masks.tab) tabSeen = true;
  }
};

}  // namespace segments
