// Start-up and the file sequence, run as the whole program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness.h"

namespace {

using harness::RunOptions;
using harness::RunProgram;

std::string BannerText() { return "Skimlore v4.20 - a viewer for DOS text files"; }

struct Workspace {
  std::string path = harness::MakeTempDirectory();
  ~Workspace() { harness::RemoveTree(path); }
  std::string Upper() const {
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }
};

TEST(Startup, NoArgumentLeavesBannerAndMessageOnStandardOutput) {
  auto result = RunProgram(RunOptions{});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.finalRows, "\n" + BannerText() + "\n\nAt least one filename must be specified!\n");
  // The banner's own colours: light grey on black, after the black-on-black line end.
  EXPECT_EQ(harness::Attribute(2, 1), 7);
  EXPECT_EQ(shell::Screen.shapeStart, 6);  // the cursor shape is restored, visible
}

TEST(Startup, OldDosIsRefusedBeforeTheArguments) {
  RunOptions options;
  options.arguments = {"whatever.txt"};
  options.version = {4, 10};
  auto result = RunProgram(options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(harness::RowTrimmed(4), "MS-Dos 5.0 or higher is required to run this program.");
  EXPECT_EQ(harness::RowTrimmed(2), BannerText());
}

TEST(Startup, MissingDirectoryReportsTheExpandedUpperCasedPath) {
  Workspace work;
  RunOptions options;
  options.directory = work.path;
  options.arguments = {"docs/../nodir/*.txt"};
  auto result = RunProgram(options);
  EXPECT_EQ(result.exitCode, 0);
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
  options.keys = {harness::Char('q')};
  auto result = RunProgram(options);
  EXPECT_FALSE(result.scriptRanOut);  // exactly one view: the third argument is never taken
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(harness::RowTrimmed(1), BannerText());
  EXPECT_EQ(harness::RowTrimmed(3), "File not found! - " + work.Upper() + "/B.NONE");
}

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
  options.keys = {harness::Char('q'), harness::Char('Q')};
  auto result = RunProgram(options);
  EXPECT_FALSE(result.scriptRanOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.finalRows, BannerText() + "\n");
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
  options.keys = {harness::Char(harness::kEsc)};
  auto result = RunProgram(options);
  EXPECT_FALSE(result.scriptRanOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.finalRows, BannerText() + "\n");
}

}  // namespace
