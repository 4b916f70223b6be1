// The built program where there is no terminal to show the screen on (no
// controlling terminal, as from cron or a service; or a TERM that cannot be
// used): it ends with runtime error 162 before the viewer draws anything, so
// standard output holds only what came before and the report. Runs that end
// before a file matches need no terminal and end as they always do. A
// take-over that fails half-way gives back every descriptor it opened, one
// that runs out of memory says so (runtime error 203, never a terminal type),
// and a terminal whose modes cannot be set back is reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/dos.h"
#include "platform/terminal/session.h"
#include "platform/terminal/terminal.h"
#include "support/banner_text.h"
#include "support/detached_run.h"
#include "support/pty_harness.h"

namespace {

using detachedrun::Outcome;

// The program alone with `arguments`, without a terminal.
Outcome RunWithoutTerminal(const std::string& directory, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {SKIMLORE_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return detachedrun::RunWithoutTerminal(directory, words);
}

class NoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = harness::MakeTempDirectory();
    harness::WriteFile(directory + "/long.txt", harness::NumberedLines(200, "Line "));
  }
  void TearDown() override { harness::RemoveTree(directory); }

  std::string Upper(std::string text) const {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  }

  std::string directory;
};

TEST_F(NoTerminal, AMatchedFileEndsWith162BeforeTheViewerDrawsAnything) {
  // Two matches: the check comes before the first; nothing of either is shown.
  harness::WriteFile(directory + "/second.txt", harness::NumberedLines(5, "Second "));
  Outcome outcome = RunWithoutTerminal(directory, {directory + "/long.txt", directory + "/second.txt"});
  EXPECT_EQ(outcome.exitCode, 162);
  EXPECT_EQ(outcome.out, harness::BannerText() + "\n\nRuntime error 162 at 0000:0000.\n");
  EXPECT_EQ(outcome.err,
            "skimlore: no terminal to show the screen on (/dev/tty: No such device or address)\n");
}

TEST_F(NoTerminal, RunsThatEndBeforeAFileMatchesNeedNoTerminal) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    int exitCode;
  };
  const std::string missing = directory + "/missing.txt";
  const std::vector<Case> cases = {
      {{}, "\n" + harness::BannerText() + "\n\nAt least one filename must be specified!\n", 1},
      {{missing}, harness::BannerText() + "\n\nFile not found! - " + Upper(missing) + "\n", 2},
      {{directory + "/nodir/*.txt"},
       harness::BannerText() + "\n\nPath not found! - " + Upper(directory) + "/NODIR/*.TXT\n",
       3},
  };
  for (const Case& run : cases) {
    Outcome outcome = RunWithoutTerminal(directory, run.arguments);
    EXPECT_EQ(outcome.exitCode, run.exitCode) << run.out;
    EXPECT_EQ(outcome.out, run.out);
    EXPECT_NE(outcome.err, "") << "the refusal is said on standard error";
  }
}

TEST_F(NoTerminal, ATerminalWithoutAUsableTypeShowsNoViewerRows) {
  for (const char* term : {"TERM=", "TERM=no-such-terminal"}) {
    ptyharness::PtyProcess process;
    ASSERT_TRUE(ptyharness::StartInPty(process, {SKIMLORE_BINARY, directory + "/long.txt"},
                                       {term, "LC_ALL=C.UTF-8"}));
    EXPECT_EQ(ptyharness::WaitForExit(process), 162) << term;
    EXPECT_NE(process.output.find("Runtime error 162 at 0000:0000."), std::string::npos) << process.output;
    EXPECT_EQ(process.output.find("Line 1"), std::string::npos) << term << ": " << process.output;
    EXPECT_EQ(process.output.find("\x1b[?1049h"), std::string::npos) << "the terminal was taken over";
  }
}

// The descriptors open below 1024.
int OpenDescriptors() {
  int open = 0;
  for (int descriptor = 0; descriptor < 1024; ++descriptor) open += fcntl(descriptor, F_GETFD) != -1 ? 1 : 0;
  return open;
}

// The descriptor number below which exactly `free` descriptors are free.
int LimitLeaving(int free) {
  int descriptor = 0;
  for (int found = 0; found < free; ++descriptor) found += fcntl(descriptor, F_GETFD) == -1 ? 1 : 0;
  return descriptor;
}

// In a child: the program's terminal is a new pty (its master kept open),
// with a usable TERM and locale, and the program's end caught. Gives the
// pty's name, "" when none could be had.
std::string UseANewPty() {
  static std::string rows;
  static std::string errors;
  shell::DosTestSeams.finalRowsCapture = &rows;
  shell::DosTestSeams.errorCapture = &errors;
  int master = -1;
  int slave = -1;
  char name[256];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return {};
  close(slave);
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  shell::UseTerminalDevice(name);
  return name;
}

