// The printer device: lines with CR LF to a test string, or to the standard
// input of `lp` found on PATH, whose own output is discarded; a spooler that
// cannot start, stops reading or fails is runtime error 160.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "harness.h"
#include "shell/console.h"
#include "shell/dos.h"

namespace {

class Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::UseKeyScript();
    shell::ResetScreen();
    directory = harness::MakeTempDirectory();
    const char* path = std::getenv("PATH");
    savedPath = path != nullptr ? path : "/usr/bin:/bin";
    shell::FinalRowsCapture = &finalRows;
    shell::ErrorCapture = &errors;
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    shell::FinalRowsCapture = nullptr;
    shell::ErrorCapture = nullptr;
    shell::PrinterCapture = nullptr;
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
  shell::PrinterCapture = &printed;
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

}  // namespace
