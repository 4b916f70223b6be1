// The printer device: lines with CR LF to a test string, or to the standard
// input of `lp` found on PATH, whose own output is discarded; a spooler that
// cannot start, stops reading, fails or stops is runtime error 160, also when
// it would wait on the terminal the program runs on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "harness.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "support/pty_harness.h"

namespace {

class Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::UseKeyScript();
    shell::ResetScreen();
    directory = harness::MakeTempDirectory();
    const char* path = std::getenv("PATH");
    savedPath = path != nullptr ? path : "/usr/bin:/bin";
    shell::DosTestSeams.finalRowsCapture = &finalRows;
    shell::DosTestSeams.errorCapture = &errors;
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    shell::DosTestSeams = {};
    harness::RemoveTree(directory);
  }
  // A stand-in for lp: a shell script in the test directory, first on PATH.
  void FakeLp(const std::string& body) {
    std::string script = directory + "/lp";
    harness::WriteFile(script, "#!/bin/sh\n" + body + "\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    setenv("PATH", (directory + ":/usr/bin:/bin").c_str(), 1);
  }
  // Runs a print job; gives the exit code of the program's end, or -1 when
  // the job went through.
  static int Print(const std::vector<std::string>& lines, int pauseBeforeWritingMs = 0) {
    try {
      shell::PrinterOpen();
      if (pauseBeforeWritingMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseBeforeWritingMs));
      }
      for (const std::string& line : lines) shell::PrinterWriteLine(shell::ShortText(line));
      shell::PrinterClose();
    } catch (const shell::ProgramEnded& end) {
      return end.exitCode;
    }
    return -1;
  }

  std::string directory;
  std::string savedPath;
  std::string finalRows;
  std::string errors;
};

TEST_F(Printer, ATestCaptureGetsEachLineWithCrLf) {
  std::string printed;
  shell::DosTestSeams.printerCapture = &printed;
  EXPECT_EQ(Print({"first", "", "third  x"}), -1);
  EXPECT_EQ(printed, "first\r\n\r\nthird  x\r\n");
}

TEST_F(Printer, TheJobGoesToLpsInputAndItsOutputIsDiscarded) {
  FakeLp(
      "cat > \"$(dirname \"$0\")/job\"\n"
      "out=$(readlink /proc/$$/fd/1)\nerr=$(readlink /proc/$$/fd/2)\n"
      "echo \"$out $err\" > \"$(dirname \"$0\")/stdout-of-lp\"\n"
      "echo 'request id is printer-1 (1 file(s))'\necho 'lp: warning' >&2\nexit 0");
  EXPECT_EQ(Print({"Line 1", "Line \x01 two", "x"}), -1);
  EXPECT_EQ(harness::ReadFile(directory + "/job"), "Line 1\r\nLine \x01 two\r\nx\r\n");
  EXPECT_EQ(harness::ReadFile(directory + "/stdout-of-lp"), "/dev/null /dev/null\n");
  EXPECT_EQ(errors, "");
}

TEST_F(Printer, NoLpOnPathIsRuntimeError160) {
  setenv("PATH", directory.c_str(), 1);  // an empty directory
  EXPECT_EQ(Print({"Line 1"}), 160);
  EXPECT_NE(finalRows.find("Runtime error 160 at "), std::string::npos) << finalRows;
  EXPECT_NE(errors.find("skimlore: cannot start lp: No such file or directory"), std::string::npos) << errors;
}

TEST_F(Printer, AFailingLpIsRuntimeError160) {
  FakeLp("cat > /dev/null\nexit 1");
  EXPECT_EQ(Print({"Line 1", "Line 2"}), 160);
  EXPECT_NE(errors.find("lp failed with exit code 1"), std::string::npos) << errors;
}

