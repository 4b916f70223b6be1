// Finding line ends (CR bytes) in a block quickly: the index build counts
// them a block at a time and needs an exact position only at every 128th.
#pragma once

#include <cstdint>

namespace segments {

constexpr uint8_t kLineEnd = 13;  // CR
constexpr uint8_t kTab = 9;

// How blocks are scanned: chosen at start for the processor; tests may set
// any kind that LineEndScanSupported accepts.
enum class LineEndScan { Bytes, Sse2, Avx2 };
extern LineEndScan LineEndScanKind;
bool LineEndScanSupported(LineEndScan kind);

// Looks for the `wanted`-th CR (wanted >= 1) in data[0..size). Gives its
// position from 0, or -1 when the block holds fewer; `seen` is then the
// number of CRs the block holds.
int32_t FindNthLineEnd(const uint8_t* data, int32_t size, int32_t wanted, int32_t& seen);

}  // namespace segments
