// The search's pre-filter: worker threads read the segments ahead of the
// walk in segment-aligned chunks and clear each segment in which no line can
// hold the text as the line test matches it, so that the walk can step over
// it without loading its page.
#pragma once

#include <cstdint>

#include "platform/byte_kernels.h"
#include "platform/dos.h"
#include "search/line_match.h"
#include "search/search_seams.h"

namespace search {

// Starts the pre-filter of segments first..last (each ending where the next
// begins, so last < NodeCount) of the open file, the
// nearest to the walk first: from `first` up when forward, from `last` down
// when not. False, with nothing started, when there is nothing worth it.
bool StartPrefilter(const shell::DosFile& file, const SearchPattern& pattern, int32_t first, int32_t last,
                    bool forward);
// Whether the segment is known to hold no line that can match. While it is
// undecided, this thread filters the next work items itself (without
// workers, those up to the segment's).
bool SegmentCleared(int32_t segment);
// Stops and joins the workers; safe when none runs.
void StopPrefilter();

// The text as the span scan looks for it, with the text's two rarest bytes
// as the watched ones (watchActive false when it has none a scan can watch).
kernels::SpanTarget SpanTargetOf(const SearchPattern& pattern, bool& watchActive);

}  // namespace search
