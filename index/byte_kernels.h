// The byte kernels of the search's pre-filter: one pass over a span of a
// file that learns whether a text occurs in it (its first and last bytes
// found the text's length apart, then the bytes between verified), whether a
// colour code or a TAB stands in it, and whether each of two watched bytes
// does; in the kind of scan the processor supports (AVX2, SSE2, plain bytes,
// the reference the others are held to).
#pragma once

#include <array>
#include <cstdint>

#include "index/line_end_scan.h"

namespace segments {

// What a span is scanned for. A byte b is compared as (b | or) == value,
// which folds a letter of either case when case is ignored; the text's bytes
// are as the line test holds them (capitals when folded).
struct SpanTarget {
  int32_t length = 0;  // 1..255
  bool foldCase = false;
  std::array<uint8_t, 256> bytes{};
  uint8_t firstValue = 0, firstOr = 0, lastValue = 0, lastOr = 0;
  std::array<uint8_t, 2> watchedValues{}, watchedOrs{};
};

struct SpanFinding {
  bool occurs = false;   // the text stands whole in the span
  bool special = false;  // a byte 3 or a TAB (or a byte 1 or 11) stands in it
  // Each watched byte stands in it: learnt only of spans scanned while
  // special was set (by them or by a span before).
  std::array<bool, 2> watched{};

  void Add(const SpanFinding& other) {
    occurs = occurs || other.occurs;
    special = special || other.special;
    watched[0] = watched[0] || other.watched[0];
    watched[1] = watched[1] || other.watched[1];
  }
};

// Scans data[0..count) in `kind` (one that LineEndScanSupported accepts)
// and adds what it finds to `finding`. It may stop early once the text is
// found; it looks for the watched bytes only when `finding` is special.
void ScanSpan(const uint8_t* data, int64_t count, const SpanTarget& target, LineEndScan kind,
              SpanFinding& finding);

}  // namespace segments
