// The line test: one pass over the row (the byte kernels' first/last-byte
// filter) gives bit masks of the byte 3 and of the places where the text's
// first and last bytes stand; a place that has
// both, the text's length apart, is verified byte by byte. A row without
// codes is searched in place; a row with codes is stripped (and searched the
// same way) only when both bytes occur in it, since stripping only removes
// bytes. A walk through a large file runs this once per line it cannot rule
// out by the text's two rarest bytes, which are chosen here too.
#include "search/line_match.h"

#include <cstring>

namespace search {

namespace {

constexpr uint8_t kColourCode = 3;

using kernels::kFold;
using kernels::RowBytes;

inline bool IsLetter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

[[gnu::always_inline]] inline void ScanRow(const RowBytes& bytes, int count, const SearchPattern& pattern,
                                           kernels::RowFilter& scan) {
  scan = kernels::RowFilter{};
#if SKIMLORE_X86_SCAN
  if (kernels::KernelTestSeams.scanKind != kernels::ScanKind::Bytes) {
    kernels::FilterRowSse2(bytes, count, pattern.length, pattern.ends, kColourCode, scan);
    return;
  }
#endif
  kernels::FilterRowBytes(bytes, count, pattern.length, pattern.ends, kColourCode, scan);
}

// Whether the text stands at one of the candidate places: the bytes between
// its first and last are verified.
bool VerifyCandidates(const RowBytes& bytes, const kernels::RowFilter& scan, const SearchPattern& pattern) {
  const int middle = pattern.length - 2;
  for (int word = 0; word < kernels::kRowMaskWords; ++word) {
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
    compareAs(pattern.bytes[0], pattern.ends.firstValue, pattern.ends.firstOr);
    compareAs(pattern.bytes[pattern.length - 1u], pattern.ends.lastValue, pattern.ends.lastOr);
  }
  kernels::EndBytes& ends = pattern.ends;
  ends.firstValues.fill(ends.firstValue);
  ends.firstOrs.fill(ends.firstOr);
  ends.lastValues.fill(ends.lastValue);
  ends.lastOrs.fill(ends.lastOr);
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
  kernels::RowFilter scan;  // NOLINT(cppcoreguidelines-pro-type-member-init): ScanRow sets it whole
  ScanRow(visible, count, pattern, scan);
  return scan.anyCandidate && VerifyCandidates(visible, scan, pattern);
}

}  // namespace

kernels::WatchedBytes WatchedBytesOf(const SearchPattern& pattern) {
  kernels::WatchedBytes watch;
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
  kernels::RowFilter scan;  // NOLINT(cppcoreguidelines-pro-type-member-init): ScanRow sets it whole
  ScanRow(row.bytes, row.length, pattern, scan);
  if (!scan.noted) return scan.anyCandidate && VerifyCandidates(row.bytes, scan, pattern);
  if (!scan.first || !scan.last) return false;
  return StrippedRowMatches(row, pattern);
}

}  // namespace search
