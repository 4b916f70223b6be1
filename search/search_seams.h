// The search's test seams in one record: the pre-filter's threshold, work
// items, reads and threads. How rows are scanned is the byte kernels' seam
// (platform/byte_kernels.h).
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace search {

// What a test may set of the search, in one record. Each default is what the
// program itself runs with, so `SearchTestSeams = {}` puts every seam back.
struct SearchSeams {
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
extern SearchSeams SearchTestSeams;

}  // namespace search
