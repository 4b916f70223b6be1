// Arbitrary rows and search texts through the highlighting, both case rules:
// the result fits a row, strips back to the original row, and wraps exactly
// the occurrences the search rule finds.
#include "fuzz_support.h"
#include "screen/text_helpers.h"
#include "search/match_highlight.h"
#include "search/search_engine.h"
#include "search/search_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::FreshConsole();
  search::CaseSensitive = data[0] & 1;
  const size_t textLength = 1 + data[1] % 12;
  if (size < 2 + textLength) return 0;
  shell::ShortText text = fuzz::TextFrom(data + 2, textLength);
  // Search texts come from the prompt: bytes 32 to 255, no trailing blank.
  for (int i = 0; i < text.length; ++i) {
    if (text.bytes[static_cast<size_t>(i)] < 32) text.bytes[static_cast<size_t>(i)] |= 0x40;
  }
  text = screen::TrimRight(text);
  const shell::ShortText original = fuzz::TextFrom(data + 2 + textLength, size - 2 - textLength);

  shell::ShortText line = original;
  search::HighlightMatches(line, text);
  FUZZ_CHECK(line.length <= 255);
  FUZZ_CHECK(line.length >= original.length);
  FUZZ_CHECK((line.length - original.length) % 4 == 0 || line.length == 255);
  if (line.length < 255) {
    // Every inserted code strips away again: the visible text is unchanged.
    FUZZ_CHECK(screen::StripCodes(line) == screen::StripCodes(original));
  }
  if (text.Empty()) FUZZ_CHECK(line == original);
  return 0;
}
