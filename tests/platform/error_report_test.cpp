// The runtime error's plain-words line on standard error: a name in it is
// quoted (\t, \033, \xHH), so a hostile name cannot act on the terminal
// the line lands on (set its title, move its cursor), and a name that is not
// UTF-8 cannot garble the line. An exception that nothing handled ends as a
// runtime error too. A viewed Unix text file is named at the end.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "fault_checks.h"
#include "harness.h"

namespace {

struct QuoteCase {
  const char* what;
  std::string name;
  std::string quoted;
};

TEST(ErrorReport, ControlBytesAndInvalidUtf8InANameAreQuoted) {
  const QuoteCase cases[] = {
      {"a title sequence", "\x1b]0;PWNED\a.txt", "\\033]0;PWNED\\a.txt"},
      {"line controls", "a\nb\rc\bd\te\vf\fg", "a\\nb\\rc\\bd\\te\\vf\\fg"},
      {"other controls and DEL", "\x01x\x7f\x1f", "\\x01x\\x7f\\x1f"},
      {"a backslash", "back\\slash", "back\\\\slash"},
      {"invalid UTF-8", "bad\xff\xc3(\xe0\x81\xb8.txt", "bad\\xff\\xc3(\\xe0\\x81\\xb8.txt"},
      {"a C1 control in UTF-8",
       "c1\xc2\x9b"
       "2J",
       "c1\\xc2\\x9b2J"},
      {"valid UTF-8 stays", "caf\xc3\xa9 \xe2\x98\xba.txt", "caf\xc3\xa9 \xe2\x98\xba.txt"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string directory = harness::MakeTempDirectory();
    harness::WriteFile(directory + "/" + c.name, "text\r\n");
    harness::RunOptions options;
    options.directory = directory;
    options.arguments = {c.name};
    options.refusedNames = {c.name};
    faults::ExpectRuntimeError(harness::RunProgram(options), 5, c.quoted + ": Permission denied");
    harness::RemoveTree(directory);
  }
}

// As the entry point ends for one: through the one way out, with the report
// on the screen (so in the final rows) and the cause on standard error.
TEST(ErrorReport, AnExceptionThatNothingHandledEndsAsARuntimeError) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    int number;
    std::string cause;
  } cases[] = {
      {"no memory", [] { throw std::bad_alloc(); }, 203, "out of memory"},
      {"a library's failure", [] { throw std::runtime_error("no such thing"); }, 217,
       "unexpected failure: no such thing"},
      {"not even an exception", [] { throw 42; }, 217, "unexpected failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell::UseKeyScript();
    shell::ResetScreen();
    harness::RunResult result;
    shell::DosTestSeams.finalRowsCapture = &result.finalRows;
    shell::DosTestSeams.errorCapture = &result.errorText;
    try {
      try {
        c.fail();
      } catch (...) {
        shell::EndForUncaughtException();
      }
    } catch (const shell::ProgramEnded& end) {
      result.exitCode = end.exitCode;
    }
    shell::DosTestSeams.finalRowsCapture = nullptr;
    shell::DosTestSeams.errorCapture = nullptr;
    faults::ExpectRuntimeError(result, c.number, c.cause);
  }
}

// A file with LF bytes and no CR (a Unix text file) shows no line, as on
// DOS; the end says why on standard error, quoting the name as the other
// lines do. A file with CRs, or with no line end at all, gets no note.
TEST(ErrorReport, AFileWithLineFeedsAndNoCrIsNamedAtTheEnd) {
  const std::string note = ": no CR line ends, so no lines (a Unix text file? unix2dos converts it)\n";
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    std::string said;
  } cases[] = {
      {"LF line ends", "unix.txt", "one\ntwo\n", "skimlore: unix.txt" + note},
      {"a name with a tab", "tab\tname", "one\n", "skimlore: tab\\tname" + note},
      {"CR LF line ends", "dos.txt", "one\r\ntwo\n", ""},
      {"no line end at all", "word.txt", "one", ""},
      {"an empty file", "empty.txt", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string directory = harness::MakeTempDirectory();
    harness::WriteFile(directory + "/" + c.name, c.bytes);
    harness::RunOptions options;
    options.directory = directory;
    options.arguments = {c.name};
    options.keys = {harness::Char(harness::kEsc)};
    harness::RunResult result = harness::RunProgram(options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errorText, c.said);
    harness::RemoveTree(directory);
  }
}

}  // namespace
