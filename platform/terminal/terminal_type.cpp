// Whether the terminal can show the screen, asked before ncurses takes it: no
// controlling terminal, no TERM, a type the terminfo database does not know or
// one that cannot place the cursor all leave the program without a terminal to
// show the screen on; a description that cannot be read for want of a file
// descriptor is too many open files instead, and for want of memory out of
// memory. Kept apart because <term.h>
// defines macros with everyday names.
#include "platform/terminal/terminal_type.h"

#include <curses.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"

namespace shell {

namespace {

// What ncurses' start may take of the address space, with room to spare: it
// grows the heap by some 130 KiB, and where the heap cannot grow, malloc maps
// 1 MiB at least, so 2 MiB leave it room. Some of its paths end the process or crash when an
// allocation fails, so the room is made sure of before it starts.
constexpr size_t kTerminalStartRoom = size_t{2} << 20;

bool RoomForTerminalStart() {
  void* room =
      mmap(nullptr, kTerminalStartRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, kTerminalStartRoom);
  return true;
}

}  // namespace

int DescriptorShortage(int descriptor) {
  int spare = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (spare >= 0) {
    close(spare);
    return 0;
  }
  return errno == EMFILE || errno == ENFILE ? errno : 0;
}

std::string TerminalTypeProblem(const char* name, int descriptor, int& cause) {
  cause = 0;
  if (!RoomForTerminalStart()) {
    cause = ENOMEM;
    return "no room to start the terminal";
  }
  int error = 0;
  errno = 0;
  if (setupterm(name, descriptor, &error) != OK) {
    // ncurses says only that it found no description: when no descriptor is
    // free, it could not open the file that holds it, and when an allocation
    // failed, its errno says so.
    const int failure = errno;
    if (int shortage = DescriptorShortage(descriptor)) {
      cause = shortage;
      return std::string("terminal type '") + name + "': " + std::strerror(shortage);
    }
    if (failure == ENOMEM) {
      cause = failure;
      return std::string("terminal type '") + name + "': " + std::strerror(failure);
    }
    return std::string("unknown terminal type '") + name + "'";
  }
  const char* cup = tigetstr("cup");
  bool placesCursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!placesCursor) return std::string("terminal type '") + name + "' cannot place the cursor";
  return {};
}

std::string TerminalProblem(int descriptor, int& cause) {
  cause = 0;
  const char* termName = std::getenv("TERM");
  if (termName == nullptr || *termName == '\0') return "TERM is not set";
  return TerminalTypeProblem(termName, descriptor, cause);
}

void EndWithoutTerminal(const std::string& why, int error) {
  if (error == EMFILE || error == ENFILE) RuntimeError(kErrorTooManyFiles, why);
  if (error == ENOMEM) RuntimeError(kErrorHeapOverflow, "out of memory (" + why + ")");
  RuntimeError(kErrorNoTerminal, "no terminal to show the screen on (" + why + ")");
}

}  // namespace shell
