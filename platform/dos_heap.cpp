// The heap arena: 655,360 bytes that buffers and index nodes are charged
// against, grown in steps when an index needs more, and the system memory
// behind a block that grows.
#include <sys/mman.h>
#include <unistd.h>

#include "platform/dos.h"

namespace shell {

uint32_t ArenaSize = kDefaultArenaSize;
uint32_t ArenaAllocated = 0;

namespace {
// The size before the first growth, 0 while the arena has not grown.
uint32_t sizeBeforeGrowth = 0;

size_t WholePages(size_t size) {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}
}  // namespace

uint32_t LargestFreeBlock() { return ArenaAllocated >= ArenaSize ? 0 : ArenaSize - ArenaAllocated; }

bool ArenaAllocate(uint32_t size) {
  if (size > LargestFreeBlock()) return false;
  ArenaAllocated += size;
  return true;
}

void ArenaFree(uint32_t size) { ArenaAllocated = size > ArenaAllocated ? 0 : ArenaAllocated - size; }

bool GrowArena() {
  if (ArenaSize >= DosTestSeams.largestArenaSize || DosTestSeams.arenaGrowthStep == 0) return false;
  if (sizeBeforeGrowth == 0) sizeBeforeGrowth = ArenaSize;
  ArenaSize = DosTestSeams.largestArenaSize - ArenaSize < DosTestSeams.arenaGrowthStep
                  ? DosTestSeams.largestArenaSize
                  : ArenaSize + DosTestSeams.arenaGrowthStep;
  return true;
}

void ShrinkArena() {
  if (sizeBeforeGrowth != 0) ArenaSize = sizeBeforeGrowth;
  sizeBeforeGrowth = 0;
}

void ResetArena() {
  ArenaSize = kDefaultArenaSize;
  ArenaAllocated = 0;
  sizeBeforeGrowth = 0;
}

void* ResizeSystemBlock(void* block, size_t oldSize, size_t newSize) {
  const size_t oldMapped = WholePages(oldSize);
  const size_t newMapped = WholePages(newSize);
  if (newMapped == 0) {
    if (block != nullptr && oldMapped != 0) ::munmap(block, oldMapped);
    return nullptr;
  }
  if (block == nullptr || oldMapped == 0) {
    void* mapped = ::mmap(nullptr, newMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
  }
  if (newMapped == oldMapped) return block;
  // The kernel moves the pages themselves when it cannot grow in place, so
  // a block of any size grows without a copy, and without being there twice.
  void* moved = ::mremap(block, oldMapped, newMapped, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}

}  // namespace shell
