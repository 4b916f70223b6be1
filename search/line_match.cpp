// The line test: one pass over the row gives bit masks of the byte 3 and of
// the places where the text's first and last bytes stand; a place that has
// both, the text's length apart, is verified byte by byte. A row without
// codes is searched in place; a row with codes is stripped (and searched the
// same way) only when both bytes occur in it, since stripping only removes
// bytes. A walk through a large file runs this once per line it cannot rule
// out by the text's two rarest bytes, which are chosen here too.
#include "search/line_match.h"

#include <cstring>

#if SKIMLORE_SSE2_ROWS
#include <emmintrin.h>
#endif

namespace search {

namespace {

constexpr uint8_t kColourCode = 3;

constexpr std::array<uint8_t, 256> MakeFoldTable() {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[static_cast<size_t>(byte)] = static_cast<uint8_t>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kFold = MakeFoldTable();

constexpr int kMaskWords = 4;  // 256 bits: one per byte of a row

// A row's bytes as the scan reads them: the whole room of a text, so that a
// 16-byte load anywhere below its last 16 bytes stays inside.
using RowBytes = std::array<uint8_t, shell::ShortText::kCapacity>;

// What one pass over a row learns: where the text's first byte stands with
// its last byte the text's length on (the places an occurrence can start),
// whether the row holds a byte 3, and whether the first byte occurs where an
// occurrence could start and the last where one could end.
struct RowScan {
  uint64_t candidates[kMaskWords];
  bool anyCandidate;
  bool codes;
  bool first;
  bool last;
};

inline bool IsLetter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

// The same byte by byte: the reference the SIMD scan is tested against.
void ScanBytes(const RowBytes& bytes, int count, const SearchPattern& pattern, RowScan& scan) {
  const int span = pattern.length - 1;
  auto byteAt = [&](int i) { return bytes[static_cast<size_t>(i)]; };
  auto isFirst = [&](int i) { return (byteAt(i) | pattern.firstOr) == pattern.firstValue; };
  auto isLast = [&](int i) { return (byteAt(i) | pattern.lastOr) == pattern.lastValue; };
  for (int i = 0; i < count; ++i) {
    if (byteAt(i) == kColourCode) scan.codes = true;
    if (i + span < count && isFirst(i)) {
      scan.first = true;
      if (isLast(i + span)) {
        scan.candidates[i >> 6] |= uint64_t{1} << (i & 63);
        scan.anyCandidate = true;
      }
    }
    if (i >= span && isLast(i)) scan.last = true;
  }
}

#if SKIMLORE_SSE2_ROWS
// 16 bytes from kKeepPlaces + 16 - n keep the first n places of a mask.
alignas(16) constexpr uint8_t kKeepPlaces[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Bytes of the row past `count` are read but never counted. Each 16 places are tested with one load at the
// place and one at the place plus the length less 1, ANDed: one mask per 16 places. The same two loads are
// tested for the byte 3: the first loads cover the places an occurrence can start, the second the places one
// can end, and together the whole row unless the text is longer than half of it. While both loads lie in the
// array, the last 16 places are masked to the row with a vector; near the array's end a load that would pass
// it is made from its last 16 bytes and its masks moved to match.
[[gnu::always_inline]] inline void ScanSse2(const RowBytes& bytes, int count, const SearchPattern& pattern,
                                            RowScan& scan) {
  constexpr int kLastLoad = shell::ShortText::kCapacity - 16;
  auto wide = [](const std::array<uint8_t, 16>& lanes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.data()));
  };
  const __m128i firstValue = wide(pattern.firstValues);
  const __m128i firstOr = wide(pattern.firstOrs);
  const __m128i lastValue = wide(pattern.lastValues);
  const __m128i lastOr = wide(pattern.lastOrs);
  const __m128i code = _mm_set1_epi8(static_cast<char>(kColourCode));
  auto load = [&](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at)); };
  auto bits = [](__m128i equal) { return static_cast<uint32_t>(_mm_movemask_epi8(equal)); };
  const int span = pattern.length - 1;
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
      scan.candidates[at >> 6] |= static_cast<uint64_t>(both) << (at & 63);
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
    scan.candidates[at >> 6] |= static_cast<uint64_t>(first & last) << (at & 63);
  }
  scan.anyCandidate = anyBits != 0;
  scan.first = firstBits != 0 || bits(firsts) != 0;
  scan.last = lastBits != 0 || bits(lasts) != 0;
  scan.codes =
      codeBits != 0 || bits(codes) != 0 ||
      (span > starts && std::memchr(bytes.data() + starts, kColourCode, static_cast<size_t>(span - starts)));
}
#endif

