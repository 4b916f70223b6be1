// The byte kernels every scan of file bytes shares: the bit masks of 64
// bytes (a byte, the CRs with the TABs and watched bytes beside them), the
// nth set bit, the count of a byte in a block, the nth of a byte in a block,
// the first/last-byte filter of a row and the pre-filter's span scan; each
// in the kinds of scan the processor supports (AVX2, SSE2, plain bytes),
// the plain bytes being the reference the others are held to. The case fold
// that the line test and the pre-filter must share lives here too, so that
// the pre-filter never clears a segment the line test would match in.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/short_text.h"

#if defined(__x86_64__)  // where SSE2 is always there
#include <emmintrin.h>
#define SKIMLORE_X86_SCAN 1
#endif

namespace kernels {

constexpr uint8_t kLineEnd = 13;  // CR
constexpr uint8_t kTab = 9;

// How the kernels scan bytes: byte by byte, or with SSE2 or AVX2. The row
// filter has no AVX2 form and runs its SSE2 one for AVX2.
enum class ScanKind { Bytes, Sse2, Avx2 };
// Whether the processor can scan bytes this way.
bool ScanKindSupported(ScanKind kind);
// The fastest kind the processor has.
ScanKind FastestScanKind();

// What a test may set of the kernels: the kind of scan that the line-end
// scans, the count, the page split, the line test and the pre-filter run.
// The default is what the program runs with, so `KernelTestSeams = {}` puts
// it back.
struct KernelSeams {
  ScanKind scanKind = FastestScanKind();
};
extern KernelSeams KernelTestSeams;

// A letter folded to its capital, every other byte itself: the line test
// compares folded bytes when case is ignored, and the pre-filter folds the
// same way, so that it rules out only segments the line test cannot match.
constexpr std::array<uint8_t, 256> MakeFoldTable() {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[static_cast<size_t>(byte)] = static_cast<uint8_t>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
  }
  return table;
}
inline constexpr std::array<uint8_t, 256> kFold = MakeFoldTable();

// Position of the n-th set bit (n >= 1) of a mask that has at least n.
inline int NthSetBit(uint64_t mask, int n) {
  while (--n > 0) mask &= mask - 1;
  return __builtin_ctzll(mask);
}

// The set bits of a mask, without the popcnt instruction, which not every
// x86-64 has (the compiler would otherwise call a library routine).
inline int CountBits(uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555ull;
  mask = (mask & 0x3333333333333333ull) + ((mask >> 2) & 0x3333333333333333ull);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((mask * 0x0101010101010101ull) >> 56);
}

// Where `byte` stands in data[0..count) (count <= 64) as a bit mask, byte
// by byte: the reference, and the tail of a block the wide masks leave.
inline uint64_t ByteMaskBytes(const uint8_t* data, int32_t count, uint8_t byte) {
  uint64_t mask = 0;
  for (int32_t at = 0; at < count; ++at) mask |= static_cast<uint64_t>(data[at] == byte) << at;
  return mask;
}

#if SKIMLORE_X86_SCAN
// The same mask of 64 bytes, made with four SSE2 loads. It is inline
// because the loops that use it call it once per 64 bytes, and a call to an
// AVX2 function for two loads would cost more than it saves.
inline uint64_t ByteMaskSse2(const uint8_t* data, uint8_t byte) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  auto part = [&](int at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))));
  };
  return part(0) | (part(16) << 16) | (part(32) << 32) | (part(48) << 48);
}
#endif

// Where `byte` stands in 64 bytes as a bit mask, in `kind`.
inline uint64_t ByteMask(const uint8_t* data, uint8_t byte, ScanKind kind) {
#if SKIMLORE_X86_SCAN
  if (kind != ScanKind::Bytes) return ByteMaskSse2(data, byte);
#else
  (void)kind;
#endif
  return ByteMaskBytes(data, 64, byte);
}

// How often `byte` stands in data[0..size), in `kind`.
int64_t CountByte(const uint8_t* data, int64_t size, uint8_t byte, ScanKind kind);

// Looks for the `wanted`-th `byte` (wanted >= 1) in data[0..size), in
// `kind`. Gives its position from 0, or -1 when the block holds fewer;
// `seen` is then the number of them the block holds.
int32_t FindNthByte(const uint8_t* data, int32_t size, uint8_t byte, int32_t wanted, int32_t& seen,
                    ScanKind kind);

// Two bytes the page split looks out for (the search walk's two rarest text
// bytes, compared as the line test compares them: (b | orMask) == value);
// never a CR, an LF, a TAB, a blank or a byte 3. Both may be the same. A
// mask is 0 or 0x20.
struct WatchedBytes {
  bool active = false;
  std::array<uint8_t, 2> values{};
  std::array<uint8_t, 2> orMasks{};
};

// The masks of one window of the page split: the CRs, where each watched
// byte stands (when watching) and whether a TAB is among the bytes.
struct WindowMasks {
  uint64_t lineEnds = 0;
  uint64_t watchedOne = 0, watchedOther = 0;
  bool tab = false;
};

