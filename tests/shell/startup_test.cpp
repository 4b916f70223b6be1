// Start-up and the file sequence, run as the whole program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness.h"
#include "platform/program_state.h"
#include "platform/version.h"

namespace {

using harness::RunOptions;
using harness::RunProgram;

// The banner's text alone, without a line end. With no argument or an old DOS version a blank row
// comes first and puts it on row 2; in the other runs that show it, it stands on row 1.
std::string BannerText() { return "Skimlore v4.20 - a viewer for DOS text files"; }

// Owns a temporary folder for one test: the member's initializer makes it and the destructor
// removes the whole tree, also when a failed assertion leaves the test early.
struct Workspace {
  std::string path = harness::MakeTempDirectory();
  ~Workspace() { harness::RemoveTree(path); }
  // The screen's messages show the whole path in upper case, the temporary folder's own name
  // included, so the expected text has to be made from `path`. The cast to unsigned char matters
  // because std::toupper is undefined for a negative char.
  std::string Upper() const {
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }
};

TEST(Startup, NoArgumentLeavesBannerAndMessageOnStandardOutput) {
  auto result = RunProgram(RunOptions{});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errorText, "skimlore: no file name given (skimlore --help shows the usage)\n");
  EXPECT_EQ(result.finalRows, "\n" + BannerText() + "\n\nAt least one filename must be specified!\n");
  // The banner's own colours: light grey on black, after the black-on-black line end.
  EXPECT_EQ(harness::Attribute(2, 1), 7);
  EXPECT_EQ(shell::Screen.shapeStart, 6);  // the cursor shape is restored, visible
}

// The test never creates whatever.txt, so looking it up first would end in the exit code 2 of a
// file not found. Exit code 1 and the version message show that the version is checked earlier.
TEST(Startup, OldDosIsRefusedBeforeTheArguments) {
  RunOptions options;
  options.arguments = {"whatever.txt"};
  options.version = {4, 10};
  auto result = RunProgram(options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errorText, "skimlore: MS-DOS 5.0 or higher is required\n");
  EXPECT_EQ(harness::RowTrimmed(4), "MS-Dos 5.0 or higher is required to run this program.");
  EXPECT_EQ(harness::RowTrimmed(2), BannerText());
}

TEST(Startup, MissingDirectoryReportsTheExpandedUpperCasedPath) {
  Workspace work;
  RunOptions options;
  options.directory = work.path;
  options.arguments = {"docs/../nodir/*.txt"};
  auto result = RunProgram(options);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.errorText, "skimlore: docs/../nodir/*.txt: directory not found\n");
  EXPECT_EQ(harness::RowTrimmed(1), BannerText());
  EXPECT_EQ(harness::RowTrimmed(3), "Path not found! - " + work.Upper() + "/NODIR/*.TXT");
  EXPECT_FALSE(result.scriptRanOut);
}

TEST(Startup, ViewsEachArgumentThenReportsTheOneThatMatchesNothing) {
  Workspace work;
  harness::WriteFile(work.path + "/a.txt", harness::NumberedLines(3));
  RunOptions options;
  options.directory = work.path;
  options.arguments = {"a.txt", "b.none", "a.txt"};
  // One key for three arguments: q closes the view of a.txt, b.none then ends the run with 2, and
  // a second view of a.txt would ask for a key that the list does not have.
  options.keys = {harness::Char('q')};
  auto result = RunProgram(options);
  EXPECT_FALSE(result.scriptRanOut);  // exactly one view: the third argument is never taken
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.errorText, "skimlore: b.none: file not found\n");
  EXPECT_EQ(harness::RowTrimmed(1), BannerText());
  EXPECT_EQ(harness::RowTrimmed(3), "File not found! - " + work.Upper() + "/B.NONE");
}

// The folder exists, yet its bare name gets the message of a file that is missing, not "Path not
// found!" and not a view of what it holds.
TEST(Startup, ADirectoryArgumentIsAPatternWithoutMatch) {
  Workspace work;
  ::mkdir((work.path + "/sub").c_str(), 0755);
  RunOptions options;
  options.directory = work.path;
  options.arguments = {"sub"};
  RunProgram(options);
  EXPECT_EQ(harness::RowTrimmed(3), "File not found! - " + work.Upper() + "/SUB");
}

TEST(Startup, NormalEndLeavesTheBannerAlone) {
  Workspace work;
  harness::WriteFile(work.path + "/a.txt", harness::NumberedLines(3));
  harness::WriteFile(work.path + "/b.txt", harness::NumberedLines(3));
  RunOptions options;
  options.directory = work.path;
  options.arguments = {"*.txt"};
  // One key for each file that the pattern matches: q closes the first view and Q the second, so
  // both cases of the letter are covered.
  options.keys = {harness::Char('q'), harness::Char('Q')};
  auto result = RunProgram(options);
  EXPECT_FALSE(result.scriptRanOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.finalRows, BannerText() + "\n");
  EXPECT_EQ(result.errorText, "");
  // The banner is on row 1 and the cursor on the row below it, so what is written after the
  // program ends does not overwrite the banner.
  EXPECT_EQ(shell::Screen.cursorRow, 2);
  EXPECT_EQ(shell::Screen.shapeStart, 6);
  EXPECT_EQ(shell::Screen.shapeEnd, 7);
}

