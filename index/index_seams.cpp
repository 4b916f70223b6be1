// The index's test seams: the record, which starts with the fastest
// line-end scan the processor has.
#include "index/index_seams.h"

#include "index/line_end_scan.h"

namespace segments {

LineEndScan FastestLineEndScan() {
  return LineEndScanSupported(LineEndScan::Avx2)   ? LineEndScan::Avx2
         : LineEndScanSupported(LineEndScan::Sse2) ? LineEndScan::Sse2
                                                   : LineEndScan::Bytes;
}

IndexSeams Seams;

}  // namespace segments