// Run in a child: takes a pty over with room for the device and ncurses' two
// copies of it but not for the terminal description ncurses reads next, so
// ncurses cannot start. Gives 0 when the take-over ended the program with
// every descriptor back, else a code that says what went wrong.
int TakeOverWithNoRoomForNcurses() {
  const std::string name = UseANewPty();
  if (name.empty()) return 20;
  shell::InstallSignalHandlers();  // their wake pipe is not the take-over's
  const int before = OpenDescriptors();
  struct rlimit saved {};
  getrlimit(RLIMIT_NOFILE, &saved);
  struct rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(LimitLeaving(3));
  setrlimit(RLIMIT_NOFILE, &tight);
  int code = -1;
  try {
    shell::TerminalUpdate();
  } catch (const shell::ProgramEnded& ended) {
    code = ended.exitCode;
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  if (code != 162 && code != 4) return 21;  // the take-over did not fail as meant
  const int left = OpenDescriptors() - before;
  return left == 0 ? 0 : 30 + left;
}

// Run in a child: takes a pty over, then ends the program with the device
// gone from under the session (a descriptor that is no terminal any more).
// Gives 0 when standard error says the modes could not be set back.
int EndWithModesThatCannotBeSetBack() {
  const std::string name = UseANewPty();
  if (name.empty()) return 20;
  shell::UseTerminalConsole();
  shell::TerminalUpdate();
  if (!shell::TerminalTakenOver()) return 21;
  int nothing = open("/dev/null", O_RDWR);
  dup2(nothing, shell::Session.descriptor);
  try {
    shell::EndProgram(0);
  } catch (const shell::ProgramEnded&) {
  }
  const std::string expected = "skimlore: " + name + ": the terminal's modes could not be set back";
  if (shell::DosTestSeams.errorCapture->find(expected) == std::string::npos) {
    fprintf(stderr, "standard error: %s\n", shell::DosTestSeams.errorCapture->c_str());
    return 1;
  }
  return 0;
}

// The bytes the heap may still give in a child that TakeOverWithLittleMemory
// runs in, and what it holds of the rest meanwhile.
size_t roomLeft = 0;
std::array<void*, size_t{1} << 18> heldBlocks;
std::array<size_t, size_t{1} << 18> heldSizes;

// Run in a child: takes a pty over under an address-space limit with the
// heap all used up but roomLeft bytes, so that ncurses may not get the
// memory it starts with. Gives 0 when the terminal started after all, the
// code the program ended with otherwise (98: an out of memory that did not
// say so; the report on standard error once the memory is back).
int TakeOverWithLittleMemory() {
  const std::string name = UseANewPty();
  if (name.empty()) return 20;
  shell::InstallSignalHandlers();
  shell::UseTerminalConsole();
  shell::DosTestSeams.errorCapture->reserve(4096);
  long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) return 22;
  fclose(statm);
  struct rlimit limit {};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 23;
  size_t held = 0;
  for (size_t size = size_t{1} << 20; size >= 16; size /= 2) {
    while (held < heldBlocks.size() && (heldBlocks[held] = malloc(size)) != nullptr) heldSizes[held++] = size;
  }
  for (size_t freed = 0; held > 0 && freed < roomLeft;) {
    --held;
    freed += heldSizes[held];
    free(heldBlocks[held]);
  }
  int code = 0;
  try {
    try {
      shell::TerminalUpdate();
    } catch (const shell::ProgramEnded&) {
      throw;
    } catch (...) {
      shell::EndForUncaughtException();  // as the program's entry does
    }
  } catch (const shell::ProgramEnded& ended) {
    code = ended.exitCode;
  }
  while (held > 0) free(heldBlocks[--held]);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_AS, &limit);
  if (code != 0)
    fprintf(stderr, "room %zu: %d, %s\n", roomLeft, code, shell::DosTestSeams.errorCapture->c_str());
  if (code == shell::kErrorHeapOverflow &&
      shell::DosTestSeams.errorCapture->find("out of memory") == std::string::npos)
    return 98;
  return code;
}

// The code a child running `body` ends with.
int InChild(int (*body)()) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body());
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SessionTeardown, ATakeOverThatFailsGivesBackEveryDescriptorItOpened) {
  int code = InChild(TakeOverWithNoRoomForNcurses);
  EXPECT_NE(code, 21) << "ncurses started after all";
  EXPECT_EQ(code, 0) << (code > 30 ? std::to_string(code - 30) + " descriptors left open" : "");
}

TEST(SessionTeardown, ATakeOverThatRunsOutOfMemoryIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' allocator reserves far more address space than any limit here";
#endif
  // From little memory for the terminal's description to much for ncurses'
  // whole start, but no address space to spare: wherever an allocation
  // would fail, the program says it ran out of memory, never that the
  // terminal type is unknown. (Its report itself takes a few KiB.)
  int outOfMemory = 0;
  for (size_t room :
       {size_t{16} << 10, size_t{32} << 10, size_t{64} << 10, size_t{128} << 10, size_t{512} << 10}) {
    roomLeft = room;
    const int code = InChild(TakeOverWithLittleMemory);
    EXPECT_TRUE(code == 0 || code == shell::kErrorHeapOverflow) << room << " bytes left: " << code;
    outOfMemory += code == shell::kErrorHeapOverflow ? 1 : 0;
  }
  EXPECT_GT(outOfMemory, 0) << "no limit made the take-over fail";
}

TEST(SessionTeardown, ModesThatCannotBeSetBackAreReported) {
  EXPECT_EQ(InChild(EndWithModesThatCannotBeSetBack), 0);
}

}  // namespace
