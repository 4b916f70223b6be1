// The read buffer through which the index build and the page loader read the
// viewed file: sized from the largest free heap block each time one of them
// starts, charged to the heap arena, released before it returns.
#pragma once

#include <cstdint>

namespace segments {

constexpr uint32_t kMaxReadBuffer = 65528;
constexpr uint32_t kMinFreeForBuffer = 1280;
constexpr uint32_t kBufferHeadroom = 1024;

// Sizes the buffer from the largest free heap block and charges it to the
// heap; ends the program with "Insufficient Memory" when the heap is too small.
uint32_t AllocateReadBuffer();
void ReleaseReadBuffer(uint32_t size);
// The buffer itself, valid between the two calls above.
uint8_t* ReadBufferBytes();

// The size of each read through a buffer of `bufferSize` bytes: a whole
// number of 4096-byte pages where the buffer holds one, so that a pass from
// offset 0 reads the file page by page (a read that ends inside a page makes
// the next one several times slower on Linux).
inline uint32_t ReadBlockSize(uint32_t bufferSize) {
  return bufferSize >= 4096 ? bufferSize & ~uint32_t{4095} : bufferSize;
}

// Clears the screen, frees the index and ends with "Insufficient Memory".
[[noreturn]] void EndForLackOfMemory();

// Holds the buffer for one build or page load and gives it back however the
// operation ends (the program's end unwinds through it).
struct HeldReadBuffer {
  uint32_t size;
  uint8_t* bytes;
  int32_t blockSize;  // what each read asks for
  HeldReadBuffer()
      : size(AllocateReadBuffer()),
        bytes(ReadBufferBytes()),
        blockSize(static_cast<int32_t>(ReadBlockSize(size))) {}
  ~HeldReadBuffer() { Release(); }
  void Release() {
    if (size != 0) ReleaseReadBuffer(size);
    size = 0;
    bytes = nullptr;
  }
  HeldReadBuffer(const HeldReadBuffer&) = delete;
  HeldReadBuffer& operator=(const HeldReadBuffer&) = delete;
};

}  // namespace segments
