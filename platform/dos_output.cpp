// Standard output for what the program renders: one buffer, written out
// whole, and a failed write reported as the end of the program.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/dos.h"

namespace shell {

namespace {

constexpr size_t kOutputBufferBytes = size_t{64} << 10;
std::array<char, kOutputBufferBytes> outputBuffer;
size_t outputHeld = 0;

void WriteHeld() {
  const size_t held = outputHeld;
  outputHeld = 0;  // nothing is written twice, not even on the way out
  if (DosTestSeams.outputCapture != nullptr) {
    DosTestSeams.outputCapture->append(outputBuffer.data(), held);
    return;
  }
  size_t done = 0;
  while (done < held) {
    ssize_t wrote = ::write(STDOUT_FILENO, outputBuffer.data() + done, held - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int error = wrote < 0 ? errno : EIO;
      LeaveNoFinalRows();
      EndProgramSaying(1, std::string("write error: ") + std::strerror(error));
    }
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace

void WriteOutput(const char* bytes, size_t count) {
  while (count > 0) {
    if (outputHeld == kOutputBufferBytes) WriteHeld();
    const size_t room = kOutputBufferBytes - outputHeld;
    const size_t part = count < room ? count : room;
    std::memcpy(outputBuffer.data() + outputHeld, bytes, part);
    outputHeld += part;
    bytes += part;
    count -= part;
  }
}

void FlushOutput() {
  if (outputHeld > 0) WriteHeld();
}

}  // namespace shell