TEST(Startup, EscEndsTheProgramEvenWithMoreFiles) {
  Workspace work;
  harness::WriteFile(work.path + "/a.txt", harness::NumberedLines(3));
  RunOptions options;
  options.directory = work.path;
  options.arguments = {"a.txt", "a.txt"};
  // A single key for two views: if Esc only went on to the next file, as q does, the second view
  // would find the script empty and scriptRanOut would be true.
  options.keys = {harness::Char(harness::kEsc)};
  auto result = RunProgram(options);
  EXPECT_FALSE(result.scriptRanOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.finalRows, BannerText() + "\n");
  EXPECT_EQ(result.errorText, "");
}

// Only the first argument can be an option; after "--" every argument is a
// name, and anywhere else "--help" is a name like any other.
TEST(Startup, TheFirstArgumentAloneCanAskForTheUsageOrTheVersion) {
  Workspace work;
  // A real file named --help lets the case after "--" open a view, and shows that the option still
  // wins over a file of that name when it comes first. No file is named --version, so that name
  // after "--" ends with 2.
  harness::WriteFile(work.path + "/--help", harness::NumberedLines(3, "Help file "));
  // finalRows is either the exact rows expected or a marker: "<usage>" and "<refused>" choose
  // looser checks in the loop below.
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string finalRows;  // "" for a view of --help that ends normally
  };
  const std::string notFound = BannerText() + "\n\nFile not found! - " + work.Upper();
  const std::string version = "skimlore " + std::string(shell::kVersion) +
                              "\nCopyright (c) 2026 The Skimlore developers\n"
                              "License MIT: <https://opensource.org/licenses/MIT>.\n"
                              "This is free software: you are free to change and redistribute it.\n"
                              "There is NO WARRANTY, to the extent permitted by law.\n";
  // Letter case counts: -h and --help give the usage, but -H and --HELP are refused with 2. A lone
  // "--" is taken as the end of the options and leaves no name, hence the exit code 1 of a run
  // without arguments.
  const Case cases[] = {
      {{"--version"}, 0, version},
      {{"-V"}, 0, version},
      {{"--version", "--help"}, 0, version},
      {{"--", "--help"}, 0, ""},
      {{"--", "--version"}, 2, notFound + "/--VERSION\n"},
      {{"--help", "--"}, 0, "<usage>"},
      {{"--"}, 1, "\n" + BannerText() + "\n\nAt least one filename must be specified!\n"},
      {{"-h"}, 0, "<usage>"},
      {{"--HELP"}, 2, "<refused>"},
      {{"-H"}, 2, "<refused>"},
  };
  for (const Case& c : cases) {
    // front() needs at least one argument in every case, which the table keeps.
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    RunOptions options;
    options.directory = work.path;
    options.arguments = c.arguments;
    // Only the case that opens a view needs this key; the others end with it unread.
    options.keys = {harness::Char('q')};
    auto result = RunProgram(options);
    EXPECT_EQ(result.exitCode, c.exitCode);
    // The markers have to be tested before the comparison of whole rows, which would otherwise
    // look for the marker itself on the screen.
    if (c.finalRows == "<usage>") {
      // rfind with position 0 can match only at the start, so a result of 0 means that the rows
      // begin with this text.
      EXPECT_EQ(result.finalRows.rfind("Usage: skimlore [--] FILE...\n", 0), 0u) << result.finalRows;
      EXPECT_NE(result.finalRows.find("See skimlore(1)"), std::string::npos) << result.finalRows;
    } else if (c.finalRows == "<refused>") {
      EXPECT_EQ(result.finalRows, "") << "nothing on standard output";
      EXPECT_EQ(result.errorText.rfind("skimlore: unrecognized option '" + c.arguments[0] + "'\n", 0), 0u)
          << result.errorText;
    } else if (!c.finalRows.empty()) {
      EXPECT_EQ(result.finalRows, c.finalRows);
    } else {
      EXPECT_EQ(result.finalRows, BannerText() + "\n");
      // The rows left after a normal end are the banner alone, whichever file was viewed; the name
      // kept in the program's state tells that it was --help.
      EXPECT_EQ(shell::CurrentFileName, "--help");
    }
    EXPECT_FALSE(result.scriptRanOut);
  }
}

TEST(Startup, TheUsageNamesTheCommandLineAndTheKeysWithinTheScreen) {
  RunOptions options;
  options.arguments = {"--help"};
  auto result = RunProgram(options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.errorText, "");
  EXPECT_EQ(harness::RowTrimmed(1), "Usage: skimlore [--] FILE...");
  // All of it stands on the screen: nothing scrolled away, and the cursor
  // below the last line, so the end leaves every line.
  EXPECT_LT(shell::Screen.cursorRow, 25);
  // Rows count from 1 and the cursor stands on the row after the text, so the row before it is the
  // last line: with the cursor at 24 at most, the text ends by row 23.
  EXPECT_EQ(harness::RowTrimmed(shell::Screen.cursorRow - 1), "See skimlore(1) for more.");
  for (const char* key : {"PgDn", "Esc", "F1", "G go to line"}) {
    EXPECT_NE(result.finalRows.find(key), std::string::npos) << key;
  }
}

}  // namespace
