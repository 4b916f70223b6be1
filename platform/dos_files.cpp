// Files read by name: open read-only, block reads at the file's position
// (pread, so a seek is only a new position), size, close. Failures end the
// program through the runtime error report.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/dos.h"

namespace shell {

uint8_t FileMode = 64;

namespace {

// The files open now: DOS closes a program's files when the program ends, and
// so does the one way out, whatever was reading them.
constexpr size_t kMostOpenFiles = 8;
std::array<DosFile*, kMostOpenFiles> openFiles{};

void NoteOpen(DosFile& file) {
  for (DosFile*& slot : openFiles) {
    if (slot == nullptr || slot == &file) {
      slot = &file;
      return;
    }
  }
}

void NoteClosed(DosFile& file) {
  for (DosFile*& slot : openFiles) {
    if (slot == &file) slot = nullptr;
  }
}

bool IsRefused(const std::string& name) {
  return std::find(DosTestSeams.refusedNames.begin(), DosTestSeams.refusedNames.end(), name) !=
         DosTestSeams.refusedNames.end();
}

// Opens without blocking on a FIFO, and refuses everything but regular files.
int64_t Nanoseconds(const struct timespec& time) { return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; }

int OpenRegular(const std::string& name, int& error, DosFile& file) {
  if (IsRefused(name)) {
    error = EACCES;
    return -1;
  }
  int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EACCES;
    ::close(fd);
    return -1;
  }
  // O_NONBLOCK means nothing for a regular file, so it can stay set.
  file.size = static_cast<int64_t>(info.st_size);
  file.device = static_cast<uint64_t>(info.st_dev);
  file.inode = static_cast<uint64_t>(info.st_ino);
  file.modified = Nanoseconds(info.st_mtim);
  file.changed = Nanoseconds(info.st_ctim);
  return fd;
}

}  // namespace

int DosErrorForErrno(int error) {
  switch (error) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyFiles;
    default:
      return kErrorAccessDenied;
  }
}

void OpenForReading(DosFile& file, const std::string& name) {
  int error = 0;
  int fd = OpenRegular(name, error, file);
  // Standard input that could not be read fails its spool's next load, as a
  // disk's read error fails the next read of a file.
  if (fd >= 0 && SpoolReadFailed(name)) {
    ::close(fd);
    RuntimeError(kErrorRead, NameInWords(name) + ": " + std::strerror(EIO));
  }
  if (fd < 0) {
    RuntimeError(DosErrorForErrno(error), NameInWords(name) + ": " + std::strerror(error));
  }
  file.descriptor = fd;
  file.name = name;
  file.atEnd = false;
  file.position = 0;
  NoteOpen(file);
}

bool NameStillNamesFile(const DosFile& file) {
  if (IsRefused(file.name)) return false;
  struct stat info {};
  if (::stat(file.name.c_str(), &info) != 0) return false;
  return static_cast<uint64_t>(info.st_dev) == file.device &&
         static_cast<uint64_t>(info.st_ino) == file.inode &&
         static_cast<int64_t>(info.st_size) == file.size && Nanoseconds(info.st_mtim) == file.modified &&
         Nanoseconds(info.st_ctim) == file.changed;
}

int64_t FileSizeOf(DosFile& file) { return file.size; }

int64_t ReadFileAt(const std::string& name, int descriptor, uint8_t* buffer, int64_t count, int64_t offset) {
  if (SpoolReadFailed(name)) {
    errno = EIO;
    return -1;
  }
  if (!DosTestSeams.failingReadName.empty() && offset + count > DosTestSeams.failingReadsFrom &&
      name == DosTestSeams.failingReadName) {
    errno = EIO;
    return -1;
  }
  // The flag is the test's own: the seams may be reset while a read waits.
  if (const std::atomic<bool>* held = DosTestSeams.readsHeld;
      held != nullptr && name == DosTestSeams.blockingReadName) {
    while (held->load()) ::usleep(1000);
  }
  return ::pread(descriptor, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
}

namespace {

// A stream gives what one read brings, so what arrives is used at once.
int32_t StreamRead(DosFile& file, uint8_t* buffer, int32_t count) {
  for (;;) {
    ssize_t got = ::read(file.descriptor, buffer, static_cast<size_t>(count));
    if (got > 0) {
      file.position += got;
      return static_cast<int32_t>(got);
    }
    if (got == 0) {
      file.atEnd = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {  // a descriptor handed over non-blocking
      struct pollfd wait {
        file.descriptor, POLLIN, 0
      };
      ::poll(&wait, 1, -1);
      continue;
    }
    RuntimeError(kErrorRead, file.name + ": " + std::strerror(errno));
  }
}

bool standardInputTaken = false;

}  // namespace

void ForgetStandardInput() { standardInputTaken = false; }

bool StandardInputIsAFile() {
  if (DosTestSeams.standardInputIsAFile >= 0) return DosTestSeams.standardInputIsAFile == 1;
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode) || S_ISSOCK(info.st_mode);
}

bool OpenStandardInput(DosFile& file) {
  if (standardInputTaken) return false;
  standardInputTaken = true;
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return false;
  file = DosFile{};
  file.descriptor = fd;
  file.name = std::string(kStandardInputName);
  file.stream = true;
  NoteOpen(file);
  return true;
}

int32_t BlockRead(DosFile& file, uint8_t* buffer, int32_t count) {
  if (file.stream) return StreamRead(file, buffer, count);
  int32_t total = 0;
  while (total < count) {
    int64_t got =
        ReadFileAt(file.name, file.descriptor, buffer + total, count - total, file.position + total);
    if (got < 0) {
      if (errno == EINTR) continue;
      RuntimeError(kErrorRead, NameInWords(file.name) + ": " + std::strerror(errno));
    }
    if (got == 0) {
      file.atEnd = true;
      break;
    }
    total += static_cast<int32_t>(got);
  }
  file.position += total;
  return total;
}

// Against the size the open found: what a file gains while one build or page
// load runs is seen by the next one.
bool AtEndOfFile(DosFile& file) { return file.atEnd || (!file.stream && file.position >= file.size); }

void SeekFile(DosFile& file, int64_t offset) {
  file.atEnd = false;
  file.position = offset;
}

void CloseFile(DosFile& file) {
  if (file.descriptor >= 0 && LineEndCountReads(file.descriptor)) ++DosTestSeams.closesWhileCounting;
  if (file.descriptor >= 0) ::close(file.descriptor);
  file.descriptor = -1;
  file.atEnd = false;
  NoteClosed(file);
}

void CloseOpenFiles() {
  for (DosFile* file : openFiles) {
    if (file != nullptr) CloseFile(*file);
  }
}

}  // namespace shell
