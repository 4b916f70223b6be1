// The one way out: every end of the program gives the terminal back, leaves
// the screen's last rows on standard output and ends with its exit code.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/terminal/session.h"
#include "platform/terminal/terminal.h"

namespace shell {

namespace {

// How long an end gives the workers to leave their reads: one blocked in a
// read that never returns (a hung network file) must not hold the end.
constexpr int kWorkersLeaveMilliseconds = 1000;

// The code of the end under way, for the emergency way out.
int endingCode = 0;
uint64_t breaksBeforeEnd = 0;

// While the end waits for the workers: a Ctrl-C typed meanwhile (one more
// than the end began with) takes the emergency way out, as a second end
// signal does: the terminal given back from here, no files closed.
void WatchForSecondBreak() {
  // A second end signal is the handler's to act on; a key test would end
  // the program again from here.
  if (EndPending()) return;
  static_cast<void>(KeyWaiting());
  if (BreaksRaised() <= breaksBeforeEnd) return;
  LeaveTerminalFromSignal();
  ::_exit(endingCode);
}

// The pool's workers (a search's pre-filter) and the count's, stopped and
// out of their jobs: every end does this before it closes a file. False
// when a worker did not leave its read in time: the files stay open.
bool StopEveryWorker(int exitCode) {
  endingCode = exitCode;
  breaksBeforeEnd = BreaksRaised();
  const bool left = StopAllWorkersWithin(kWorkersLeaveMilliseconds, WatchForSecondBreak);
  CancelLineEndCount();
  EndSpool();
  return left;
}

std::string pendingErrorLine;
// Lines for standard error that go before the cause, once the program ends.
std::string endNotes;

// Whether the file's first 64 KiB hold the byte LF, as a text file's first
// lines do; a large file without a CR is not read a second time whole.
// False when it cannot be read.
bool StartsWithLineFeeds(const std::string& name) {
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  char block[65536];
  const ssize_t got = ::pread(descriptor, block, sizeof block, 0);
  ::close(descriptor);
  return got > 0 && std::memchr(block, '\n', static_cast<size_t>(got)) != nullptr;
}

// The length of the well-formed UTF-8 character at the start of `text`, or 0.
size_t Utf8Length(std::string_view text) {
  uint8_t lead = static_cast<uint8_t>(text[0]);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || text.size() < length) return 0;
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    uint8_t next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

// The cause as standard error shows it: control bytes (C1 ones included),
// bytes that are not UTF-8 and the backslash quoted (\t by name, \033 for
// Esc, \xHH for the rest), so a name in it cannot act on the terminal the
// line lands on.
std::string Quoted(std::string_view text) {
  static constexpr std::string_view kNamed = "\\a\\b\\t\\n\\v\\f\\r";  // bytes 7 to 13
  std::string out;
  while (!text.empty()) {
    uint8_t byte = static_cast<uint8_t>(text[0]);
    size_t length = Utf8Length(text);
    bool c1 = length == 2 && byte == 0xC2 && static_cast<uint8_t>(text[1]) < 0xA0;
    if (length > 1 && !c1) {
      out += text.substr(0, length);
      text.remove_prefix(length);
      continue;
    }
    size_t quoted = c1 ? 2 : 1;
    for (size_t i = 0; i < quoted; ++i) {
      byte = static_cast<uint8_t>(text[i]);
      char hex[8];
      if (byte == '\\') {
        out += "\\\\";
      } else if (byte >= 7 && byte <= 13) {
        out += kNamed.substr(2 * static_cast<size_t>(byte - 7), 2);
      } else if (byte == 0x1B) {
        out += "\\033";
      } else if (byte < 0x20 || byte >= 0x7F) {
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += hex;
      } else {
        out += static_cast<char>(byte);
      }
    }
    text.remove_prefix(quoted);
  }
  return out;
}

// Gives 0, or the errno of the write that failed.
int WriteAll(int descriptor, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? errno : EIO;
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

// Whether the final rows are written at all, and whether a failure to write
// them changes the end.
bool finalRowsLeft = true;
bool finalRowsMustArrive = false;

}  // namespace

void EndProgram(int exitCode) {
  // The workers stop and are joined first (the pool's and the count's), so
  // that none reads a descriptor after it is closed (or given to another
  // file); then the files a build or a page load left open are closed; then
  // the terminal is given back.
  if (StopEveryWorker(exitCode)) CloseOpenFiles();
  // A terminal left in the program's modes is worth a line of its own.
  std::string notRestored = Device.giveBack();
  if (!notRestored.empty()) pendingErrorLine += "skimlore: " + Quoted(notRestored) + "\n";
  pendingErrorLine.insert(0, endNotes);
  endNotes.clear();
  if (!finalRowsLeft) {
    // Standard output holds what was rendered; the screen's rows stay off it.
  } else if (DosTestSeams.finalRowsCapture != nullptr) {
    *DosTestSeams.finalRowsCapture = FinalRowsText(false);
  } else {
    // A closed pipe loses the rows of a view, nothing more; an answer that
    // did not arrive is a failure.
    const int failed = WriteAll(STDOUT_FILENO, FinalRowsText(::isatty(STDOUT_FILENO) == 1));
    if (failed != 0 && finalRowsMustArrive) {
      pendingErrorLine += std::string("skimlore: write error: ") + std::strerror(failed) + "\n";
      exitCode = 1;
    }
  }
  pendingErrorLine += TakeSpoolNote();
  // Each run of the program starts with them (the tests run many in one process).
  finalRowsMustArrive = false;
  finalRowsLeft = true;
  if (!pendingErrorLine.empty()) {
    if (DosTestSeams.errorCapture != nullptr) {
      *DosTestSeams.errorCapture += pendingErrorLine;
    } else {
      WriteAll(STDERR_FILENO, pendingErrorLine);
    }
    pendingErrorLine.clear();
  }
  throw ProgramEnded{exitCode};
}

void EndProgramAnswering(int exitCode) {
  finalRowsMustArrive = true;
  EndProgram(exitCode);
}

void LeaveNoFinalRows() { finalRowsLeft = false; }

void EndForUncaughtException() {
  int number = kErrorUnhandled;
  const char* cause = "unexpected failure";  // no memory is needed to say this much
  std::string words;
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      number = kErrorHeapOverflow;
      cause = "out of memory";
    } catch (const std::exception& error) {
      words = std::string(cause) + ": " + error.what();
    } catch (...) {
    }
    RuntimeError(number, words.empty() ? std::string(cause) : words);
  } catch (const ProgramEnded&) {
    throw;
  } catch (...) {
    // The report failed as well (the take-over of the terminal on its way
    // found no memory either): the end without it, allocating nothing, the
    // terminal given back as a signal handler gives it back.
    if (StopEveryWorker(number)) CloseOpenFiles();
    LeaveTerminalFromSignal();
    const char* lead = "skimlore: ";
    ssize_t ignored = ::write(STDERR_FILENO, lead, std::strlen(lead));
    ignored = ::write(STDERR_FILENO, cause, std::strlen(cause));
    ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    throw ProgramEnded{number};
  }
}

void RuntimeError(int number, const std::string& cause) {
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at 0000:0000.", number % 1000);
  // On a line of its own, so that it reads whole whatever the screen held.
  if (CursorColumn() != 1) WriteLineEnd();
  for (const char* c = report; *c != '\0'; ++c) WriteChar(static_cast<uint8_t>(*c));
  WriteLineEnd();
  // Only now: a break met at the writes above ends the program as a break.
  EndProgramSaying(number, cause);
}

void NoteFileWithoutCr(const std::string& name) {
  if (!StartsWithLineFeeds(name)) return;
  endNotes += "skimlore: " + Quoted(name) +
              ": no CR line ends, so no lines (a Unix text file? unix2dos converts it)\n";
}

void ForgetEndNotes() { endNotes.clear(); }

void EndProgramSaying(int exitCode, const std::string& cause, std::string_view more) {
  pendingErrorLine = "skimlore: " + Quoted(cause) + "\n" + std::string(more);
  EndProgram(exitCode);
}

}  // namespace shell