// The window masks of data[0..count) (count <= 64) byte by byte: the
// reference, and the tail of a block.
inline void WindowMasksBytes(const uint8_t* data, int32_t count, bool watching, const WatchedBytes& watch,
                             WindowMasks& masks) {
  masks = WindowMasks{};
  uint64_t tabs = 0;
  for (int32_t at = 0; at < count; ++at) {
    const uint64_t place = uint64_t{1} << at;
    if (data[at] == kLineEnd) masks.lineEnds |= place;
    tabs |= static_cast<uint64_t>(data[at] == kTab);
    if (watching && (data[at] | watch.orMasks[0]) == watch.values[0]) masks.watchedOne |= place;
    if (watching && (data[at] | watch.orMasks[1]) == watch.values[1]) masks.watchedOther |= place;
  }
  masks.tab = tabs != 0;
}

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

// Makes the window masks of 64 bytes from one set of SSE2 loads. It is
// written out in full because the compiler does not unroll a loop here, and
// inline because the page split runs it once per window. When it is not
// watching, it leaves the watched masks alone.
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

// The first and last bytes of a text as the filters compare them: a byte b
// stands for one when (b | or) == value. ORing 0x20 into a letter of either
// case gives its small letter, and no other byte gives one.
struct EndBytes {
  uint8_t firstValue = 0, firstOr = 0, lastValue = 0, lastOr = 0;
  // The same four, each 16 times over: loaded by the row filter as they stand.
  std::array<uint8_t, 16> firstValues{}, firstOrs{}, lastValues{}, lastOrs{};
};

// A row's bytes as the row filter reads them: the whole room of a text, so
// that a 16-byte load anywhere below its last 16 bytes stays inside.
using RowBytes = std::array<uint8_t, shell::ShortText::kCapacity>;
constexpr int kRowMaskWords = 4;  // 256 bits: one per byte of a row

// What the first/last-byte filter learns of a row: where the text's first
// byte stands with its last byte the text's length on (the places an
// occurrence can start), whether the noted byte stands in the row, and
// whether the first byte occurs where an occurrence could start and the
// last where one could end. Each filter adds to it (starts cleared).
struct RowFilter {
  uint64_t candidates[kRowMaskWords];
  bool anyCandidate;
  bool noted;
  bool first;
  bool last;
};

// The filter of bytes[0..count) for a text of `length` bytes (1..count),
// byte by byte: the reference the SSE2 filter is held to.
inline void FilterRowBytes(const RowBytes& bytes, int count, int length, const EndBytes& ends, uint8_t noted,
                           RowFilter& filter) {
  const int span = length - 1;
  auto byteAt = [&](int i) { return bytes[static_cast<size_t>(i)]; };
  auto isFirst = [&](int i) { return (byteAt(i) | ends.firstOr) == ends.firstValue; };
  auto isLast = [&](int i) { return (byteAt(i) | ends.lastOr) == ends.lastValue; };
  for (int i = 0; i < count; ++i) {
    if (byteAt(i) == noted) filter.noted = true;
    if (i + span < count && isFirst(i)) {
      filter.first = true;
      if (isLast(i + span)) {
        filter.candidates[i >> 6] |= uint64_t{1} << (i & 63);
        filter.anyCandidate = true;
      }
    }
    if (i >= span && isLast(i)) filter.last = true;
  }
}

