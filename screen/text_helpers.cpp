// The text helpers: upper-casing, left part, runs of one byte, trailing-blank
// trimming, decimal text and colour-code stripping.
#include "screen/text_helpers.h"

#include <cstdio>

namespace screen {

ShortText UpperText(const ShortText& text) {
  ShortText result = text;
  for (int i = 0; i < result.length; ++i) {
    uint8_t& byte = result.bytes[static_cast<size_t>(i)];
    if (byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 32);
  }
  return result;
}

ShortText LeftText(const ShortText& text, uint8_t count) {
  ShortText result = text;
  if (count < result.length) result.length = count;
  return result;
}

ShortText RepeatChar(uint8_t count, uint8_t character) {
  ShortText result;
  result.length = count;
  result.bytes.fill(character);
  return result;
}

ShortText TrimRight(const ShortText& text) {
  ShortText result = text;
  while (result.length > 0 && result.bytes[static_cast<size_t>(result.length - 1)] == ' ') --result.length;
  return result;
}

ShortText IntToText(int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  return ShortText(digits);
}

ShortText StripCodes(const ShortText& text) {
  ShortText result;
  int i = 1;
  while (i <= text.length) {
    // A code whose code character lies past the text's end is dropped with it.
    if (text.At(i) == 3 && (i == text.length || text.At(i + 1) != 0)) {
      i += 2;
    } else {
      result.Append(text.At(i));
      ++i;
    }
  }
  return result;
}

}  // namespace screen
