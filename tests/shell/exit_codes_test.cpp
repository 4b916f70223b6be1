// The built program's exit codes and its line on standard error: every
// refusal ends with a code that is not 0 and one line in plain words, the
// ends the user asks for (Esc, X, Q after the last file) with 0 and nothing;
// --help and --version answer without a terminal.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "platform/version.h"
#include "support/detached_run.h"
#include "support/pty_harness.h"

namespace {

class ExitCodes : public ::testing::Test {
 protected:
  void SetUp() override { directory = harness::MakeTempDirectory(); }
  void TearDown() override { harness::RemoveTree(directory); }
  std::string directory;
};

struct Step {
  std::string awaited;  // shown before the key is typed
  std::string key;
};

struct EndCase {
  const char* what;
  std::vector<std::string> arguments;
  std::vector<Step> steps;
  int exitCode;
  std::string err;
};

// "Insufficient Memory." (203 and its line) needs a heap that cannot grow,
// which only the in-process seam gives: IndexProgramTest has it.
TEST_F(ExitCodes, EachRefusalSaysSoAndTheUsersOwnEndsAreZero) {
  harness::WriteFile(directory + "/a.txt", harness::NumberedLines(30, "Alpha "));
  harness::WriteFile(directory + "/b.txt", harness::NumberedLines(30, "Beta "));
  const EndCase cases[] = {
      {"no argument", {}, {}, 1, "skimlore: no file name given (skimlore --help shows the usage)\n"},
      {"only --", {"--"}, {}, 1, "skimlore: no file name given (skimlore --help shows the usage)\n"},
      {"a file that is not there", {"missing.txt"}, {}, 2, "skimlore: missing.txt: file not found\n"},
      {"after a viewed file",
       {"a.txt", "none*.txt"},
       {{"Alpha 23", "q"}},
       2,
       "skimlore: none*.txt: file not found\n"},
      {"a directory that is not there",
       {"nodir/*.txt"},
       {},
       3,
       "skimlore: nodir/*.txt: directory not found\n"},
      {"Esc", {"a.txt"}, {{"Alpha 23", "\x1b"}}, 0, ""},
      {"X", {"a.txt", "b.txt"}, {{"Alpha 23", "x"}}, 0, ""},
      {"Q after the last file", {"a.txt", "b.txt"}, {{"Alpha 23", "q"}, {"Beta 23", "Q"}}, 0, ""},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Standard error into a file of its own, the rest on the pty.
    std::vector<std::string> words = {"/bin/sh", "-c",      "cd \"$1\" && shift && exec \"$@\" 2>stderr",
                                      "sh",      directory, SKIMLORE_BINARY};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    ptyharness::PtyProcess process;
    ASSERT_TRUE(ptyharness::StartInPty(process, words, {"TERM=xterm-256color", "LC_ALL=C.UTF-8"}));
    size_t from = 0;
    for (const Step& step : c.steps) {
      ASSERT_TRUE(ptyharness::ReadUntil(process, step.awaited, 10000, from)) << process.output;
      from = process.output.size();
      ptyharness::SendBytes(process, step.key);
    }
    EXPECT_EQ(ptyharness::WaitForExit(process, 20000), c.exitCode) << process.output;
    EXPECT_EQ(harness::ReadFile(directory + "/stderr"), c.err);
  }
}

TEST_F(ExitCodes, HelpAndVersionAnswerWithoutATerminal) {
  const std::pair<const char*, std::string> cases[] = {
      {"--help", "Usage: skimlore [--] FILE...\n"},
      {"--version", "skimlore " + std::string(shell::kVersion) + "\n"},
  };
  for (const auto& [option, opening] : cases) {
    SCOPED_TRACE(option);
    detachedrun::Outcome outcome = detachedrun::RunWithoutTerminal(directory, {SKIMLORE_BINARY, option});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out.rfind(opening, 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
  detachedrun::Outcome usage = detachedrun::RunWithoutTerminal(directory, {SKIMLORE_BINARY, "--help"});
  EXPECT_NE(usage.out.find("See skimlore(1)"), std::string::npos) << usage.out;
  EXPECT_EQ(usage.out.find("Skimlore v"), std::string::npos) << "no banner: " << usage.out;
}

// An answer that cannot be written is a failure with its line, as cat's is.
TEST_F(ExitCodes, AnAnswerThatCannotBeWrittenEndsWithOneAndItsLine) {
  const std::pair<const char*, const char*> outputs[] = {
      {">/dev/full", "skimlore: write error: No space left on device\n"},
      {">&-", "skimlore: write error: Bad file descriptor\n"},
  };
  for (const char* option : {"--help", "-h", "--version", "-V"}) {
    for (const auto& [redirection, line] : outputs) {
      SCOPED_TRACE(std::string(option) + " " + redirection);
      detachedrun::Outcome outcome = detachedrun::RunWithoutTerminal(
          directory,
          {"/bin/sh", "-c", "exec \"$0\" \"$1\" " + std::string(redirection), SKIMLORE_BINARY, option});
      EXPECT_EQ(outcome.exitCode, 1);
      EXPECT_EQ(outcome.err, line);
    }
  }
}

TEST_F(ExitCodes, ShortOptionsAnswerAndOtherOptionsAreRefusedAsGrepRefusesThem) {
  const std::string hint =
      "Usage: skimlore [--to=FORMAT] [--] FILE...\nTry 'skimlore --help' for more information.\n";
  detachedrun::Outcome usage = detachedrun::RunWithoutTerminal(directory, {SKIMLORE_BINARY, "-h"});
  EXPECT_EQ(usage.exitCode, 0);
  EXPECT_EQ(usage.out.rfind("Usage: skimlore [--] FILE...\n", 0), 0u) << usage.out;
  EXPECT_NE(usage.out.find("--to=FORMAT"), std::string::npos) << usage.out;
  detachedrun::Outcome version = detachedrun::RunWithoutTerminal(directory, {SKIMLORE_BINARY, "-V"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(
      version.out.rfind(
          "skimlore " + std::string(shell::kVersion) + "\nCopyright (c) 2026 The Skimlore developers\n", 0),
      0u)
      << version.out;
  EXPECT_NE(version.out.find("License MIT"), std::string::npos) << version.out;
  const std::pair<const char*, std::string> refused[] = {
      {"--bogus", "skimlore: unrecognized option '--bogus'\n" + hint},
      {"-x", "skimlore: unrecognized option '-x'\n" + hint},
      {"-hx", "skimlore: unrecognized option '-hx'\n" + hint},
      {"--to=pdf",
       "skimlore: invalid argument 'pdf' for '--to'\nValid arguments are: ansi, html, text\n" + hint},
      {"--to", "skimlore: invalid argument '' for '--to'\nValid arguments are: ansi, html, text\n" + hint},
  };
  for (const auto& [option, err] : refused) {
    SCOPED_TRACE(option);
    harness::WriteFile(directory + "/" + option, "a file of that name is never taken\r\n");
    detachedrun::Outcome outcome = detachedrun::RunWithoutTerminal(directory, {SKIMLORE_BINARY, option});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err, err);
    EXPECT_EQ(outcome.out, "") << "no banner, no rows";
  }
}

// A render whose output cannot be written ends with 1 and its line, never
// silently by SIGPIPE; the pipe's reader is gone before most of it is written.
TEST_F(ExitCodes, ARenderThatCannotBeWrittenEndsWithOneAndItsLine) {
  harness::WriteFile(directory + "/big.txt", harness::NumberedLines(100000, "A line to render "));
  struct Case {
    const char* format;
    const char* shell;
    const char* line;
  };
  const Case cases[] = {
      {"--to=text", "exec \"$0\" $1 big.txt >/dev/full", "skimlore: write error: No space left on device\n"},
      {"--to=html", "exec \"$0\" $1 big.txt >/dev/full", "skimlore: write error: No space left on device\n"},
      {"--to=ansi", "(\"$0\" $1 big.txt; echo $? >rc) | true; exit $(cat rc)",
       "skimlore: write error: Broken pipe\n"},
      {"--to=text", "(\"$0\" $1 - <big.txt; echo $? >rc) | true; exit $(cat rc)",
       "skimlore: write error: Broken pipe\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + ": " + c.shell);
    detachedrun::Outcome outcome =
        detachedrun::RunWithoutTerminal(directory, {"/bin/sh", "-c", c.shell, SKIMLORE_BINARY, c.format});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, c.line);
  }
}

TEST_F(ExitCodes, AFileNamedLikeAnOptionIsViewedAfterTwoDashesOrAsDotSlash) {
  harness::WriteFile(directory + "/-x", harness::NumberedLines(30, "Dashed "));
  for (const char* command : {"exec \"$2\" -- -x", "exec \"$2\" ./-x"}) {
    SCOPED_TRACE(command);
    ptyharness::PtyProcess process;
    ASSERT_TRUE(ptyharness::StartInPty(
        process, {"/bin/sh", "-c", std::string("cd \"$1\" && ") + command, "sh", directory, SKIMLORE_BINARY},
        {"TERM=xterm-256color", "LC_ALL=C.UTF-8"}));
    ASSERT_TRUE(ptyharness::ReadUntil(process, "Dashed 23", 10000)) << process.output;
    ptyharness::SendBytes(process, "q");
    EXPECT_EQ(ptyharness::WaitForExit(process), 0);
  }
}

TEST_F(ExitCodes, AFileCalledHelpIsViewedAfterTwoDashes) {
  harness::WriteFile(directory + "/--help", harness::NumberedLines(30, "Helpful "));
  ptyharness::PtyProcess process;
  ASSERT_TRUE(ptyharness::StartInPty(
      process, {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" -- --help", "sh", directory, SKIMLORE_BINARY},
      {"TERM=xterm-256color", "LC_ALL=C.UTF-8"}));
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Helpful 23", 10000)) << process.output;
  ptyharness::SendBytes(process, "q");
  EXPECT_EQ(ptyharness::WaitForExit(process), 0);
}

}  // namespace
