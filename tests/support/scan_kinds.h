// The kinds of scan of the byte kernels that this processor supports, for
// tests that hold each kind to the plain bytes.
#pragma once

#include <vector>

#include "platform/byte_kernels.h"

namespace harness {

// The plain bytes first.
inline std::vector<kernels::ScanKind> SupportedScans() {
  std::vector<kernels::ScanKind> kinds;
  for (kernels::ScanKind kind :
       {kernels::ScanKind::Bytes, kernels::ScanKind::Sse2, kernels::ScanKind::Avx2}) {
    if (kernels::ScanKindSupported(kind)) kinds.push_back(kind);
  }
  return kinds;
}

}  // namespace harness
