// The program itself, on a pty, under the limits a hostile environment sets:
// few open files, a small stack, a small address space, few processes for an
// unprivileged user. Each run starts normally, shows the file as it is and
// ends with Q, or ends with the runtime error that names the true cause;
// never with a crash, an abort or a cause that is not the one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "support/pty_harness.h"
#include "support/shadow_terminal.h"

namespace {

using ptyharness::PtyProcess;
using ptyharness::StartLimits;

constexpr int kNobody = 65534;
constexpr int kBigLines = 450000;  // over 4 MiB: counted on every core
constexpr unsigned long kNoLimit = RLIM_INFINITY;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Outcome {
  int exitCode = -1;
  bool viewed = false;  // the first screen came, and End showed the last line
  std::string output;
  std::string screen;  // as the terminal showed it once End had shown the last line, or in the end
};

std::vector<std::string> Environment() {
  std::vector<std::string> environment = {"TERM=xterm-256color", "LC_ALL=C.UTF-8"};
#if defined(__SANITIZE_ADDRESS__)
  // The leak check at the end needs a descriptor and a thread of its own,
  // which these limits deny it as they deny the program.
  const char* options = std::getenv("ASAN_OPTIONS");
  environment.push_back(std::string("ASAN_OPTIONS=") +
                        (options != nullptr ? options + std::string(":") : "") + "detect_leaks=0");
#endif
  return environment;
}

// Reads until the first screen is out ("Line 23"), or the program ended
// before it, or 10 s passed.
bool FirstScreenCame(PtyProcess& process) {
  for (int wait = 0; wait < 500; ++wait) {
    if (ptyharness::ReadUntil(process, "Line 23", 20)) return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == process.pid)
      return false;
  }
  return false;
}

class UnderLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = harness::MakeTempDirectory();
    ASSERT_EQ(::chmod(directory_.c_str(), 0755), 0);  // for the unprivileged user too
    harness::WriteFile(directory_ + "/small.txt", harness::NumberedLines(200));
    harness::WriteFile(directory_ + "/big.txt", harness::NumberedLines(kBigLines));
  }
  void TearDown() override { harness::RemoveTree(directory_); }

  // Starts the program on `name` under `limits`; once its first screen is
  // out and it waits for a key, End, then Q once the last line shows.
  Outcome Run(const std::string& name, int lastLine, const StartLimits& limits) {
    Outcome outcome;
    PtyProcess process;
    EXPECT_TRUE(ptyharness::StartInPtyUnder(process, {SKIMLORE_BINARY, directory_ + "/" + name},
                                            Environment(), limits));
    if (FirstScreenCame(process) && ptyharness::ReadUntilWaiting(process, 10000)) {
      ptyharness::SendBytes(process, "\x1b[F");  // End
      // Only the cells that changed are sent: the terminal's screen says
      // what shows.
      shadowterminal::ShadowTerminal shadow;
      shadowterminal::OpenEmulator(shadow, 80, 25);
      size_t fed = 0;
      const std::string lastRow = "\nLine " + std::to_string(lastLine) + "\n";
      outcome.viewed = ptyharness::ReadUntilHolds(
          process,
          [&] {
            shadowterminal::Feed(shadow, process.output.substr(fed));
            fed = process.output.size();
            outcome.screen = shadowterminal::EmulatorText(shadow);
            return Contains(outcome.screen, lastRow);
          },
          10000);
      ptyharness::SendBytes(process, "q");
    }
    outcome.exitCode = ptyharness::WaitForExit(process, 10000);
    outcome.output = process.output;
    return outcome;
  }

  std::string directory_;
};

// Whether the user can reach and run the program (CI's clone may sit where
// another user cannot go).
bool OthersCanRun(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    struct stat info {};
    if (::stat(path.substr(0, slash).c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) != 0;
}

TEST_F(UnderLimits, TooManyOpenFilesIsRuntimeError4OrANormalStart) {
  int endedWith4 = 0;
  for (unsigned long files = 4; files <= 8; ++files) {
    SCOPED_TRACE("ulimit -n " + std::to_string(files));
    Outcome outcome = Run("small.txt", 200, {{{RLIMIT_NOFILE, files, files}}, -1});
    if (outcome.exitCode == 0) {
      EXPECT_TRUE(outcome.viewed) << outcome.screen;
      continue;
    }
    ++endedWith4;
    EXPECT_EQ(outcome.exitCode, 4) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "Runtime error 004 at 0000:0000.")) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "skimlore: ")) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, ": Too many open files\r\n")) << outcome.output;
    EXPECT_FALSE(Contains(outcome.output, "unknown terminal type")) << outcome.output;
  }
  EXPECT_GT(endedWith4, 0) << "some of these limits leave no descriptor for the terminal";
}

