// Printing the display: the bytes that reach the printer from real views of
// files, and the printer device itself through a stand-in `lp`.
#include "viewer/print_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "index/page_loader.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "screen/colour_writer.h"
#include "viewer/viewer_state.h"

namespace {

using harness::Char;
using harness::Extended;
using harness::RunOptions;
using harness::RunProgram;

// Owns a temporary directory: made when the object is built and removed with all its files in the
// destructor. An object that lives through one test or one loop pass therefore leaves nothing
// behind for the next.
struct Workspace {
  std::string path = harness::MakeTempDirectory();
  ~Workspace() { harness::RemoveTree(path); }
  std::string File(const std::string& name) const { return path + "/" + name; }
};

// What the printer must receive: each line and CR LF.
std::string Printed(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// Pads with empty strings to 23 lines, the number of rows one print sends; a list longer than 23
// would be cut.
std::vector<std::string> WithBlankRows(std::vector<std::string> lines) {
  lines.resize(23);
  return lines;
}

std::vector<std::string> Numbered(int first, int last) {
  std::vector<std::string> lines;
  for (int i = first; i <= last; ++i) lines.push_back("Line " + std::to_string(i));
  return lines;
}

// Twenty pieces of 11 characters ("col100-----" to "col290-----") give 220 columns, so a print cut
// at the screen's 80 would show.
const std::string kLongLine = [] {
  std::string line;
  for (int i = 0; i < 20; ++i) line += "col" + std::to_string(100 + i * 10) + "-----";
  return line;
}();

// A short file with colours, a line of nothing but codes and blanks, a tab,
// leading and trailing blanks and a line longer than the screen.
std::string ShortFile() {
  return harness::CrLfLines({"plain line", "\003Ccoloured\003J words   ", "\003A  \003B   \003C", "a\tb",
                             "   leading blanks kept", kLongLine});
}
// The colour codes go, and trailing blanks with them, so the third line comes out empty. The tab
// becomes eight blanks, and 17 empty rows follow the six lines. Must stay below kLongLine, which
// has to be initialised first.
const std::vector<std::string> kShortFilePrinted =
    WithBlankRows({"plain line", "coloured words", "", "a        b", "   leading blanks kept", kLongLine});

TEST(PrintDisplay, SendsTheShownLinesWholeAndPlainWhereverTheViewIs) {
  std::vector<shell::ScriptKey> down127(127, Extended(harness::kDown));
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<shell::ScriptKey> keys;
    std::vector<std::string> printed;
  };
  std::vector<Case> cases = {
      {"short file from the top", ShortFile(), {Char('p')}, kShortFilePrinted},
      {"capital P", ShortFile(), {Char('P')}, kShortFilePrinted},
      {"scrolled sideways",
       ShortFile(),
       {Char(harness::kTab), Extended(harness::kRight), Char('p')},
       kShortFilePrinted},
      {"row 128 of the first segment", harness::NumberedLines(200), down127, Numbered(128, 150)},
      {"the end of a later segment",
       harness::NumberedLines(300),
       {Extended(harness::kEnd)},
       WithBlankRows({"Line 300"})},
      {"the middle of a later segment",
       harness::NumberedLines(400),
       {Extended(harness::kPgDn), Extended(harness::kPgDn), Extended(harness::kPgDn),
        Extended(harness::kPgDn), Extended(harness::kPgDn), Extended(harness::kPgDn),
        Extended(harness::kPgDn)},
       Numbered(155, 177)},
  };
  // These three cases hold just their movement keys above, so the print key is added here. The
  // indexes depend on the order of the list: a case inserted before them must shift these too.
  cases[3].keys.push_back(Char('p'));
  cases[4].keys.push_back(Char('p'));
  cases[5].keys.push_back(Char('p'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace work;
    harness::WriteFile(work.File("view.txt"), c.bytes);
    RunOptions options;
    options.directory = work.path;
    options.arguments = {"view.txt"};
    options.keys = c.keys;
    harness::RunResult result = RunProgram(options);
    EXPECT_TRUE(result.scriptRanOut);
    EXPECT_EQ(result.printed, Printed(c.printed));
  }
}

TEST(PrintDisplay, LeavesTheScreenAndTheViewAlone) {
  Workspace work;
  harness::WriteFile(work.File("view.txt"), ShortFile());
  RunOptions options;
  options.directory = work.path;
  options.arguments = {"view.txt"};
  RunProgram(options);
  // A copy, because the next run draws into the same global screen.
  auto shown = shell::Screen.cells;
  options.keys = {Char('p'), Char('p')};
  harness::RunResult result = RunProgram(options);
  EXPECT_TRUE(result.scriptRanOut);
  // The second job equals the first, so printing did not move the view either.
  EXPECT_EQ(result.printed, Printed(kShortFilePrinted) + Printed(kShortFilePrinted));
  EXPECT_TRUE(shell::Screen.cells == shown);
}

// The printer device for real: a stand-in `lp` first on PATH.
class PrinterDevice : public ::testing::Test {
 protected:
  // These tests call PrintDisplay directly, not through RunProgram, so the screen, colour table,
  // view and page buffer it works from are set up here by hand.
  void SetUp() override {
    shell::UseKeyScript();
    shell::ResetScreen();
    screen::InitColourTable();
    // With no capture string the job goes to the `lp` command found on PATH.
    shell::DosTestSeams.printerCapture = nullptr;
    const char* path = std::getenv("PATH");
    savedPath = path != nullptr ? path : "";
    viewer::View = viewer::ViewerState{};
    // Every row carries two colour codes and two trailing blanks, which must be gone from the
    // print: row 5 arrives as "page row 5".
    for (int row = 1; row <= segments::kPageRows; ++row) {
      segments::PageBuffer[static_cast<size_t>(row)] =
          shell::ShortText("\003Cpage \003Jrow " + std::to_string(row) + "  ");
    }
  }
  void TearDown() override {
    ::setenv("PATH", savedPath.c_str(), 1);
    // Drops the pointers to a test's local strings before a later test could write through them.
    shell::DosTestSeams = {};
  }
  // Installs `lp` with this shell script body as the first on PATH.
  void InstallLp(const std::string& body) {
    std::string lp = work.File("lp");
    harness::WriteFile(lp, "#!/bin/sh\n" + body);
    // The script must be executable to be run from PATH. The old PATH stays behind the new
    // directory because the script itself needs `cat`.
    ASSERT_EQ(::chmod(lp.c_str(), 0755), 0);
    ::setenv("PATH", (work.path + ":" + savedPath).c_str(), 1);
  }
  // Destroyed after TearDown, so the directory outlives its place on PATH.
  Workspace work;
  std::string savedPath;
};

// Runs `action` with standard output and error going to files, and gives
// what reached them.
template <typename Action>
std::string CaptureStandardStreams(const std::string& file, Action action) {
  // Text already buffered would otherwise be written to the file and counted as output of
  // `action`.
  fflush(stdout);
  fflush(stderr);
  // Works on descriptors 1 and 2, not on the C++ streams, so that output of child processes such
  // as `lp` is caught as well.
  int savedOut = ::dup(1);
  int savedErr = ::dup(2);
  // One open file serves both descriptors, so they share an offset and do not overwrite each
  // other.
  int sink = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(sink, 1);
  ::dup2(sink, 2);
  ::close(sink);
  // Must return normally: an exception would skip the lines that put the descriptors back.
  action();
  // Flushed while the descriptors still point at the file, or the buffered text would reach the
  // real output.
  fflush(stdout);
  fflush(stderr);
  ::dup2(savedOut, 1);
  ::dup2(savedErr, 2);
  ::close(savedOut);
  ::close(savedErr);
  return harness::ReadFile(file);
}

TEST_F(PrinterDevice, HandsTheLinesToLpAndNothingToTheScreen) {
  std::string record = work.File("job.txt");
  // Saves its input as the job, then writes to both standard streams, so an empty capture below
  // shows that both were kept off the terminal.
  InstallLp("cat > '" + record + "'\necho 'request id is stand-in-1 (1 file(s))'\necho 'lp: noise' >&2\n");
  viewer::View.Position = {0, 5, 5};
  auto shown = shell::Screen.cells;
  std::string streams = CaptureStandardStreams(work.File("streams.txt"), [] { viewer::PrintDisplay(); });
  // The view starts at buffer row 5, and 23 rows from there end at 27.
  std::vector<std::string> expected;
  for (int row = 5; row <= 27; ++row) expected.push_back("page row " + std::to_string(row));
  EXPECT_EQ(harness::ReadFile(record), Printed(expected));
  EXPECT_EQ(streams, "");
  EXPECT_TRUE(shell::Screen.cells == shown);
}

TEST_F(PrinterDevice, FailingLpEndsTheProgramWithError160) {
  // Reads the whole job before failing, so the error comes from the exit status and not from a
  // broken pipe.
  InstallLp("cat > /dev/null\nexit 1\n");
  std::string finalRows;
  std::string errors;
  shell::DosTestSeams.finalRowsCapture = &finalRows;
  shell::DosTestSeams.errorCapture = &errors;
  viewer::View.Position = {0, 1, 1};
  // Stays -1 if PrintDisplay returns without ending the program, which fails the check for 160.
  int exitCode = -1;
  try {
    viewer::PrintDisplay();
  } catch (const shell::ProgramEnded& end) {
    exitCode = end.exitCode;
  }
  EXPECT_EQ(exitCode, 160);
  EXPECT_NE(finalRows.find("Runtime error 160 at "), std::string::npos) << finalRows;
  EXPECT_NE(errors.find("skimlore: "), std::string::npos) << errors;
}

}  // namespace
