// Standard input's spool where the system fails it: an input that cannot be
// read, and a temporary folder that refuses unnamed files. The program runs
// in the test's process with a pipe for its standard input.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

class SpooledInput : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = harness::MakeTempDirectory();
    const char* before = ::getenv("TMPDIR");
    hadTemporary = before != nullptr;
    if (hadTemporary) savedTemporary = before;
    ::setenv("TMPDIR", directory.c_str(), 1);
  }
  void TearDown() override {
    if (hadTemporary) {
      ::setenv("TMPDIR", savedTemporary.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    harness::RemoveTree(directory);
  }

  // Runs the program on "-" with `input` in a pipe as its standard input.
  harness::RunResult RunOnPipe(harness::RunOptions options, const std::string& input) {
    int ends[2];
    if (::pipe(ends) != 0) return harness::RunResult{};
    // The input fits in the pipe: it is all written before the run.
    EXPECT_EQ(::write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(ends[1]);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    options.arguments = {"-"};
    harness::RunResult result = harness::RunProgram(options);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    return result;
  }

  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    if (DIR* list = ::opendir(directory.c_str())) {
      while (dirent* entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(list);
    }
    return names;
  }

  std::string directory;
  bool hadTemporary = false;
  std::string savedTemporary;
};

// The failure at the first byte, inside the first page, and after it.
TEST_F(SpooledInput, AnInputThatCannotBeReadIsAReadErrorAtTheNextLoad) {
  const std::string lines = harness::NumberedLines(200);
  for (const int64_t failsAfter : {int64_t{0}, int64_t{1000}, static_cast<int64_t>(lines.size() / 2)}) {
    SCOPED_TRACE(failsAfter);
    harness::RunOptions options;
    options.keys = {harness::Extended(harness::kEnd), harness::Char(harness::kEsc)};
    options.spoolReadFailsAfter = failsAfter;
    const harness::RunResult result = RunOnPipe(options, lines);
    EXPECT_FALSE(result.scriptRanOut);
    EXPECT_EQ(result.exitCode, 100);
    EXPECT_NE(result.finalRows.find("Runtime error 100 at "), std::string::npos) << result.finalRows;
    EXPECT_EQ(result.errorText, "skimlore: standard input: Input/output error\n");
    EXPECT_EQ(Listing(), std::vector<std::string>{});
  }
}

TEST_F(SpooledInput, WithoutUnnamedFilesTheSpoolIsAFileUnlinkedAtOnce) {
  harness::RunOptions options;
  options.unnamedFilesRefused = true;
  options.keys = {harness::Extended(harness::kEnd), harness::Char(harness::kEsc)};
  const harness::RunResult result = RunOnPipe(options, harness::CrLfLines({"First of two", "Second of two"}));
  EXPECT_FALSE(result.scriptRanOut);
  // The spool was made (a run without one ends with a runtime error) and
  // had no name left once made.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.errorText, "");
  EXPECT_EQ(Listing(), std::vector<std::string>{});
}

}  // namespace
