// The read buffer: its sizing rule, its charge on the heap arena and the
// memory behind it, and the program's end when the heap is too small.
#include "index/read_buffer.h"

#if defined(__SANITIZE_ADDRESS__)
#define SKIMLORE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKIMLORE_ASAN 1
#endif
#endif
#if SKIMLORE_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "platform/dos.h"
#include "platform/machine_services.h"
#include "platform/program_state.h"

namespace segments {

namespace {
// One static block: a load then costs no allocation, only the arena's
// charge. Page alignment lets the kernel copy each read at full speed. In
// the sanitizer build the bytes past the charged size are poisoned, so a
// stray access past the buffer is still caught.
alignas(4096) uint8_t bufferMemory[kMaxReadBuffer];

void LimitBufferTo([[maybe_unused]] uint32_t size) {
#if SKIMLORE_ASAN
  ASAN_UNPOISON_MEMORY_REGION(bufferMemory, size);
  ASAN_POISON_MEMORY_REGION(bufferMemory + size, kMaxReadBuffer - size);
#endif
}
}  // namespace

void EndForLackOfMemory() {
  shell::FatalExit(
      shell::ShortText("\0036*** \003UERROR\0030: Insufficient Memory."), true, true,
      shell::EndCause{shell::kErrorHeapOverflow, shell::CurrentFileName + ": insufficient memory"});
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
  LimitBufferTo(size);
  return size;
}

void ReleaseReadBuffer(uint32_t size) {
  LimitBufferTo(0);
  shell::ArenaFree(size);
}

uint8_t* ReadBufferBytes() { return bufferMemory; }

}  // namespace segments
