// Arbitrary rows and texts through the line test, both row scans and both
// case rules, against stripping the codes, folding a to z and finding; and
// a row that matches holds both bytes a walk's page loads would watch.
#include <string>

#include "fuzz_support.h"
#include "screen/text_helpers.h"
#include "search/line_match.h"

namespace {

std::string FoldedIf(bool fold, std::string text) {
  if (!fold) return text;
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t textLength = 1 + data[0] % 37;
  if (size < 1 + textLength) return 0;
  const shell::ShortText text = fuzz::TextFrom(data + 1, textLength);
  const shell::ShortText row = fuzz::TextFrom(data + 1 + textLength, size - 1 - textLength);
  const std::string visible = screen::StripCodes(row).ToString();
  for (bool exactCase : {false, true}) {
    const bool expected =
        FoldedIf(!exactCase, visible).find(FoldedIf(!exactCase, text.ToString())) != std::string::npos;
    const search::SearchPattern pattern = search::PreparePattern(text, exactCase);
    for (kernels::ScanKind kind : {kernels::ScanKind::Bytes, kernels::ScanKind::Sse2}) {
      kernels::KernelTestSeams.scanKind = kind;
      FUZZ_CHECK(search::LineMatches(row, pattern) == expected);
    }
    const kernels::WatchedBytes watch = search::WatchedBytesOf(pattern);
    for (size_t k = 0; k < 2 && watch.active && expected; ++k) {
      bool held = false;
      for (char c : visible) held = held || (static_cast<uint8_t>(c) | watch.orMasks[k]) == watch.values[k];
      FUZZ_CHECK(held);
    }
  }
  return 0;
}
