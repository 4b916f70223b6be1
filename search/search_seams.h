// The search's test seams in one record: how the line test scans rows, and
// the pre-filter's threshold, work items, reads and threads.
#pragma once

#include <cstdint>

#include "platform/dos.h"

#if defined(__x86_64__)  // where SSE2 is always there
#define SKIMLORE_SSE2_ROWS 1
#endif

namespace search {

// How the line test filters rows (the row filter of index/byte_kernels.h):
// 16 bytes at a time with SSE2, or byte by byte.
enum class LineTestScan { Bytes, Sse2 };

// What a test may set of the search, in one record. Each default is what the
// program itself runs with, so `Seams = {}` puts every seam back.
struct SearchSeams {
  // How rows are scanned: tests set either kind, to hold one to the other.
#if SKIMLORE_SSE2_ROWS
  LineTestScan lineTestScan = LineTestScan::Sse2;
#else
  LineTestScan lineTestScan = LineTestScan::Bytes;
#endif
  // The pre-filter, tiny in tests: none when the segments it would cover hold
  // fewer bytes than the threshold (-1: never); work items of about the
  // chunk's bytes (the first ones smaller, doubling, so a hit near the start
  // is not waited for), read at most a piece at a time; threads in all, the
  // walking thread included (0: one per processor the process may use).
  int64_t prefilterThreshold = int64_t{1} << 20;
  int64_t prefilterChunkBytes = int64_t{256} << 10;
  int64_t prefilterFirstChunkBytes = int64_t{16} << 10;
  int64_t prefilterPieceBytes = 0;  // 0: chosen by whether workers run
  int searchThreads = 0;
};
extern SearchSeams Seams;

}  // namespace search
