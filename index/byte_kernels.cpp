// The pre-filter's span scan: each 16 or 32 places are tested with one load
// at the place and one at the place plus the text's length less 1, so a
// place that has both the first and the last byte is a candidate verified
// byte by byte; the first load also gives the codes, TABs and watched bytes.
// Places the wide loads cannot reach are done byte by byte.
#include "index/byte_kernels.h"

#include <cstring>

#if SKIMLORE_X86_SCAN
#include <immintrin.h>
#endif

namespace segments {

namespace {

// A byte 3 or a TAB, and also the bytes 1 and 11, which one compare takes
// along: (b | 0x0A) == 0x0B. A span said to hold a code only gets the
// closer look.
constexpr uint8_t kSpecialOr = 0x0A;
constexpr uint8_t kSpecialValue = 0x0B;

inline bool Fits(uint8_t byte, uint8_t value, uint8_t orMask) {
  return static_cast<uint8_t>(byte | orMask) == value;
}

inline uint8_t Folded(uint8_t byte) {
  return static_cast<uint8_t>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
}

// Whether the text stands at `at`, its first and last bytes known to fit.
inline bool VerifyAt(const uint8_t* at, const SpanTarget& target) {
  const int32_t middle = target.length - 2;
  if (middle <= 0) return true;
  if (!target.foldCase) return std::memcmp(at + 1, target.bytes.data() + 1, static_cast<size_t>(middle)) == 0;
  for (int32_t k = 1; k <= middle; ++k) {
    if (Folded(at[k]) != target.bytes[static_cast<size_t>(k)]) return false;
  }
  return true;
}

// Places from..count byte by byte: bytes for the codes, starts (up to
// count - length) for the text.
void ScanBytesFrom(const uint8_t* data, int64_t from, int64_t count, const SpanTarget& target,
                   SpanFinding& finding) {
  const int64_t span = target.length - 1;
  for (int64_t i = from; i < count; ++i) {
    const uint8_t byte = data[i];
    if (Fits(byte, kSpecialValue, kSpecialOr)) finding.special = true;
    if (!finding.occurs && i + span < count && Fits(byte, target.firstValue, target.firstOr) &&
        Fits(data[i + span], target.lastValue, target.lastOr) && VerifyAt(data + i, target)) {
      finding.occurs = true;
    }
  }
}

void WatchBytesFrom(const uint8_t* data, int64_t from, int64_t count, const SpanTarget& target,
                    SpanFinding& finding) {
  for (int64_t i = from; i < count; ++i) {
    if (Fits(data[i], target.watchedValues[0], target.watchedOrs[0])) finding.watched[0] = true;
    if (Fits(data[i], target.watchedValues[1], target.watchedOrs[1])) finding.watched[1] = true;
  }
}

#if SKIMLORE_X86_SCAN
inline bool VerifyMask(const uint8_t* data, int64_t base, uint32_t candidates, const SpanTarget& target) {
  while (candidates != 0) {
    if (VerifyAt(data + base + __builtin_ctz(candidates), target)) return true;
    candidates &= candidates - 1;
  }
  return false;
}

// Gives the first place it left to the byte scan.
int64_t ScanSse2(const uint8_t* data, int64_t count, const SpanTarget& target, SpanFinding& finding) {
  auto wide = [](uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
  const __m128i firstValue = wide(target.firstValue), firstOr = wide(target.firstOr);
  const __m128i lastValue = wide(target.lastValue), lastOr = wide(target.lastOr);
  const __m128i specialValue = wide(kSpecialValue), specialOr = wide(kSpecialOr);
  const int64_t span = target.length - 1;
  __m128i specials = _mm_setzero_si128();
  int64_t at = 0;
  for (; at + 16 + span <= count; at += 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + span));
    specials = _mm_or_si128(specials, _mm_cmpeq_epi8(_mm_or_si128(head, specialOr), specialValue));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, firstOr), firstValue),
                                       _mm_cmpeq_epi8(_mm_or_si128(tail, lastOr), lastValue));
    const uint32_t candidates = static_cast<uint32_t>(_mm_movemask_epi8(both));
    if (candidates != 0 && VerifyMask(data, at, candidates, target)) {
      finding.occurs = true;
      at += 16;
      break;
    }
  }
  finding.special = finding.special || _mm_movemask_epi8(specials) != 0;
  return at;
}

