// The read buffer: its sizing rule, its charge on the heap arena and the
// memory behind it, and the program's end when the heap is too small.
#include "index/read_buffer.h"

#include <new>

#include "shell/dos.h"
#include "shell/machine_services.h"

namespace segments {

namespace {
// Exactly the charged size is allocated, so a stray access past the block is
// caught by the sanitizer build rather than landing in spare room. Page
// alignment lets the kernel copy each read at full speed.
constexpr std::align_val_t kBufferAlignment{4096};
uint8_t* bufferMemory = nullptr;

void FreeBufferMemory() {
  if (bufferMemory != nullptr) ::operator delete[](bufferMemory, kBufferAlignment);
  bufferMemory = nullptr;
}
}  // namespace

void EndForLackOfMemory() {
  shell::FatalExit(shell::ShortText("\0036*** \003UERROR\0030: Insufficient Memory."), true, true);
}

uint32_t AllocateReadBuffer() {
  uint32_t largest = shell::LargestFreeBlock();
  uint32_t size = 0;
  if (largest >= kMaxReadBuffer) {
    size = kMaxReadBuffer;
  } else if (largest >= kMinFreeForBuffer) {
    size = largest - kBufferHeadroom;
  } else {
    EndForLackOfMemory();
  }
  if (!shell::ArenaAllocate(size)) EndForLackOfMemory();
  FreeBufferMemory();
  bufferMemory = static_cast<uint8_t*>(::operator new[](size, kBufferAlignment));
  return size;
}

void ReleaseReadBuffer(uint32_t size) {
  FreeBufferMemory();
  shell::ArenaFree(size);
}

uint8_t* ReadBufferBytes() { return bufferMemory; }

}  // namespace segments
