// The CR scan of the index build: 64 bytes at a time as a bit mask of CR
// positions (AVX2 where the processor has it, else SSE2, else plain bytes),
// counted with popcount; the mask also gives the exact position when the
// wanted CR lies in it.
#include "index/line_end_scan.h"

#if SKIMLORE_X86_SCAN
#include <immintrin.h>
#endif

namespace segments {

namespace {

// Position of the n-th set bit (n >= 1) of a mask that has at least n.
inline int NthSetBit(uint64_t mask, int n) {
  while (--n > 0) mask &= mask - 1;
  return __builtin_ctzll(mask);
}

#if SKIMLORE_X86_SCAN
inline uint64_t LineEndMaskSse2(const uint8_t* data) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kLineEnd));
  auto part = [&](int at) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr))));
  };
  return part(0) | (part(16) << 16) | (part(32) << 32) | (part(48) << 48);
}

// Far from the wanted CR, 512 bytes at a time are only counted: each
// compare adds 1 per CR to a byte counter (at most 16), summed once a step.
constexpr int32_t kCountStep = 512;

// Every processor with AVX2 has popcnt too.
__attribute__((target("avx2,popcnt"))) int32_t ScanAvx2(const uint8_t* data, int32_t size, int32_t wanted,
                                                        int32_t& seen, int32_t& at) {
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kLineEnd));
  for (; at + kCountStep <= size; at += kCountStep) {
    __m256i counters = _mm256_setzero_si256();
    for (int32_t part = 0; part < kCountStep; part += 32) {
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + part));
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(bytes, cr));
    }
    __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
    __m128i pairs = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    int32_t count = static_cast<int32_t>(_mm_cvtsi128_si64(pairs) + _mm_extract_epi64(pairs, 1));
    if (count >= wanted - seen) break;  // the wanted CR is in this step: find it below
    seen += count;
  }
  for (; at + 64 <= size; at += 64) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
    uint64_t mask =
        static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr)))) |
        (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr))))
         << 32);
    int count = __builtin_popcountll(mask);
    if (count >= wanted - seen) return at + NthSetBit(mask, wanted - seen);
    seen += count;
  }
  return -1;
}

int32_t ScanSse2(const uint8_t* data, int32_t size, int32_t wanted, int32_t& seen, int32_t& at) {
  for (; at + 64 <= size; at += 64) {
    uint64_t mask = LineEndMaskSse2(data + at);
    int count = __builtin_popcountll(mask);
    if (count >= wanted - seen) return at + NthSetBit(mask, wanted - seen);
    seen += count;
  }
  return -1;
}

#endif

}  // namespace

bool LineEndScanSupported(LineEndScan kind) {
  switch (kind) {
    case LineEndScan::Bytes:
      return true;
#if SKIMLORE_X86_SCAN
    case LineEndScan::Sse2:
      return true;
    case LineEndScan::Avx2:
      // Static initialisers may run before the library has probed the processor.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
#endif
    default:
      return false;
  }
}

int32_t FindNthLineEnd(const uint8_t* data, int32_t size, int32_t wanted, int32_t& seen) {
  seen = 0;
  int32_t at = 0;
#if SKIMLORE_X86_SCAN
  int32_t found = -1;
  switch (Seams.lineEndScan) {
    case LineEndScan::Avx2:
      found = ScanAvx2(data, size, wanted, seen, at);
      break;
    case LineEndScan::Sse2:
      found = ScanSse2(data, size, wanted, seen, at);
      break;
    case LineEndScan::Bytes:
      break;
  }
  if (found >= 0) return found;
#endif
  for (; at < size; ++at) {
    if (data[at] == kLineEnd && ++seen == wanted) return at;
  }
  return -1;
}

}  // namespace segments
