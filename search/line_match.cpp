// The line test: one pass over the row gives bit masks of the byte 3 and of
// the places where the text's first and last bytes stand; a place that has
// both, the text's length apart, is verified byte by byte. A row without
// codes is searched in place; a row with codes is stripped (and searched the
// same way) only when both bytes occur in it, since stripping only removes
// bytes. A walk through a large file runs this once per line.
#include "search/line_match.h"

#include <cstring>

#if defined(__x86_64__)  // where SSE2 is always there
#include <emmintrin.h>
#define SKIMLORE_SSE2_ROWS 1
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
struct RowMasks {
  uint64_t first[kMaskWords];
  uint64_t last[kMaskWords];
  uint64_t codes[kMaskWords];
};

inline bool IsLetter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

// The same masks byte by byte: the reference the SIMD scan is tested against.
void ScanBytes(const uint8_t* bytes, int count, const SearchPattern& pattern, RowMasks& masks) {
  for (int i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    const uint64_t bit = uint64_t{1} << (i & 63);
    if ((byte | pattern.firstOr) == pattern.firstValue) masks.first[i >> 6] |= bit;
    if ((byte | pattern.lastOr) == pattern.lastValue) masks.last[i >> 6] |= bit;
    if (byte == kColourCode) masks.codes[i >> 6] |= bit;
  }
}

#if SKIMLORE_SSE2_ROWS
// `bytes` is the start of a 255-byte array; bytes past `count` are read but
// never counted. The last 15 bytes are loaded from one byte earlier, so no
// load passes the array's end. Each word of the masks is gathered in
// registers and stored once.
inline void ScanSse2(const uint8_t* bytes, int count, const SearchPattern& pattern, RowMasks& masks) {
  const __m128i firstValue = _mm_set1_epi8(static_cast<char>(pattern.firstValue));
  const __m128i firstOr = _mm_set1_epi8(static_cast<char>(pattern.firstOr));
  const __m128i lastValue = _mm_set1_epi8(static_cast<char>(pattern.lastValue));
  const __m128i lastOr = _mm_set1_epi8(static_cast<char>(pattern.lastOr));
  const __m128i code = _mm_set1_epi8(static_cast<char>(kColourCode));
  int word = 0;
  for (; word * 64 < count; ++word) {
    uint64_t first = 0, last = 0, codes = 0;
    for (int part = 0; part < 64; part += 16) {
      const int at = word * 64 + part;
      if (at >= count) break;
      const int from = at + 16 <= shell::ShortText::kCapacity ? at : shell::ShortText::kCapacity - 16;
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
      const int drop = at - from;
      auto mask = [&](__m128i equal) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(equal)) >> drop) << part;
      };
      first |= mask(_mm_cmpeq_epi8(_mm_or_si128(chunk, firstOr), firstValue));
      last |= mask(_mm_cmpeq_epi8(_mm_or_si128(chunk, lastOr), lastValue));
      codes |= mask(_mm_cmpeq_epi8(chunk, code));
    }
    // Bits past the count come from bytes that are not the row's.
    const int kept = count - word * 64;
    if (kept < 64) {
      const uint64_t keep = (uint64_t{1} << kept) - 1;
      first &= keep;
      last &= keep;
      codes &= keep;
    }
    masks.first[word] = first;
    masks.last[word] = last;
    masks.codes[word] = codes;
  }
  for (; word < kMaskWords; ++word) masks.first[word] = masks.last[word] = masks.codes[word] = 0;
}
#endif

inline void ScanRow(const uint8_t* bytes, int count, const SearchPattern& pattern, RowMasks& masks) {
#if SKIMLORE_SSE2_ROWS
  if (LineTestScanKind == LineTestScan::Sse2) {
    ScanSse2(bytes, count, pattern, masks);
    return;
  }
#endif
  masks = RowMasks{};
  ScanBytes(bytes, count, pattern, masks);
}

bool AnySet(const uint64_t (&words)[kMaskWords]) { return (words[0] | words[1] | words[2] | words[3]) != 0; }

// Whether the text stands at a place where its first byte and, the length
// on, its last byte are: the bytes between are verified.
bool VerifyCandidates(const uint8_t* bytes, const RowMasks& masks, const SearchPattern& pattern) {
  const int shift = pattern.length - 1;
  const int wordShift = shift >> 6;
  const int bitShift = shift & 63;
  const int middle = pattern.length - 2;
  for (int word = 0; word < kMaskWords; ++word) {
    if (masks.first[word] == 0) continue;
    // The last-byte mask moved back by the length, so that bit i says
    // whether the last byte stands where an occurrence at i would end.
    const int from = word + wordShift;
    uint64_t ends = from < kMaskWords ? masks.last[from] >> bitShift : 0;
    if (bitShift != 0 && from + 1 < kMaskWords) ends |= masks.last[from + 1] << (64 - bitShift);
    uint64_t candidates = masks.first[word] & ends;
    while (candidates != 0) {
      const uint8_t* at = bytes + word * 64 + __builtin_ctzll(candidates);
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

LineTestScan LineTestScanKind =
#if SKIMLORE_SSE2_ROWS
    LineTestScan::Sse2;
#else
    LineTestScan::Bytes;
#endif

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

bool LineMatches(const shell::ShortText& row, const SearchPattern& pattern) {
  if (pattern.length == 0 || pattern.length > row.length) return false;
  RowMasks masks;
  ScanRow(row.bytes.data(), row.length, pattern, masks);
  if (!AnySet(masks.first) || !AnySet(masks.last)) return false;
  if (!AnySet(masks.codes)) return VerifyCandidates(row.bytes.data(), masks, pattern);
  uint8_t visible[shell::ShortText::kCapacity];
  const int count = VisibleBytes(row, false, visible);
  if (count < pattern.length) return false;
  ScanRow(visible, count, pattern, masks);
  return VerifyCandidates(visible, masks, pattern);
}

}  // namespace search
