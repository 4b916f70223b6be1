// The byte kernels: the block scans out of line (the count of a byte, the
// nth of a byte, the pre-filter's span scan), each in AVX2, SSE2 and plain
// bytes. The span scan tests each 16 or 32 places with one load at the
// place and one at the place plus the text's length less 1, so a place that
// has both the first and the last byte is a candidate verified byte by
// byte; the first load also gives the codes, TABs and watched bytes. Places
// the wide loads cannot reach are done byte by byte.
#include "platform/byte_kernels.h"

#include <algorithm>
#include <cstring>

#if SKIMLORE_X86_SCAN
#include <immintrin.h>
#endif

namespace kernels {

namespace {

// A byte 3 or a TAB, and also the bytes 1 and 11, which one compare takes
// along: (b | 0x0A) == 0x0B. A span said to hold a code only gets the
// closer look.
constexpr uint8_t kSpecialOr = 0x0A;
constexpr uint8_t kSpecialValue = 0x0B;

inline bool Fits(uint8_t byte, uint8_t value, uint8_t orMask) {
  return static_cast<uint8_t>(byte | orMask) == value;
}

// Whether the text stands at `at`, its first and last bytes known to fit.
inline bool VerifyAt(const uint8_t* at, const SpanTarget& target) {
  const int32_t middle = target.length - 2;
  if (middle <= 0) return true;
  if (!target.foldCase) return std::memcmp(at + 1, target.bytes.data() + 1, static_cast<size_t>(middle)) == 0;
  for (int32_t k = 1; k <= middle; ++k) {
    if (kFold[at[k]] != target.bytes[static_cast<size_t>(k)]) return false;
  }
  return true;
}

// Scans the places from..count byte by byte: every byte is tested for a
// code, and every place where the text could start (up to count - length)
// for the text.
void ScanBytesFrom(const uint8_t* data, int64_t from, int64_t count, const SpanTarget& target,
                   SpanFinding& finding) {
  const int64_t span = target.length - 1;
  for (int64_t i = from; i < count; ++i) {
    const uint8_t byte = data[i];
    if (Fits(byte, kSpecialValue, kSpecialOr)) finding.special = true;
    if (!finding.occurs && i + span < count && Fits(byte, target.ends.firstValue, target.ends.firstOr) &&
        Fits(data[i + span], target.ends.lastValue, target.ends.lastOr) && VerifyAt(data + i, target)) {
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
// Whether the text stands at one of the candidate places (bit k: base + k).
inline bool VerifyMask(const uint8_t* data, int64_t base, uint64_t candidates, const SpanTarget& target) {
  while (candidates != 0) {
    if (VerifyAt(data + base + __builtin_ctzll(candidates), target)) return true;
    candidates &= candidates - 1;
  }
  return false;
}

// Scans 16 places at a time while the loads fit, and gives the first place
// it left to the byte scan.
int64_t ScanSse2(const uint8_t* data, int64_t count, const SpanTarget& target, SpanFinding& finding) {
  auto wide = [](uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
  const __m128i firstValue = wide(target.ends.firstValue), firstOr = wide(target.ends.firstOr);
  const __m128i lastValue = wide(target.ends.lastValue), lastOr = wide(target.ends.lastOr);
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

// Looks for the watched bytes in places 0..count, 16 at a time, and gives
// the first place it left to the byte scan.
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

// A byte fits a value as (b | or) == value; with no or to apply (an exact
// text, or ends that are no letters) the or is left out.
template <bool kWithOr>
__attribute__((target("avx2"), always_inline)) inline __m256i Fits256(__m256i bytes, __m256i value,
                                                                      __m256i orMask) {
  if constexpr (kWithOr) bytes = _mm256_or_si256(bytes, orMask);
  return _mm256_cmpeq_epi8(bytes, value);
}

__attribute__((target("avx2"), always_inline)) inline __m256i Load256(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Tests 64 places a step while they last; then 32 places, and the last 32
// starts (from count - length - 31: testing a start twice does no harm);
// then it looks for codes in the bytes the steps did not reach, 32 at a
// time, the last 32 ending at count. It leaves a span too short for one
// load to the byte scan.
template <bool kWithOr>
__attribute__((target("avx2"))) int64_t ScanAvx2Of(const uint8_t* data, int64_t count,
                                                   const SpanTarget& target, SpanFinding& finding) {
#define SKIMLORE_WIDE(byte) _mm256_set1_epi8(static_cast<char>(byte))
  const __m256i firstValue = SKIMLORE_WIDE(target.ends.firstValue),
                firstOr = SKIMLORE_WIDE(target.ends.firstOr);
  const __m256i lastValue = SKIMLORE_WIDE(target.ends.lastValue), lastOr = SKIMLORE_WIDE(target.ends.lastOr);
  const __m256i specialValue = SKIMLORE_WIDE(kSpecialValue), specialOr = SKIMLORE_WIDE(kSpecialOr);
  const int64_t span = target.length - 1;
  if (count < 32 + span) return 0;
  __m256i specials = _mm256_setzero_si256();
  int64_t at = 0;
  // The verify is a call, which would have the loop load its constants
  // again each step: it is left out of the loop, which stops at a candidate.
  for (;;) {
    __m256i both0 = _mm256_setzero_si256(), both1 = _mm256_setzero_si256();
    for (; at + 64 + span <= count; at += 64) {
      const __m256i head0 = Load256(data + at), head1 = Load256(data + at + 32);
      const __m256i tail0 = Load256(data + at + span), tail1 = Load256(data + at + span + 32);
      specials = _mm256_or_si256(specials, _mm256_or_si256(Fits256<true>(head0, specialValue, specialOr),
                                                           Fits256<true>(head1, specialValue, specialOr)));
      both0 = _mm256_and_si256(Fits256<kWithOr>(head0, firstValue, firstOr),
                               Fits256<kWithOr>(tail0, lastValue, lastOr));
      both1 = _mm256_and_si256(Fits256<kWithOr>(head1, firstValue, firstOr),
                               Fits256<kWithOr>(tail1, lastValue, lastOr));
      const __m256i any = _mm256_or_si256(both0, both1);
      if (!_mm256_testz_si256(any, any)) break;
    }
    if (at + 64 + span > count) break;
    const uint64_t candidates =
        static_cast<uint32_t>(_mm256_movemask_epi8(both0)) |
        (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(both1))) << 32);
    if (VerifyMask(data, at, candidates, target)) {
      finding.occurs = true;
      return count;
    }
    at += 64;
  }
  // Fewer than 64 starts are left: 32 of them, then the last 32.
  for (const int64_t from : {at, count - 32 - span}) {
    if (from + 32 + span > count) continue;
    const __m256i head = Load256(data + from), tail = Load256(data + from + span);
    const __m256i both = _mm256_and_si256(Fits256<kWithOr>(head, firstValue, firstOr),
                                          Fits256<kWithOr>(tail, lastValue, lastOr));
    const uint32_t candidates = static_cast<uint32_t>(_mm256_movemask_epi8(both));
    if (candidates != 0 && VerifyMask(data, from, candidates, target)) {
      finding.occurs = true;
      return count;
    }
  }
  for (int64_t from = at; from < count; from += 32) {
    specials = _mm256_or_si256(
        specials, Fits256<true>(Load256(data + std::min(from, count - 32)), specialValue, specialOr));
  }
  finding.special = finding.special || !_mm256_testz_si256(specials, specials);
  return count;
}

int64_t ScanAvx2(const uint8_t* data, int64_t count, const SpanTarget& target, SpanFinding& finding) {
  if ((target.ends.firstOr | target.ends.lastOr) == 0) return ScanAvx2Of<false>(data, count, target, finding);
  return ScanAvx2Of<true>(data, count, target, finding);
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

// Far from the wanted byte, 512 bytes at a time are only counted: each
// compare adds 1 per match to a byte counter (at most 16), summed once a step.
constexpr int32_t kCountStep = 512;

// Every processor with AVX2 has popcnt too. Aligned so that its counting
// loop, the index build's hot spot, lies in one 32-byte fetch block (across
// two it ran some 5-10 % slower).
__attribute__((target("avx2,popcnt"), aligned(64))) int32_t FindNthAvx2(const uint8_t* data, int32_t size,
                                                                        uint8_t byte, int32_t wanted,
                                                                        int32_t& seen, int32_t& at) {
  const __m256i match = _mm256_set1_epi8(static_cast<char>(byte));
  for (; at + kCountStep <= size; at += kCountStep) {
    __m256i counters = _mm256_setzero_si256();
    for (int32_t part = 0; part < kCountStep; part += 32) {
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + part));
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(bytes, match));
    }
    __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
    __m128i pairs = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    int32_t count = static_cast<int32_t>(_mm_cvtsi128_si64(pairs) + _mm_extract_epi64(pairs, 1));
    if (count >= wanted - seen) break;  // the wanted byte is in this step: find it below
    seen += count;
  }
  for (; at + 64 <= size; at += 64) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
    uint64_t mask =
        static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, match)))) |
        (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, match))))
         << 32);
    int count = __builtin_popcountll(mask);
    if (count >= wanted - seen) return at + NthSetBit(mask, wanted - seen);
    seen += count;
  }
  return -1;
}

