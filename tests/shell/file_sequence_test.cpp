// The arguments' names and matches, run as the whole program: names of
// every kind are viewed by their exact name and by the program's own
// expansion, and the matches of one argument are viewed in byte order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fault_checks.h"
#include "harness.h"
#include "key_actions.h"
#include "support/banner_text.h"
#include "viewer/viewer_fixture.h"

namespace {

using faults::ExpectNormalEnd;
using faults::UpperAscii;
using harness::Char;
using harness::RunResult;
using viewertest::ExpectedStatus;
using viewertest::ShownStatus;
using viewertest::Workspace;

// ---- Names of every kind ----------------------------------------------------------------

// The last bytes of a name, which a file's first line repeats.
std::string Tail(const std::string& name) { return name.size() > 20 ? name.substr(name.size() - 20) : name; }

TEST(Names, ViewedByExactNameAndByTheProgramsOwnExpansion) {
  const std::string longDirectory = "dir-" + std::string(196, 'd');      // 200 bytes
  const std::string longName = "name-" + std::string(91, 'n') + ".txt";  // 100 bytes
  struct Case {
    std::string name;  // relative to the workspace
    std::string pattern;
  };
  const Case cases[] = {
      {"with blanks in it.txt", "with *in it.txt"},
      {"caf\xC3\xA9 \xE2\x98\xBA.txt", "caf?? *.txt"},  // UTF-8: e acute (two bytes), a smiling face
      {"-leading-dash.txt", "-lead*"},
      {"back\\slash.txt", "back\\*"},
      {longDirectory + "/" + longName, longDirectory + "/name-*.txt"},
  };
  ASSERT_EQ(cases[4].name.size(), 301u);
  for (const Case& c : cases) {
    for (const std::string& argument : {c.name, c.pattern}) {
      SCOPED_TRACE(argument);
      Workspace work;
      if (c.name.find('/') != std::string::npos) {
        ASSERT_EQ(::mkdir(work.File(longDirectory).c_str(), 0755), 0);
      }
      harness::WriteFile(work.File(c.name), "the file is " + Tail(c.name) + "\r\n");
      viewertest::StatusLine status;
      std::string firstLine;
      harness::KeyActions actions;
      actions.At(1, [&] {
        status = ShownStatus();
        firstLine = harness::RowTrimmed(2);
      });
      // After --, as a name that starts with - must be given.
      harness::RunOptions options;
      options.directory = work.path;
      options.arguments = {"--", argument};
      options.keys = {Char('q')};
      RunResult result = harness::RunProgram(options);
      ExpectNormalEnd(result);
      EXPECT_EQ(firstLine, "the file is " + Tail(c.name));
      // The name as the program holds it, upper-cased and cut to its field.
      EXPECT_EQ(status.text, ExpectedStatus(UpperAscii(c.name), 1, 1, 1).text);
    }
  }
}

// ---- Several matches of one argument -------------------------------------------------------

TEST(FileSequence, ThreeMatchesAreViewedInByteOrderOfTheirNames) {
  Workspace work;
  // Written out of order; capitals sort before small letters.
  for (const std::string name : {"c.txt", "a.txt", "B.txt"}) {
    harness::WriteFile(work.File(name), "file " + name + "\r\n");
  }
  std::vector<std::string> names;
  std::vector<std::string> firstLines;
  std::vector<std::string> titles;
  harness::KeyActions actions;
  for (int key = 1; key <= 3; ++key) {
    actions.At(key, [&] {
      names.push_back(ShownStatus().text.substr(1, 5));
      firstLines.push_back(harness::RowTrimmed(2));
      titles.push_back(harness::RowTrimmed(1));
    });
  }
  RunResult result = viewertest::RunView(work, "*.txt", {Char('q'), Char('Q'), Char('q')});
  ExpectNormalEnd(result);
  EXPECT_EQ(names, (std::vector<std::string>{"B.TXT", "A.TXT", "C.TXT"}));
  EXPECT_EQ(firstLines, (std::vector<std::string>{"file B.txt", "file a.txt", "file c.txt"}));
  // Each view is the viewer's own screen, its title bar with both end glyphs.
  for (const std::string& title : titles) {
    EXPECT_EQ(title.substr(0, 1), "\xDD");
    EXPECT_NE(title.find(harness::ProgramTitle()), std::string::npos);
  }
}

}  // namespace
