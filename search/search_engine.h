// The line-by-line search across segments.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

namespace search {

constexpr uint8_t kNotFound = 0;
constexpr uint8_t kFound = 1;
constexpr uint8_t kCancelled = 2;

// Segments the walks have stepped over untested, as the pre-filter cleared
// them (for tests and benchmarks).
extern int64_t SegmentsSteppedOver;

// Walks from the top line for the text; lineCount is raised when the walk
// indexes lines the file gained since it was indexed.
uint8_t SearchFile(int32_t& segment, int32_t& lineInSegment, int32_t& topLine, int32_t& lineCount,
                   const shell::ShortText& text, uint8_t caseFlag, int8_t direction);

}  // namespace search
