// Standard input viewed as a file that grows: one thread copies it, as it
// arrives, into an unnamed temporary file, which the viewer reads by the
// name the system gives an open descriptor. The copy stops at the input's
// end, at a failed write, or before the temporary file system falls under
// 5 % free; what arrived stays viewable.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"

namespace shell {

namespace {

constexpr int kLeastFreePercent = 5;
// A large pipe, and reads of a block that stays in the processor's cache: a
// fast producer is copied in few calls. Measured against `cat file > spool`,
// 128 KiB reads and writes took 0.08 s for 134 MB where 1 MiB splices from
// the pipe took 0.10 s.
constexpr size_t kCopyBytes = size_t{128} << 10;
constexpr int kPipeBytes = 1 << 20;
// The free space is asked again after this many bytes (or sooner, when the
// room left above 5 % is less).
constexpr int64_t kRoomCheckBytes = int64_t{8} << 20;
// The view starts once a page of lines has arrived (or the input ended, or
// it paused this long with less).
constexpr int kFirstPageLines = 150;
constexpr int kQuietMilliseconds = 250;
constexpr int kStepMilliseconds = 1;

struct Spool {
  DosFile input;  // standard input, read by the thread alone
  int file = -1;  // the temporary file, written by the thread alone
  int stopPipe[2] = {-1, -1};
  pthread_t thread{};
  bool running = false;
  std::string name;  // by which the viewer opens the file
  std::atomic<int64_t> arrived{0};
  std::atomic<int64_t> lineEnds{0};
  std::atomic<bool> ended{false};
  std::atomic<bool> readFailed{false};
  int64_t room = 0;  // bytes that may still be written before the free space is asked again
  // Why the copy stopped before the input's end, "" when it did not; written
  // by the thread before `ended`, read after it.
  std::string stoppedBecause;
  std::string note;  // the line for standard error at the end
};
Spool spool;

// An unnamed file in $TMPDIR, else /tmp: O_TMPFILE, or, where the file
// system refuses it, a file unlinked as soon as it is made.
int MakeUnnamedFile(std::string& folder) {
  const char* fromEnvironment = std::getenv("TMPDIR");
  folder = fromEnvironment != nullptr && fromEnvironment[0] != '\0' ? fromEnvironment : "/tmp";
  int fd =
      DosTestSeams.unnamedFilesRefused ? -1 : ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = folder + "/skimlore-stdin-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

// Whether `count` more bytes leave the file system at least 5 % free. The
// free space is asked once for the next kRoomCheckBytes, not for every block.
bool RoomFor(size_t count) {
  const auto bytes = static_cast<int64_t>(count);
  if (bytes <= spool.room) {
    spool.room -= bytes;
    return true;
  }
  struct statvfs space {};
  if (::fstatvfs(spool.file, &space) != 0 || space.f_blocks == 0) {
    spool.room = kRoomCheckBytes;
    return true;
  }
  const unsigned long long unit = space.f_frsize != 0 ? space.f_frsize : space.f_bsize;
  const unsigned long long total = static_cast<unsigned long long>(space.f_blocks) * unit;
  const unsigned long long available = static_cast<unsigned long long>(space.f_bavail) * unit;
  const unsigned long long least = total * kLeastFreePercent / 100;
  const unsigned long long above = available > least ? available - least : 0;
  if (above < count) return false;
  const unsigned long long left = above - count;
  spool.room =
      left < static_cast<unsigned long long>(kRoomCheckBytes) ? static_cast<int64_t>(left) : kRoomCheckBytes;
  return true;
}

bool WriteWhole(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t wrote = ::write(spool.file, bytes, count);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      spool.stoppedBecause =
          std::string("writing the temporary file failed: ") + std::strerror(wrote < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += wrote;
    count -= static_cast<size_t>(wrote);
  }
  return true;
}

// A read of standard input; the test seam fails it as a disk's read error
// does once its bytes have arrived.
ssize_t ReadInput(uint8_t* bytes, size_t count) {
  const int64_t failsAfter = DosTestSeams.spoolReadFailsAfter;
  if (failsAfter >= 0) {
    const int64_t left = failsAfter - spool.arrived;
    if (left <= 0) {
      errno = EIO;
      return -1;
    }
    if (left < static_cast<int64_t>(count)) count = static_cast<size_t>(left);
  }
  return ::read(spool.input.descriptor, bytes, count);
}

void* CopyInput(void*) {
  static std::array<uint8_t, kCopyBytes> buffer;
  struct pollfd waits[2] = {{spool.input.descriptor, POLLIN, 0}, {spool.stopPipe[0], POLLIN, 0}};
  for (;;) {
    waits[0].revents = waits[1].revents = 0;
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waits[1].revents != 0) break;  // the view asked the copy to stop
    ssize_t got = ReadInput(buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      spool.readFailed = true;
      break;
    }
    if (got == 0) break;
    const size_t count = static_cast<size_t>(got);
    if (!RoomFor(count)) {
      spool.stoppedBecause = "the temporary file system would fall under 5 % free";
      break;
    }
    if (!WriteWhole(buffer.data(), count)) break;
    // The line ends are counted only until the first page is in.
    int64_t ends = 0;
    const uint8_t* end = buffer.data() + count;
    for (const uint8_t* at = buffer.data(); spool.lineEnds + ends < kFirstPageLines && at < end; ++at) {
      at = static_cast<const uint8_t*>(std::memchr(at, '\r', static_cast<size_t>(end - at)));
      if (at == nullptr) break;
      ++ends;
    }
    spool.lineEnds += ends;
    spool.arrived += static_cast<int64_t>(count);
  }
  spool.ended = true;
  return nullptr;
}

}  // namespace

int StartSpool(std::string& name) {
  // The terminal brings the keys; a copy of it would take them.
  if (::isatty(STDIN_FILENO) == 1) return ENOTTY;
  if (!OpenStandardInput(spool.input)) return ENOENT;
  ::fcntl(spool.input.descriptor, F_SETPIPE_SZ, kPipeBytes);  // refused for a file: nothing lost
  std::string folder;
  spool.file = MakeUnnamedFile(folder);
  if (spool.file < 0) return errno;
  if (::pipe2(spool.stopPipe, O_CLOEXEC) != 0) return errno;
  spool.arrived = 0;
  spool.lineEnds = 0;
  spool.ended = false;
  spool.readFailed = false;
  spool.room = 0;
  spool.stoppedBecause.clear();
  spool.name = "/proc/self/fd/" + std::to_string(spool.file);
  spool.running = StartWorkerThread(spool.thread, CopyInput, nullptr);
  if (!spool.running) return EAGAIN;
  name = spool.name;
  return 0;
}

void WaitForFirstPage() {
  int quiet = 0;
  int64_t seen = -1;
  while (!spool.ended && spool.lineEnds < kFirstPageLines && quiet < kQuietMilliseconds) {
    ::usleep(kStepMilliseconds * 1000);
    const int64_t now = spool.arrived;
    quiet = now == seen ? quiet + kStepMilliseconds : 0;
    seen = now;
  }
}

bool SpoolGrewPast(int64_t size) { return spool.running && spool.arrived > size; }

bool SpoolReadFailed(const std::string& name) {
  return spool.running && spool.readFailed && spool.ended && name == spool.name;
}

std::string NameInWords(const std::string& name) {
  return spool.running && name == spool.name ? std::string("standard input") : name;
}

void EndSpool() {
  if (!spool.running) return;
  const char stop = 1;
  ssize_t ignored = ::write(spool.stopPipe[1], &stop, 1);
  (void)ignored;
  ::pthread_join(spool.thread, nullptr);
  spool.running = false;
  if (!spool.stoppedBecause.empty()) {
    spool.note += "skimlore: standard input: the spooling stopped after " +
                  std::to_string(spool.arrived.load()) + " bytes: " + spool.stoppedBecause + "\n";
  }
  CloseFile(spool.input);
  ::close(spool.file);
  ::close(spool.stopPipe[0]);
  ::close(spool.stopPipe[1]);
  spool.file = spool.stopPipe[0] = spool.stopPipe[1] = -1;
  spool.name.clear();
}

std::string TakeSpoolNote() {
  std::string note;
  note.swap(spool.note);
  return note;
}

}  // namespace shell