// The watched bytes of places 0..count in 16s; gives the first place left.
int64_t WatchSse2(const uint8_t* data, int64_t count, const SpanTarget& target, SpanFinding& finding) {
  auto wide = [](uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
  const __m128i oneValue = wide(target.watchedValues[0]), oneOr = wide(target.watchedOrs[0]);
  const __m128i otherValue = wide(target.watchedValues[1]), otherOr = wide(target.watchedOrs[1]);
  __m128i ones = _mm_setzero_si128(), others = _mm_setzero_si128();
  int64_t at = 0;
  for (; at + 16 <= count; at += 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    ones = _mm_or_si128(ones, _mm_cmpeq_epi8(_mm_or_si128(head, oneOr), oneValue));
    others = _mm_or_si128(others, _mm_cmpeq_epi8(_mm_or_si128(head, otherOr), otherValue));
  }
  finding.watched[0] = finding.watched[0] || _mm_movemask_epi8(ones) != 0;
  finding.watched[1] = finding.watched[1] || _mm_movemask_epi8(others) != 0;
  return at;
}

__attribute__((target("avx2"))) int64_t ScanAvx2(const uint8_t* data, int64_t count, const SpanTarget& target,
                                                 SpanFinding& finding) {
  // No lambda: it would not carry the function's target.
#define SKIMLORE_WIDE(byte) _mm256_set1_epi8(static_cast<char>(byte))
  const __m256i firstValue = SKIMLORE_WIDE(target.firstValue), firstOr = SKIMLORE_WIDE(target.firstOr);
  const __m256i lastValue = SKIMLORE_WIDE(target.lastValue), lastOr = SKIMLORE_WIDE(target.lastOr);
  const __m256i specialValue = SKIMLORE_WIDE(kSpecialValue), specialOr = SKIMLORE_WIDE(kSpecialOr);
  const int64_t span = target.length - 1;
  __m256i specials = _mm256_setzero_si256();
  int64_t at = 0;
  for (; at + 32 + span <= count; at += 32) {
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + span));
    specials = _mm256_or_si256(specials, _mm256_cmpeq_epi8(_mm256_or_si256(head, specialOr), specialValue));
    const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(head, firstOr), firstValue),
                                          _mm256_cmpeq_epi8(_mm256_or_si256(tail, lastOr), lastValue));
    const uint32_t candidates = static_cast<uint32_t>(_mm256_movemask_epi8(both));
    if (candidates != 0 && VerifyMask(data, at, candidates, target)) {
      finding.occurs = true;
      at += 32;
      break;
    }
  }
  finding.special = finding.special || _mm256_movemask_epi8(specials) != 0;
  return at;
}

__attribute__((target("avx2"))) int64_t WatchAvx2(const uint8_t* data, int64_t count,
                                                  const SpanTarget& target, SpanFinding& finding) {
  const __m256i oneValue = SKIMLORE_WIDE(target.watchedValues[0]),
                oneOr = SKIMLORE_WIDE(target.watchedOrs[0]);
  const __m256i otherValue = SKIMLORE_WIDE(target.watchedValues[1]),
                otherOr = SKIMLORE_WIDE(target.watchedOrs[1]);
  __m256i ones = _mm256_setzero_si256(), others = _mm256_setzero_si256();
  int64_t at = 0;
  for (; at + 32 <= count; at += 32) {
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    ones = _mm256_or_si256(ones, _mm256_cmpeq_epi8(_mm256_or_si256(head, oneOr), oneValue));
    others = _mm256_or_si256(others, _mm256_cmpeq_epi8(_mm256_or_si256(head, otherOr), otherValue));
  }
  finding.watched[0] = finding.watched[0] || _mm256_movemask_epi8(ones) != 0;
  finding.watched[1] = finding.watched[1] || _mm256_movemask_epi8(others) != 0;
  return at;
}
#undef SKIMLORE_WIDE
#endif

}  // namespace

void ScanSpan(const uint8_t* data, int64_t count, const SpanTarget& target, LineEndScan kind,
              SpanFinding& finding) {
  int64_t from = 0;
#if SKIMLORE_X86_SCAN
  if (kind == LineEndScan::Avx2) from = ScanAvx2(data, count, target, finding);
  if (kind == LineEndScan::Sse2) from = ScanSse2(data, count, target, finding);
#else
  (void)kind;
#endif
  // Found: what is left matters no more, as the span is marked anyway.
  if (finding.occurs) return;
  ScanBytesFrom(data, from, count, target, finding);
  // The watched bytes matter only where a code may stand.
  if (!finding.special) return;
  from = 0;
#if SKIMLORE_X86_SCAN
  if (kind == LineEndScan::Avx2) from = WatchAvx2(data, count, target, finding);
  if (kind == LineEndScan::Sse2) from = WatchSse2(data, count, target, finding);
#endif
  WatchBytesFrom(data, from, count, target, finding);
}

}  // namespace segments
