// The CR scan of the index build: the byte kernels' search for the nth of a
// byte, in the kind the index's seam says.
#include "index/line_end_scan.h"

namespace segments {

int32_t FindNthLineEnd(const uint8_t* data, int32_t size, int32_t wanted, int32_t& seen) {
  return kernels::FindNthByte(data, size, kernels::kLineEnd, wanted, seen, kernels::KernelTestSeams.scanKind);
}

}  // namespace segments