#if SKIMLORE_X86_SCAN
// 16 bytes from kKeepPlaces + 16 - n keep the first n places of a mask.
alignas(16) inline constexpr uint8_t kKeepPlaces[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The filter reads the bytes of the row past `count` but never counts them. It tests each 16 places with one
// load at the place and one at the place plus the length less 1, and ANDs the two: one mask per 16 places. It
// tests the same two loads for the noted byte: the first loads cover the places where an occurrence can
// start, the second those where one can end, and together they cover the whole row unless the text is longer
// than half of it. While both loads lie in the array, a vector masks the last 16 places to the row; near the
// array's end, a load that would pass the end is made from its last 16 bytes instead, and its masks are
// shifted to match. It is always inline because the line test runs it once per row.
[[gnu::always_inline]] inline void FilterRowSse2(const RowBytes& bytes, int count, int length,
                                                 const EndBytes& ends, uint8_t noted, RowFilter& filter) {
  constexpr int kLastLoad = shell::ShortText::kCapacity - 16;
  auto wide = [](const std::array<uint8_t, 16>& lanes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.data()));
  };
  const __m128i firstValue = wide(ends.firstValues);
  const __m128i firstOr = wide(ends.firstOrs);
  const __m128i lastValue = wide(ends.lastValues);
  const __m128i lastOr = wide(ends.lastOrs);
  const __m128i code = _mm_set1_epi8(static_cast<char>(noted));
  auto load = [&](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at)); };
  auto bits = [](__m128i equal) { return static_cast<uint32_t>(_mm_movemask_epi8(equal)); };
  const int span = length - 1;
  const int starts = count - span;  // an occurrence can start at 0 .. starts - 1
  __m128i firsts = _mm_setzero_si128();
  __m128i lasts = _mm_setzero_si128();
  __m128i codes = _mm_setzero_si128();
  uint32_t anyBits = 0;
  int at = 0;
  for (; at < starts && at + span <= kLastLoad; at += 16) {
    const __m128i head = load(at);
    const __m128i tail = load(at + span);
    __m128i isFirst = _mm_cmpeq_epi8(_mm_or_si128(head, firstOr), firstValue);
    __m128i isLast = _mm_cmpeq_epi8(_mm_or_si128(tail, lastOr), lastValue);
    __m128i isCode = _mm_or_si128(_mm_cmpeq_epi8(head, code), _mm_cmpeq_epi8(tail, code));
    if (starts - at < 16) {
      const __m128i keep =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepPlaces + 16 - (starts - at)));
      isFirst = _mm_and_si128(isFirst, keep);
      isLast = _mm_and_si128(isLast, keep);
      isCode = _mm_and_si128(isCode, keep);
    }
    firsts = _mm_or_si128(firsts, isFirst);
    lasts = _mm_or_si128(lasts, isLast);
    codes = _mm_or_si128(codes, isCode);
    const uint32_t both = bits(_mm_and_si128(isFirst, isLast));
    if (both != 0) {
      anyBits |= both;
      filter.candidates[at >> 6] |= static_cast<uint64_t>(both) << (at & 63);
    }
  }
  uint32_t firstBits = 0;
  uint32_t lastBits = 0;
  uint32_t codeBits = 0;
  for (; at < starts; at += 16) {
    const int firstFrom = at <= kLastLoad ? at : kLastLoad;
    const int lastFrom = at + span <= kLastLoad ? at + span : kLastLoad;
    const __m128i head = load(firstFrom);
    const __m128i tail = load(lastFrom);
    const uint32_t keep = starts - at >= 16 ? 0xFFFFu : (1u << (starts - at)) - 1;
    auto inRow = [&](__m128i equal, int from, int place) { return (bits(equal) >> (place - from)) & keep; };
    const uint32_t first = inRow(_mm_cmpeq_epi8(_mm_or_si128(head, firstOr), firstValue), firstFrom, at);
    const uint32_t last = inRow(_mm_cmpeq_epi8(_mm_or_si128(tail, lastOr), lastValue), lastFrom, at + span);
    codeBits |= inRow(_mm_cmpeq_epi8(head, code), firstFrom, at) |
                inRow(_mm_cmpeq_epi8(tail, code), lastFrom, at + span);
    firstBits |= first;
    lastBits |= last;
    anyBits |= first & last;
    filter.candidates[at >> 6] |= static_cast<uint64_t>(first & last) << (at & 63);
  }
  filter.anyCandidate = filter.anyCandidate || anyBits != 0;
  filter.first = filter.first || firstBits != 0 || bits(firsts) != 0;
  filter.last = filter.last || lastBits != 0 || bits(lasts) != 0;
  filter.noted =
      filter.noted || codeBits != 0 || bits(codes) != 0 ||
      (span > starts && std::memchr(bytes.data() + starts, noted, static_cast<size_t>(span - starts)));
}
#endif

// What a span is scanned for. A byte b is compared as (b | or) == value,
// which folds a letter of either case when case is ignored; the text's bytes
// are as the line test holds them (capitals when folded).
struct SpanTarget {
  int32_t length = 0;  // 1..255
  bool foldCase = false;
  std::array<uint8_t, 256> bytes{};
  EndBytes ends;
  std::array<uint8_t, 2> watchedValues{}, watchedOrs{};
};

struct SpanFinding {
  bool occurs = false;   // the text stands whole in the span
  bool special = false;  // a byte 3 or a TAB (or a byte 1 or 11) stands in it
  // Whether each watched byte stands in it. The scan looks for them only in
  // spans it scans while special is set (by that span or one before).
  std::array<bool, 2> watched{};

  void Add(const SpanFinding& other) {
    occurs = occurs || other.occurs;
    special = special || other.special;
    watched[0] = watched[0] || other.watched[0];
    watched[1] = watched[1] || other.watched[1];
  }
};

// The pre-filter's span scan: data[0..count) scanned in `kind` (one that
// ScanKindSupported accepts), its findings added to `finding`: whether
// the text occurs (its first and last bytes found the text's length apart,
// then the bytes between verified), whether a colour code or a TAB stands in
// it, and whether each watched byte does. It may stop early once the text is
// found; it looks for the watched bytes only when `finding` is special.
void ScanSpan(const uint8_t* data, int64_t count, const SpanTarget& target, ScanKind kind,
              SpanFinding& finding);

}  // namespace kernels