[[gnu::always_inline]] inline void ScanRow(const RowBytes& bytes, int count, const SearchPattern& pattern,
                                           RowScan& scan) {
  scan = RowScan{};
#if SKIMLORE_SSE2_ROWS
  if (Seams.lineTestScan == LineTestScan::Sse2) {
    ScanSse2(bytes, count, pattern, scan);
    return;
  }
#endif
  ScanBytes(bytes, count, pattern, scan);
}

// Whether the text stands at one of the candidate places: the bytes between
// its first and last are verified.
bool VerifyCandidates(const RowBytes& bytes, const RowScan& scan, const SearchPattern& pattern) {
  const int middle = pattern.length - 2;
  for (int word = 0; word < kMaskWords; ++word) {
    uint64_t candidates = scan.candidates[word];
    while (candidates != 0) {
      const uint8_t* at = bytes.data() + word * 64 + __builtin_ctzll(candidates);
      candidates &= candidates - 1;
      if (middle <= 0) return true;
      if (!pattern.foldCase) {
        if (std::memcmp(at + 1, pattern.bytes.data() + 1, static_cast<size_t>(middle)) == 0) return true;
        continue;
      }
      int k = 1;
      while (k <= middle && kFold[at[k]] == pattern.bytes[static_cast<size_t>(k)]) ++k;
      if (k > middle) return true;
    }
  }
  return false;
}

}  // namespace

SearchPattern PreparePattern(const shell::ShortText& text, bool exactCase) {
  SearchPattern pattern;
  pattern.length = text.length;
  pattern.foldCase = !exactCase;
  for (int i = 0; i < text.length; ++i) {
    uint8_t byte = text.bytes[static_cast<size_t>(i)];
    pattern.bytes[static_cast<size_t>(i)] = exactCase ? byte : kFold[byte];
  }
  if (pattern.length != 0) {
    auto compareAs = [&](uint8_t byte, uint8_t& value, uint8_t& orMask) {
      orMask = pattern.foldCase && IsLetter(byte) ? 0x20 : 0;
      value = static_cast<uint8_t>(byte | orMask);
    };
    compareAs(pattern.bytes[0], pattern.firstValue, pattern.firstOr);
    compareAs(pattern.bytes[pattern.length - 1u], pattern.lastValue, pattern.lastOr);
  }
  pattern.firstValues.fill(pattern.firstValue);
  pattern.firstOrs.fill(pattern.firstOr);
  pattern.lastValues.fill(pattern.lastValue);
  pattern.lastOrs.fill(pattern.lastOr);
  return pattern;
}

int VisibleBytes(const shell::ShortText& row, bool foldCase, uint8_t* out) {
  const uint8_t* bytes = row.bytes.data();
  const int length = row.length;
  if (std::memchr(bytes, kColourCode, static_cast<size_t>(length)) == nullptr) {
    if (foldCase) {
      for (int i = 0; i < length; ++i) out[i] = kFold[bytes[i]];
    } else if (length != 0) {
      std::memcpy(out, bytes, static_cast<size_t>(length));
    }
    return length;
  }
  int count = 0;
  int i = 0;
  while (i < length) {
    uint8_t byte = bytes[i];
    // A code is the byte 3 and the byte after it, unless that byte is 0; a
    // byte 3 that ends the row has no code character and is dropped with it.
    if (byte == kColourCode && (i + 1 == length || bytes[i + 1] != 0)) {
      i += 2;
      continue;
    }
    out[count++] = foldCase ? kFold[byte] : byte;
    ++i;
  }
  return count;
}

int FindPattern(const uint8_t* bytes, int count, const SearchPattern& pattern) {
  const int needle = pattern.length;
  if (needle == 0 || needle > count) return -1;
  const uint8_t first = pattern.bytes[0];
  const uint8_t* rest = pattern.bytes.data() + 1;
  const uint8_t* at = bytes;
  const uint8_t* last = bytes + (count - needle);  // the last place an occurrence can start
  while (at <= last) {
    at = static_cast<const uint8_t*>(std::memchr(at, first, static_cast<size_t>(last - at + 1)));
    if (at == nullptr) return -1;
    if (std::memcmp(at + 1, rest, static_cast<size_t>(needle - 1)) == 0) return static_cast<int>(at - bytes);
    ++at;
  }
  return -1;
}

