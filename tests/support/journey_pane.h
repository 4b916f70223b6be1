// The journeys' pane helpers: a model of what the viewer shows of a DOS
// text file (its lines, their codes, the status line, the samples' colours),
// and the Journey fixture, which starts an interactive shell in a fresh
// 80 x 25 tmux pane with the samples, a stand-in `lp` and the program as a
// command, and waits for the pane to show what a check expects. Include it
// in a test program that defines SKIMLORE_SOURCE_DIR and SKIMLORE_BINARY.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/banner_text.h"
#include "support/tmux_harness.h"

namespace journey {

using tmuxharness::PaneCell;
using tmuxharness::PaneCells;
using tmuxharness::TmuxSession;

// The VGA colours as the xterm-256 indexes a 256-colour terminal shows.
inline constexpr int kBlack = 16, kBlue = 19, kGreen = 34, kCyan = 37, kRed = 124, kLightGrey = 248,
                     kDarkGrey = 240, kLightCyan = 87, kYellow = 227, kWhite = 231;

inline constexpr const char* kPrompt = "journey$";
inline constexpr const char* kLeftHalf = "\u258c";   // ▌
inline constexpr const char* kRightHalf = "\u2590";  // ▐

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline std::string TrimRight(std::string text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The lines of a DOS text file as the viewer holds them: each ends at a CR,
// the byte after the CR is dropped, at most 255 bytes are kept, and a tab
// becomes 8 blanks (again at most 255 bytes).
inline std::vector<std::string> ViewedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t cr = bytes.find('\r'); cr != std::string::npos; cr = bytes.find('\r', start)) {
    std::string line = bytes.substr(start, std::min<size_t>(cr - start, 255));
    std::string expanded;
    for (char c : line) expanded += c == '\t' ? std::string(8, ' ') : std::string(1, c);
    lines.push_back(expanded.substr(0, 255));
    start = cr + 2;
  }
  return lines;
}

// A line without its colour codes (byte 3 and the code character after it).
inline std::string WithoutCodes(const std::string& line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\003' && i + 1 < line.size()) {
      ++i;
    } else {
      text += line[i];
    }
  }
  return text;
}

// The code character in force at each visible character of a line.
inline std::string CodesInForce(const std::string& line) {
  std::string codes;
  char code = '0';
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\003' && i + 1 < line.size()) {
      code = line[++i];
    } else {
      codes += code;
    }
  }
  return codes;
}

// What a text row shows of a line scrolled to `column`: 79 visible
// characters from there (column 80 stays blank), trailing blanks cut as
// capture-pane cuts them.
inline std::string ShownPart(const std::string& line, int column) {
  std::string visible = WithoutCodes(line);
  size_t from = static_cast<size_t>(column - 1);
  return from >= visible.size() ? std::string() : TrimRight(visible.substr(from, 79));
}

// Row 25 while a file is viewed: the upper-cased name in a field that gives
// up one column per digit of the line count, the top line and column
// right-aligned to end in column 63, the mode cell and the help hint.
inline std::string StatusLine(const std::string& name, int lineCount, int top, int column,
                              const std::string& mode = "Disp") {
  size_t digits = std::to_string(lineCount).size();
  std::string field;
  for (char c : name) field += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  field.resize(56 - digits, ' ');
  std::string position = std::to_string(top) + "," + std::to_string(column);
  position.insert(0, digits + 4 - position.size(), ' ');
  return std::string(kLeftHalf) + field + kRightHalf + kLeftHalf + position + kRightHalf + kLeftHalf + mode +
         kRightHalf + kLeftHalf + "F1=Help" + kRightHalf;
}

// The colours of the code characters the samples use, as foreground and
// background on a 256-colour terminal.
inline std::pair<int, int> ColoursOfCode(char code) {
  static const std::map<char, std::pair<int, int>> kColours = {
      {'0', {kLightGrey, kBlack}}, {'A', {kGreen, kBlack}}, {'C', {kWhite, kRed}},  {'J', {kYellow, kBlue}},
      {'K', {kLightCyan, kBlue}},  {'Z', {kWhite, kCyan}},  {'4', {kWhite, kBlue}}, {'U', {kWhite, kBlack}}};
  auto found = kColours.find(code);
  return found == kColours.end() ? std::pair<int, int>{-2, -2} : found->second;
}

inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a look at the pane found that the journey did not expect; nothing
// when the pane shows what was awaited.
using Differences = std::vector<std::string>;

inline void Expect(Differences& found, bool holds, const std::string& what) {
  if (!holds) found.push_back(what);
}

class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxharness::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    directory = harness::MakeTempDirectory();
    ASSERT_FALSE(directory.empty());
    tour = harness::ReadFile(std::string(SKIMLORE_SOURCE_DIR) + "/samples/tour.txt");
    colours = harness::ReadFile(std::string(SKIMLORE_SOURCE_DIR) + "/samples/colours.txt");
    ASSERT_FALSE(tour.empty());
    ASSERT_FALSE(colours.empty());
    harness::WriteFile(directory + "/tour.txt", tour);
    harness::WriteFile(directory + "/colours.txt", colours);
    tourLines = ViewedLines(tour);
    // The stand-in spooler keeps the job and talks as lp does, then renames
    // the job into place: once it is there, lp has said all it says. None of
    // its talk may reach the screen.
    ASSERT_EQ(mkdir((directory + "/bin").c_str(), 0755), 0);
    harness::WriteFile(directory + "/bin/lp",
                       "#!/bin/sh\n"
                       "cat > \"$JOURNEY_DIR/job.part\"\n"
                       "echo 'request id is STANDIN-1 (1 file(s))'\n"
                       "echo 'lp: stand-in spooler' >&2\n"
                       "mv \"$JOURNEY_DIR/job.part\" \"$JOURNEY_DIR/job\"\n");
    ASSERT_EQ(chmod((directory + "/bin/lp").c_str(), 0755), 0);
    // keep NAME COMMAND...: what the command writes lands in NAME, renamed
    // into place once written, so a file the test finds is whole.
    harness::WriteFile(directory + "/bin/keep",
                       "#!/bin/sh\n"
                       "name=$1; shift\n"
                       "\"$@\" > \"$name.part\"; mv \"$name.part\" \"$name\"\n");
    ASSERT_EQ(chmod((directory + "/bin/keep").c_str(), 0755), 0);
    // The program as an installed command.
    ASSERT_EQ(symlink(SKIMLORE_BINARY, (directory + "/bin/skimlore").c_str()), 0);
  }
  void TearDown() override {
    if (!directory.empty()) harness::RemoveTree(directory);
  }

  // A fresh 80 x 25 terminal with an interactive shell in the test
  // directory, its prompt showing, the stand-ins first on PATH.
  void StartShell(const std::string& locale = "LANG=C.UTF-8 LC_ALL=C.UTF-8") {
    ASSERT_TRUE(tmuxharness::StartSession(session, 80, 25));
    tmuxharness::RunInPane(session, "cd '" + directory + "' && exec env -i HOME='" + directory +
                                        "' JOURNEY_DIR='" + directory + "' PATH='" + directory +
                                        "/bin:/usr/bin:/bin' TERM=xterm-256color " + locale +
                                        " PS1='journey$ ' sh -i");
    ASSERT_FALSE(
        tmuxharness::WaitForPane(session, [](const std::string& now) { return Contains(now, kPrompt); })
            .empty())
        << tmuxharness::CapturePane(session);
  }

  // Types a command line into the shell; the program's exit code lands in
  // the file exit-code.
  void Type(const std::string& commandLine) {
    tmuxharness::SendKey(session, commandLine, true);
    tmuxharness::SendKey(session, "Enter");
  }
  void RunSkimlore(const std::string& arguments) {
    Type("skimlore " + arguments + "; keep exit-code echo $?");
  }

  // Looks at the pane (its text in `pane`, its cells in `cells`) until
  // `checks` finds nothing that differs; fails with what still differs when
  // the time runs out.
  void Await(const std::function<void(Differences&)>& checks, int timeoutMs = 5000) {
    long deadline = NowMs() + timeoutMs;
    Differences found;
    for (;;) {
      pane = tmuxharness::CapturePane(session);
      cells = tmuxharness::CaptureCells(session);
      found.clear();
      checks(found);
      if (found.empty()) return;
      if (NowMs() >= deadline) break;
      Sleep(15);
    }
    for (size_t i = 0; i < found.size() && i < 12; ++i) ADD_FAILURE() << found[i];
    FAIL() << "the pane:\n" << pane;
  }
  void AwaitStatus(const std::string& status, int timeoutMs = 5000) {
    Await([&](Differences& found) { CheckRow(found, 25, status); }, timeoutMs);
  }
  // Presses a key (a tmux key name) and awaits what it leads to.
  void Press(const std::string& key, const std::function<void(Differences&)>& checks) {
    tmuxharness::SendKey(session, key);
    Await(checks);
  }
  // The same for a view of tour.txt, with what else should show in it.
  void PressTour(const std::string& key, int top, int column,
                 const std::function<void(Differences&)>& alsoShown = nullptr) {
    Press(key, [&](Differences& found) {
      CheckTourView(found, top, column);
      if (alsoShown) alsoShown(found);
    });
  }
  std::string TourStatus(int top, int column) const {
    return StatusLine("tour.txt", static_cast<int>(tourLines.size()), top, column);
  }

  void CheckRow(Differences& found, int row, const std::string& expected) const {
    std::string shown = tmuxharness::CaptureRow(pane, row);
    Expect(found, shown == expected,
           "row " + std::to_string(row) + " reads '" + shown + "', not '" + expected + "'");
  }
  void CheckRowHolds(Differences& found, int row, const std::string& part) const {
    std::string shown = tmuxharness::CaptureRow(pane, row);
    Expect(found, Contains(shown, part),
           "row " + std::to_string(row) + " reads '" + shown + "', without '" + part + "'");
  }

  // The view of tour.txt with line `top` on row 2, scrolled to `column`: the
  // title bar, the 23 text rows and the status line.
  void CheckTourView(Differences& found, int top, int column) const {
    std::string title = tmuxharness::CaptureRow(pane, 1);
    Expect(found,
           title.rfind(std::string(kLeftHalf) + " " + harness::BannerText(), 0) == 0 && title.size() > 3 &&
               title.compare(title.size() - 3, 3, kRightHalf) == 0,
           "the title bar reads '" + title + "'");
    for (int row = 2; row <= 24; ++row) {
      size_t line = static_cast<size_t>(top + row - 2);
      CheckRow(found, row, line <= tourLines.size() ? ShownPart(tourLines[line - 1], column) : "");
    }
    CheckRow(found, 25, TourStatus(top, column));
  }

  // The cells of `row` from `column` on show `text` in these colours.
  void CheckColours(Differences& found, int row, int column, const std::string& text, int foreground,
                    int background) const {
    std::string what = "'" + text + "' at row " + std::to_string(row) + " column " + std::to_string(column);
    if (row < 1 || static_cast<size_t>(row) > cells.size() || column < 1 ||
        static_cast<size_t>(column - 1) + text.size() > cells[static_cast<size_t>(row - 1)].size()) {
      found.push_back(what + " is off the screen");
      return;
    }
    for (size_t i = 0; i < text.size(); ++i) {
      const PaneCell& cell = cells[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1) + i];
      std::string at = " (cell " + std::to_string(i + 1) + ")";
      Expect(found, cell.text == std::string(1, text[i]), what + at + " shows '" + cell.text + "'");
      Expect(found, cell.background == background,
             what + at + " has background " + std::to_string(cell.background));
      if (text[i] != ' ') {
        Expect(found, cell.foreground == foreground,
               what + at + " has foreground " + std::to_string(cell.foreground));
      }
    }
  }
  // The column at which `word` shows on `row` of the plain pane (ASCII
  // rows), 0 when it is not there.
  int ColumnOf(int row, const std::string& word, size_t from = 0) const {
    size_t at = tmuxharness::CaptureRow(pane, row).find(word, from);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
  }
  // The same inside a check: a word that is not there differs, and stands
  // at column 1 for the checks after it.
  int Column(Differences& found, int row, const std::string& word, size_t from = 0) const {
    int column = ColumnOf(row, word, from);
    Expect(found, column != 0, "'" + word + "' is not on row " + std::to_string(row));
    return column != 0 ? column : 1;
  }

  // Waits for the program to end; gives its exit code as the shell saw it.
  std::string AwaitExitCode() { return tmuxharness::WaitForFile(directory + "/exit-code", 10000); }

  std::string directory;
  std::string tour;
  std::string colours;
  std::vector<std::string> tourLines;
  TmuxSession session;
  std::string pane;
  PaneCells cells;
};

}  // namespace journey
