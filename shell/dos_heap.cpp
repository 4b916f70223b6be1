// The heap arena: 655,360 bytes that buffers and index nodes are charged against.
#include "shell/dos.h"

namespace shell {

uint32_t ArenaSize = kDefaultArenaSize;
uint32_t ArenaAllocated = 0;

uint32_t LargestFreeBlock() { return ArenaAllocated >= ArenaSize ? 0 : ArenaSize - ArenaAllocated; }

bool ArenaAllocate(uint32_t size) {
  if (size > LargestFreeBlock()) return false;
  ArenaAllocated += size;
  return true;
}

void ArenaFree(uint32_t size) { ArenaAllocated = size > ArenaAllocated ? 0 : ArenaAllocated - size; }

}  // namespace shell