namespace {

constexpr int kNeverWatched = 1 << 20;

// How often a byte stands in text, roughly (per 10,000 bytes of English,
// small letters; capitals a tenth of that); bytes a load cannot watch are
// the most common of all.
constexpr int Commonness(uint8_t byte, bool foldCase) {
  constexpr int kLetters[26] = {820, 150, 280, 430, 1270, 220, 200, 610, 700, 15,  77, 400, 240,
                                670, 750, 190, 10,  600,  630, 910, 280, 98,  240, 15, 200, 7};
  if (byte == 13 || byte == 10 || byte == 9 || byte == ' ' || byte == kColourCode) return kNeverWatched;
  if (byte >= 'a' && byte <= 'z') {
    const int small = kLetters[byte - 'a'];
    return foldCase ? small + small / 10 : small;
  }
  if (byte >= 'A' && byte <= 'Z') {
    const int small = kLetters[byte - 'A'];
    return foldCase ? small + small / 10 : small / 10;
  }
  if (byte >= '0' && byte <= '9') return 50;
  if (byte == '.' || byte == ',') return 100;
  if (byte > ' ' && byte < 127) return 30;
  return 5;
}

// A row with codes in which both the text's first and last bytes occur:
// searched again once stripped. Apart, so that the row without codes, the
// common one, pays for neither the copy's room nor a second scan's code.
[[gnu::noinline]] bool StrippedRowMatches(const shell::ShortText& row, const SearchPattern& pattern) {
  RowBytes visible{};  // the scan's loads read past the visible bytes
  const int count = VisibleBytes(row, false, visible.data());
  if (count < pattern.length) return false;
  RowScan scan;  // NOLINT(cppcoreguidelines-pro-type-member-init): ScanRow sets it whole
  ScanRow(visible, count, pattern, scan);
  return scan.anyCandidate && VerifyCandidates(visible, scan, pattern);
}

}  // namespace

segments::WatchedBytes WatchedBytesOf(const SearchPattern& pattern) {
  segments::WatchedBytes watch;
  uint8_t rarest[2] = {0, 0};  // the two rarest distinct bytes of the text, the rarest first
  int commonness[2] = {kNeverWatched, kNeverWatched};
  for (int i = 0; i < pattern.length; ++i) {
    const uint8_t byte = pattern.bytes[static_cast<size_t>(i)];
    const int common = Commonness(byte, pattern.foldCase);
    if (common >= kNeverWatched || (commonness[0] < kNeverWatched && byte == rarest[0]) ||
        (commonness[1] < kNeverWatched && byte == rarest[1])) {
      continue;
    }
    if (common < commonness[0]) {
      rarest[1] = rarest[0];
      commonness[1] = commonness[0];
      rarest[0] = byte;
      commonness[0] = common;
    } else if (common < commonness[1]) {
      rarest[1] = byte;
      commonness[1] = common;
    }
  }
  if (commonness[0] >= kNeverWatched) return watch;
  if (commonness[1] >= kNeverWatched) rarest[1] = rarest[0];
  watch.active = true;
  for (size_t k = 0; k < 2; ++k) {
    // Compared as the line test compares: ORing 0x20 into a letter of
    // either case gives its small letter when case is ignored.
    const uint8_t byte = rarest[k];
    watch.orMasks[k] = pattern.foldCase && IsLetter(byte) ? 0x20 : 0;
    watch.values[k] = static_cast<uint8_t>(byte | watch.orMasks[k]);
  }
  return watch;
}

bool LineMatches(const shell::ShortText& row, const SearchPattern& pattern) {
  if (pattern.length == 0 || pattern.length > row.length) return false;
  RowScan scan;  // NOLINT(cppcoreguidelines-pro-type-member-init): ScanRow sets it whole
  ScanRow(row.bytes, row.length, pattern, scan);
  if (!scan.codes) return scan.anyCandidate && VerifyCandidates(row.bytes, scan, pattern);
  if (!scan.first || !scan.last) return false;
  return StrippedRowMatches(row, pattern);
}

}  // namespace search
