// The line test: colour codes stripped and case folded without allocating,
// and the substring found by memchr on its first byte. A walk through a large
// file runs this once per line, so a row without codes is searched in place.
#include "search/line_match.h"

#include <cstring>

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

}  // namespace

SearchPattern PreparePattern(const shell::ShortText& text, bool exactCase) {
  SearchPattern pattern;
  pattern.length = text.length;
  pattern.foldCase = !exactCase;
  for (int i = 0; i < text.length; ++i) {
    uint8_t byte = text.bytes[static_cast<size_t>(i)];
    pattern.bytes[static_cast<size_t>(i)] = exactCase ? byte : kFold[byte];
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
  const uint8_t* bytes = row.bytes.data();
  const size_t length = row.length;
  // Stripping codes only removes bytes, so a row that lacks the text's first
  // byte (in either case, when case is ignored) cannot match: most rows of a
  // long walk end here.
  const uint8_t first = pattern.bytes[0];
  const uint8_t firstLower =
      pattern.foldCase && first >= 'A' && first <= 'Z' ? static_cast<uint8_t>(first + 32) : first;
  if (std::memchr(bytes, first, length) == nullptr &&
      (firstLower == first || std::memchr(bytes, firstLower, length) == nullptr)) {
    return false;
  }
  if (!pattern.foldCase && std::memchr(bytes, kColourCode, length) == nullptr) {
    return FindPattern(bytes, row.length, pattern) >= 0;
  }
  uint8_t visible[shell::ShortText::kCapacity];
  int count = VisibleBytes(row, pattern.foldCase, visible);
  return FindPattern(visible, count, pattern) >= 0;
}

}  // namespace search