int32_t FindNthSse2(const uint8_t* data, int32_t size, uint8_t byte, int32_t wanted, int32_t& seen,
                    int32_t& at) {
  for (; at + 64 <= size; at += 64) {
    uint64_t mask = ByteMaskSse2(data + at, byte);
    int count = CountBits(mask);
    if (count >= wanted - seen) return at + NthSetBit(mask, wanted - seen);
    seen += count;
  }
  return -1;
}

// Counts the byte: each compare adds 1 per match to a byte counter, and the
// counters are summed after at most 255 compares. Gives the first place it
// left to the byte scan.
int64_t CountSse2(const uint8_t* data, int64_t size, uint8_t byte, int64_t& count) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  constexpr int64_t kStep = 255 * 16;
  int64_t at = 0;
  while (at + 16 <= size) {
    const int64_t stop = size - 15 < at + kStep ? size - 15 : at + kStep;
    __m128i counters = _mm_setzero_si128();
    for (; at < stop; at += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, wanted));
    }
    __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
  return at;
}

__attribute__((target("avx2"))) int64_t CountAvx2(const uint8_t* data, int64_t size, uint8_t byte,
                                                  int64_t& count) {
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
  constexpr int64_t kStep = 255 * 32;
  int64_t at = 0;
  while (at + 32 <= size) {
    const int64_t stop = size - 31 < at + kStep ? size - 31 : at + kStep;
    __m256i counters = _mm256_setzero_si256();
    for (; at < stop; at += 32) {
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(bytes, wanted));
    }
    __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
    __m128i pairs = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    count += _mm_cvtsi128_si64(pairs) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(pairs, pairs));
  }
  return at;
}
#endif

}  // namespace