TEST_F(Printer, AnLpThatStopsReadingIsRuntimeError160NotADeadProgram) {
  // lp closes its input at once; the first write meets a broken pipe, which
  // must be an error report (SIGPIPE is ignored by the program).
  FakeLp("exec 0<&-\nsleep 0.2\nexit 0");
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(Print({std::string(200, 'x'), "more"}, 100), 160);
  EXPECT_NE(errors.find("lp: Broken pipe"), std::string::npos) << errors;
}

TEST_F(Printer, AnLpThatStopsItselfIsEndedAndReapedAndIsRuntimeError160) {
  // A hang guard: should the wait never end it, lp is killed after 3 s.
  FakeLp(
      "echo $$ > \"$(dirname \"$0\")/lp.pid\"\n(sleep 3; kill -KILL $$ 2>/dev/null) &\n"
      "cat > /dev/null\nkill -STOP $$\nexit 0");
  EXPECT_EQ(Print({"Line 1"}), 160);
  EXPECT_NE(errors.find("skimlore: lp stopped"), std::string::npos) << errors;
  const pid_t lp = std::atoi(harness::ReadFile(directory + "/lp.pid").c_str());
  ASSERT_GT(lp, 0);
  EXPECT_EQ(waitpid(lp, nullptr, WNOHANG), -1) << "no child left behind, stopped or unreaped";
  EXPECT_EQ(errno, ECHILD);
}

// The state letter of a process in /proc ('T' stopped, 'Z' ended, unreaped),
// or 0 when there is no such process.
char ProcessState(pid_t pid) {
  std::string stat = harness::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t name = stat.rfind(')');
  return name == std::string::npos || name + 2 >= stat.size() ? '\0' : stat[name + 2];
}

// The whole program on a terminal of its own, where an lp that reads the
// terminal or sets its modes would be stopped by it, as one that stops itself
// is: none of them may leave the program waiting for an exit that never comes.
TEST_F(Printer, AnLpThatWouldWaitOnTheTerminalIsRuntimeError160) {
  struct Case {
    const char* name;
    const char* body;  // after the job is read
    const char* cause;
  };
  const Case cases[] = {
      {"reads a password from the terminal", "read password < /dev/tty || exit 1",
       "lp failed with exit code 1"},
      {"sets the terminal's modes", "stty -echo < /dev/tty || exit 1", "lp failed with exit code 1"},
      {"stops itself", "kill -STOP $$", "lp stopped"},
  };
  harness::WriteFile(directory + "/long.txt", harness::NumberedLines(100, "Line "));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((directory + "/lp.pid").c_str());
    FakeLp(std::string("echo $$ > \"$(dirname \"$0\")/lp.pid\"\ncat > \"$(dirname \"$0\")/job\"\n") + c.body +
           "\nexit 0");
    ptyharness::PtyProcess process;
    ASSERT_TRUE(ptyharness::StartInPty(process, {SKIMLORE_BINARY, directory + "/long.txt"},
                                       {"TERM=xterm-256color", "LC_ALL=C.UTF-8"}));
    ASSERT_TRUE(ptyharness::ReadUntil(process, "Line 23")) << process.output;
    ptyharness::SendBytes(process, "p");
    // A hang guard: a working program ends as soon as lp is done.
    EXPECT_EQ(ptyharness::WaitForExit(process, 3000), 160) << process.output;
    EXPECT_NE(process.output.find("Runtime error 160 at "), std::string::npos) << process.output;
    EXPECT_NE(process.output.find(std::string("skimlore: ") + c.cause), std::string::npos) << process.output;
    EXPECT_NE(harness::ReadFile(directory + "/job").find("Line 23\r\n"), std::string::npos)
        << "lp had the job";
    const pid_t lp = std::atoi(harness::ReadFile(directory + "/lp.pid").c_str());
    ASSERT_GT(lp, 0);
    const char state = ProcessState(lp);
    EXPECT_TRUE(state == '\0' || state == 'Z') << "lp left in state " << state;
    if (state != '\0' && state != 'Z') kill(lp, SIGKILL);
  }
}

}  // namespace