// A soft limit the hard one lets rise is raised, and the program starts; a
// hard limit as small ends with the message instead of a crash.
TEST_F(UnderLimits, ASmallStackStartsNormallyOrEndsWithTheMessage) {
  // Not 16 KiB: the kernel starts the stack up to 8 KiB below its top, at
  // random, and what the loader (and a sanitizer's start) needs of the rest
  // before the program's first line is not the program's to give; now and
  // then a run crashes there.
  for (unsigned long kib : {32ul, 64ul}) {
    SCOPED_TRACE("ulimit -s " + std::to_string(kib));
    Outcome raised = Run("small.txt", 200, {{{RLIMIT_STACK, kib << 10, kNoLimit}}, -1});
    EXPECT_EQ(raised.exitCode, 0) << raised.output;
    EXPECT_TRUE(raised.viewed) << raised.screen;

    Outcome refused = Run("small.txt", 200, {{{RLIMIT_STACK, kib << 10, kib << 10}}, -1});
    EXPECT_EQ(refused.exitCode, 202) << refused.output;
    EXPECT_TRUE(Contains(refused.output, "Runtime error 202 at 0000:0000.")) << refused.output;
    EXPECT_TRUE(Contains(refused.output, "skimlore: the stack limit (ulimit -s) is " + std::to_string(kib) +
                                             " KiB and may not be raised to the 256 KiB the program needs"))
        << refused.output;
  }
}

// The count on every core gets fewer threads and buffers, or none, and the
// view is the file's as it is.
TEST_F(UnderLimits, ASmallAddressSpaceStillShowsALargeFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here allows";
#endif
  for (unsigned long mib : {12ul, 16ul, 32ul, 64ul, 128ul}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(mib << 10));
    Outcome outcome = Run("big.txt", kBigLines, {{{RLIMIT_AS, mib << 20, mib << 20}}, -1});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.substr(0, 3000);
    EXPECT_TRUE(outcome.viewed) << outcome.screen;
  }
}

// A file of 100,000,000 lines (the first and last ones numbered, the rest
// empty),
// made once next to the program: viewing it takes most of the address space
// in the nodes and the count.
std::string HundredMillionLines() {
  const std::string binary = SKIMLORE_BINARY;
  const std::string path = binary.substr(0, binary.rfind('/') + 1) + "hundred-million-lines.txt";
  constexpr int kNumbered = 30;
  constexpr int64_t kLines = 100000000;
  struct stat info {};
  std::string head;
  std::string tail;
  for (int64_t line = 1; line <= kNumbered; ++line) head += "Line " + std::to_string(line) + "\r\n";
  for (int64_t line = kLines - kNumbered + 1; line <= kLines; ++line)
    tail += "Line " + std::to_string(line) + "\r\n";
  const int64_t empty = kLines - 2 * kNumbered;
  const int64_t size = static_cast<int64_t>(head.size()) + empty + static_cast<int64_t>(tail.size());
  if (::stat(path.c_str(), &info) == 0 && info.st_size == size) return path;
  harness::WriteFile(path + ".part", head + std::string(static_cast<size_t>(empty), '\r') + tail);
  EXPECT_EQ(::rename((path + ".part").c_str(), path.c_str()), 0);
  return path;
}

// More address space never fails where less works: from the smallest limit
// that views the file up to 1 GB, every limit views it to its last line.
TEST_F(UnderLimits, MoreAddressSpaceViewsWhatLessViews) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than these limits allow";
#endif
  const std::string path = HundredMillionLines();
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string saved = directory_;
  directory_ = path.substr(0, path.rfind('/'));
  std::vector<unsigned long> limits;
  for (unsigned long mib = 20; mib <= 1000; mib += 20) limits.push_back(mib);
  std::vector<Outcome> outcomes;
  for (unsigned long mib : limits)
    outcomes.push_back(Run(name, 100000000, {{{RLIMIT_AS, mib << 20, mib << 20}}, -1}));
  directory_ = saved;
  size_t smallest = limits.size();
  for (size_t k = 0; k < limits.size(); ++k) {
    const bool views = outcomes[k].exitCode == 0 && outcomes[k].viewed;
    if (smallest == limits.size() && views) smallest = k;
    if (smallest < k || (smallest == k && views)) {
      SCOPED_TRACE("ulimit -v " + std::to_string(limits[k] << 10));
      EXPECT_EQ(outcomes[k].exitCode, 0) << outcomes[k].output.substr(0, 3000);
      EXPECT_TRUE(outcomes[k].viewed) << outcomes[k].screen;
    } else {
      // Too little to view it: the end says so.
      EXPECT_EQ(outcomes[k].exitCode, 203) << "ulimit -v " << (limits[k] << 10);
    }
  }
  ASSERT_LT(smallest, limits.size()) << "no limit views the file";
  EXPECT_LE(limits[smallest], 160u) << "the file needs more address space than its index";
}

TEST_F(UnderLimits, AProcessLimitOfAnUnprivilegedUserStillShowsALargeFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  if (!OthersCanRun(SKIMLORE_BINARY)) GTEST_SKIP() << "another user cannot run " << SKIMLORE_BINARY;
  for (unsigned long processes : {1ul, 2ul, 4ul}) {
    SCOPED_TRACE("ulimit -u " + std::to_string(processes));
    Outcome outcome = Run("big.txt", kBigLines, {{{RLIMIT_NPROC, processes, processes}}, kNobody});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.substr(0, 3000);
    EXPECT_TRUE(outcome.viewed) << outcome.screen;
  }
}

}  // namespace
