// The index's test seams in one record: how the build counts on every core
// and the most lines a file may have. How blocks are scanned is the byte
// kernels' seam (platform/byte_kernels.h).
#pragma once

#include <cstdint>

namespace segments {

// The most lines a file may have: line numbers and counts are 32-bit
// signed. A file with more ends its build with "Insufficient Memory" (its
// index could not be held) before any count passes it.
constexpr int32_t kMostLines = INT32_MAX;

// What a test may set of the index, in one record. Each default is what the
// program itself runs with, so `IndexTestSeams = {}` puts every seam back.
struct IndexSeams {
  // The build counts on every core for files of at least this many bytes,
  // in chunks of parallelChunkSize, with buildThreads threads (0: one per
  // processor the process may use; 1: the single pass). Tests make them
  // tiny, so that small files hold the count on every core to the single
  // pass.
  int64_t parallelBuildThreshold = int64_t{4} << 20;
  int64_t parallelChunkSize = int64_t{256} << 10;
  int buildThreads = 0;
  // The most nodes the count has room for before it has counted (-1: as
  // many as the file could need): past them a chunk's marks are placed by
  // a second read of it.
  int64_t countRoomGuess = -1;
  // The most lines a file may have: tests lower it to reach the limit with
  // a small file.
  int32_t mostLines = kMostLines;
};
extern IndexSeams IndexTestSeams;

}  // namespace segments
