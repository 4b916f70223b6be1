// The search's test seams in one record: how the line test scans rows.
#pragma once

#if defined(__x86_64__)  // where SSE2 is always there
#define SKIMLORE_SSE2_ROWS 1
#endif

namespace search {

// How rows are scanned (line_match.h): 16 bytes at a time with SSE2, or
// byte by byte.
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
};
extern SearchSeams Seams;

}  // namespace search