KernelSeams KernelTestSeams;

ScanKind FastestScanKind() {
  return ScanKindSupported(ScanKind::Avx2)   ? ScanKind::Avx2
         : ScanKindSupported(ScanKind::Sse2) ? ScanKind::Sse2
                                             : ScanKind::Bytes;
}

bool ScanKindSupported(ScanKind kind) {
  switch (kind) {
    case ScanKind::Bytes:
      return true;
#if SKIMLORE_X86_SCAN
    case ScanKind::Sse2:
      return true;
    case ScanKind::Avx2:
      // Static initialisers may run before the library has probed the processor.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
#endif
    default:
      return false;
  }
}

int64_t CountByte(const uint8_t* data, int64_t size, uint8_t byte, ScanKind kind) {
  int64_t count = 0;
  int64_t at = 0;
#if SKIMLORE_X86_SCAN
  switch (kind) {
    case ScanKind::Avx2:
      at = CountAvx2(data, size, byte, count);
      break;
    case ScanKind::Sse2:
      at = CountSse2(data, size, byte, count);
      break;
    case ScanKind::Bytes:
      break;
  }
#else
  (void)kind;
#endif
  for (; at < size; ++at) count += data[at] == byte;
  return count;
}

int32_t FindNthByte(const uint8_t* data, int32_t size, uint8_t byte, int32_t wanted, int32_t& seen,
                    ScanKind kind) {
  seen = 0;
  int32_t at = 0;
#if SKIMLORE_X86_SCAN
  int32_t found = -1;
  switch (kind) {
    case ScanKind::Avx2:
      found = FindNthAvx2(data, size, byte, wanted, seen, at);
      break;
    case ScanKind::Sse2:
      found = FindNthSse2(data, size, byte, wanted, seen, at);
      break;
    case ScanKind::Bytes:
      break;
  }
  if (found >= 0) return found;
#else
  (void)kind;
#endif
  for (; at < size; ++at) {
    if (data[at] == byte && ++seen == wanted) return at;
  }
  return -1;
}

void ScanSpan(const uint8_t* data, int64_t count, const SpanTarget& target, ScanKind kind,
              SpanFinding& finding) {
  int64_t from = 0;
#if SKIMLORE_X86_SCAN
  if (kind == ScanKind::Avx2) from = ScanAvx2(data, count, target, finding);
  if (kind == ScanKind::Sse2) from = ScanSse2(data, count, target, finding);
#else
  (void)kind;
#endif
  // Once the text is found the rest of the span does not matter: the span
  // is marked anyway.
  if (finding.occurs) return;
  ScanBytesFrom(data, from, count, target, finding);
  // The watched bytes matter only where a code may stand.
  if (!finding.special) return;
  from = 0;
#if SKIMLORE_X86_SCAN
  if (kind == ScanKind::Avx2) from = WatchAvx2(data, count, target, finding);
  if (kind == ScanKind::Sse2) from = WatchSse2(data, count, target, finding);
#endif
  WatchBytesFrom(data, from, count, target, finding);
}

}  // namespace kernels
