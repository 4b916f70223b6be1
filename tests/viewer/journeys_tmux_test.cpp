// A new user's journeys through the real program on a real terminal (tmux):
// an interactive shell in which the samples are opened and read by line, by
// screen and by column, searched, printed through a stand-in `lp`, left for
// the next file and for the shell; and the faults a terminal brings: Ctrl-C
// in the middle of an index build and of a search, and a locale without
// Unicode. Every screen is checked against a model of the file, colours
// included.
#include <fcntl.h>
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

namespace {

using tmuxharness::PaneCell;
using tmuxharness::PaneCells;
using tmuxharness::TmuxSession;

// The VGA colours as the xterm-256 indexes a 256-colour terminal shows.
constexpr int kBlack = 16, kBlue = 19, kGreen = 34, kCyan = 37, kRed = 124, kLightGrey = 248, kDarkGrey = 240,
              kLightCyan = 87, kYellow = 227, kWhite = 231;

constexpr const char* kPrompt = "journey$";
constexpr const char* kLeftHalf = "\u258c";   // ▌
constexpr const char* kRightHalf = "\u2590";  // ▐

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string TrimRight(std::string text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The lines of a DOS text file as the viewer holds them: each ends at a CR,
// the byte after the CR is dropped, at most 255 bytes are kept, and a tab
// becomes 8 blanks (again at most 255 bytes).
std::vector<std::string> ViewedLines(const std::string& bytes) {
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
std::string WithoutCodes(const std::string& line) {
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
std::string CodesInForce(const std::string& line) {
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
std::string ShownPart(const std::string& line, int column) {
  std::string visible = WithoutCodes(line);
  size_t from = static_cast<size_t>(column - 1);
  return from >= visible.size() ? std::string() : TrimRight(visible.substr(from, 79));
}

// Row 25 while a file is viewed: the upper-cased name in a field that gives
// up one column per digit of the line count, the top line and column
// right-aligned to end in column 63, the mode cell and the help hint.
std::string StatusLine(const std::string& name, int lineCount, int top, int column,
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
std::pair<int, int> ColoursOfCode(char code) {
  static const std::map<char, std::pair<int, int>> kColours = {
      {'0', {kLightGrey, kBlack}}, {'A', {kGreen, kBlack}}, {'C', {kWhite, kRed}},  {'J', {kYellow, kBlue}},
      {'K', {kLightCyan, kBlue}},  {'Z', {kWhite, kCyan}},  {'4', {kWhite, kBlue}}, {'U', {kWhite, kBlack}}};
  auto found = kColours.find(code);
  return found == kColours.end() ? std::pair<int, int>{-2, -2} : found->second;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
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
    // The stand-in spooler keeps the job and talks as lp does; none of its
    // talk may reach the screen.
    ASSERT_EQ(mkdir((directory + "/bin").c_str(), 0755), 0);
    harness::WriteFile(
        directory + "/bin/lp",
        "#!/bin/sh\n"
        "cat > \"$JOURNEY_DIR/job.part\" && mv \"$JOURNEY_DIR/job.part\" \"$JOURNEY_DIR/job\"\n"
        "echo 'request id is STANDIN-1 (1 file(s))'\n"
        "echo 'lp: stand-in spooler' >&2\n");
    ASSERT_EQ(chmod((directory + "/bin/lp").c_str(), 0755), 0);
    // The program as an installed command.
    ASSERT_EQ(symlink(SKIMLORE_BINARY, (directory + "/bin/skimlore").c_str()), 0);
  }
  void TearDown() override {
    if (!directory.empty()) harness::RemoveTree(directory);
  }

  // A fresh 80 x 25 terminal with an interactive shell in the test
  // directory, its prompt showing, the stand-in lp first on PATH.
  void StartShell(const std::string& locale = "LANG=C.UTF-8 LC_ALL=C.UTF-8") {
    ASSERT_TRUE(tmuxharness::StartSession(session, 80, 25));
    tmuxharness::RunInPane(session, "cd '" + directory + "' && exec env -i HOME='" + directory +
                                        "' JOURNEY_DIR='" + directory + "' PATH='" + directory +
                                        "/bin:/usr/bin:/bin' TERM=xterm-256color " + locale +
                                        " PS1='journey$ ' sh -i");
    ASSERT_FALSE(
        tmuxharness::WaitForPane(session, [](const std::string& pane) { return Contains(pane, kPrompt); })
            .empty())
        << tmuxharness::CapturePane(session);
  }

  // Types a command line into the shell; the program's exit code lands in
  // the file exit-code.
  void Type(const std::string& commandLine) {
    tmuxharness::SendKey(session, commandLine, true);
    tmuxharness::SendKey(session, "Enter");
  }
  void RunSkimlore(const std::string& arguments) { Type("skimlore " + arguments + "; echo $? > exit-code"); }

  // Waits until row 25 reads `status` and the pane is still; the pane then
  // lands in `pane`.
  void AwaitStatus(const std::string& status, int timeoutMs = 5000) {
    pane = tmuxharness::WaitForPane(
        session, [&](const std::string& now) { return tmuxharness::CaptureRow(now, 25) == status; },
        timeoutMs);
    ASSERT_FALSE(pane.empty()) << "row 25 never read\n"
                               << status << "\nthe pane:\n"
                               << tmuxharness::CapturePane(session);
  }
  // Presses a key (a tmux key name) and waits for the status line it leads to.
  void Press(const std::string& key, const std::string& status) {
    tmuxharness::SendKey(session, key);
    AwaitStatus(status);
  }
  void PressTour(const std::string& key, int top, int column) {
    ASSERT_NO_FATAL_FAILURE(Press(key, TourStatus(top, column)));
    ExpectTourView(top, column);
  }
  std::string TourStatus(int top, int column) const {
    return StatusLine("tour.txt", static_cast<int>(tourLines.size()), top, column);
  }

  // Polls the pane with its colours until `ready` holds.
  PaneCells AwaitCells(const std::function<bool(const PaneCells&)>& ready, int timeoutMs = 5000) {
    long deadline = NowMs() + timeoutMs;
    PaneCells cells;
    while (NowMs() < deadline) {
      cells = tmuxharness::CaptureCells(session);
      if (ready(cells)) return cells;
      Sleep(15);
    }
    ADD_FAILURE() << "the colours never came:\n" << tmuxharness::CapturePane(session, true);
    return cells;
  }

  // The view of tour.txt with line `top` on row 2, scrolled to `column`: the
  // title bar, the 23 text rows and the status line.
  void ExpectTourView(int top, int column) {
    std::string title = tmuxharness::CaptureRow(pane, 1);
    EXPECT_EQ(title.rfind(std::string(kLeftHalf) + " " + harness::BannerText(), 0), 0u) << title;
    EXPECT_TRUE(title.size() > 3 && title.compare(title.size() - 3, 3, kRightHalf) == 0) << title;
    for (int row = 2; row <= 24; ++row) {
      size_t line = static_cast<size_t>(top + row - 2);
      std::string expected = line <= tourLines.size() ? ShownPart(tourLines[line - 1], column) : "";
      EXPECT_EQ(tmuxharness::CaptureRow(pane, row), expected)
          << "row " << row << ", top " << top << ", column " << column;
    }
    EXPECT_EQ(tmuxharness::CaptureRow(pane, 25), TourStatus(top, column));
  }

  // The cells of `row` from `column` on show `text` in these colours.
  static void ExpectColours(const PaneCells& cells, int row, int column, const std::string& text,
                            int foreground, int background) {
    if (row < 1 || static_cast<size_t>(row) > cells.size() || column < 1 ||
        static_cast<size_t>(column - 1) + text.size() > cells[static_cast<size_t>(row - 1)].size()) {
      ADD_FAILURE() << "'" << text << "' at row " << row << " column " << column << " is off the screen";
      return;
    }
    for (size_t i = 0; i < text.size(); ++i) {
      const PaneCell& cell = cells[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1) + i];
      EXPECT_EQ(cell.text, std::string(1, text[i])) << "row " << row << " column " << column + i;
      EXPECT_EQ(cell.background, background) << "'" << text << "' at row " << row << " column " << column + i;
      if (text[i] != ' ') {
        EXPECT_EQ(cell.foreground, foreground)
            << "'" << text << "' at row " << row << " column " << column + i;
      }
    }
  }
  // The column at which `word` shows on `row` of the plain pane (ASCII rows).
  int ColumnOf(int row, const std::string& word, size_t from = 0) const {
    size_t at = tmuxharness::CaptureRow(pane, row).find(word, from);
    EXPECT_NE(at, std::string::npos) << "'" << word << "' is not on row " << row;
    return at == std::string::npos ? 1 : static_cast<int>(at) + 1;
  }

  // Waits for the program to end; gives its exit code as the shell saw it.
  std::string AwaitExitCode() { return tmuxharness::WaitForFile(directory + "/exit-code", 10000); }

  std::string directory;
  std::string tour;
  std::string colours;
  std::vector<std::string> tourLines;
  TmuxSession session;
  std::string pane;
};

TEST_F(Journey, ReadingTheTourByLineScreenColumnAndLineNumber) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  RunSkimlore("tour.txt");
  ASSERT_NO_FATAL_FAILURE(AwaitStatus(TourStatus(1, 1)));
  ExpectTourView(1, 1);
  EXPECT_EQ(tmuxharness::PaneFormat(session, "#{alternate_on}"), "1");
  // The colour codes of line 5 show as colours and take no column.
  PaneCells cells = tmuxharness::CaptureCells(session);
  int red = ColumnOf(6, "this,");
  ExpectColours(cells, 6, red, "this", kWhite, kRed);
  ExpectColours(cells, 6, red + 4, ",", kLightGrey, kBlack);
  ExpectColours(cells, 7, 1, "this", kGreen, kBlack);
  ExpectColours(cells, 7, ColumnOf(7, "this and"), "this", kYellow, kBlue);
  ExpectColours(cells, 7, ColumnOf(7, "this. "), "this", kWhite, kCyan);
  ExpectColours(cells, 2, 1, "Welcome to Skimlore", kWhite, kBlack);
  // The status line's own colours: black on light grey between light and
  // dark half blocks.
  ExpectColours(cells, 25, 2, "TOUR.TXT", kBlack, kLightGrey);
  EXPECT_EQ(cells[24][0].foreground, kWhite);
  EXPECT_EQ(cells[24][54].text, kRightHalf);
  EXPECT_EQ(cells[24][54].foreground, kDarkGrey);
  ExpectColours(cells, 25, 66, "Disp", kBlack, kLightGrey);

  // By line, then by screen.
  ASSERT_NO_FATAL_FAILURE(PressTour("Down", 2, 1));
  ASSERT_NO_FATAL_FAILURE(PressTour("Down", 3, 1));
  ASSERT_NO_FATAL_FAILURE(PressTour("Up", 2, 1));
  ASSERT_NO_FATAL_FAILURE(PressTour("NPage", 24, 1));
  ASSERT_NO_FATAL_FAILURE(PressTour("Space", 46, 1));
  ASSERT_NO_FATAL_FAILURE(PressTour("PPage", 24, 1));
  ASSERT_NO_FATAL_FAILURE(PressTour("PPage", 2, 1));
  ASSERT_NO_FATAL_FAILURE(PressTour("PPage", 1, 1));

  // By column: the wide line 18 (on row 19) keeps its colours in force as
  // it moves left.
  ASSERT_NO_FATAL_FAILURE(PressTour("Right", 1, 2));
  ASSERT_NO_FATAL_FAILURE(PressTour("Tab", 1, 12));
  ASSERT_NO_FATAL_FAILURE(PressTour("Tab", 1, 22));
  ASSERT_NO_FATAL_FAILURE(PressTour("BTab", 1, 12));
  ASSERT_NO_FATAL_FAILURE(PressTour("Left", 1, 11));
  std::string wide = tourLines[17];
  std::string codes = CodesInForce(wide);
  ASSERT_EQ(WithoutCodes(wide).rfind("green start", 0), 0u) << "the sample's wide line moved";
  for (int column = 11; column < 175; column += 10) {
    ASSERT_NO_FATAL_FAILURE(PressTour("Tab", 1, column + 10 < 175 ? column + 10 : 175));
  }
  cells = tmuxharness::CaptureCells(session);
  size_t visible = WithoutCodes(wide).size();
  ASSERT_GT(visible, 174u + 40u);
  for (int column : {1, 40, static_cast<int>(visible) - 174}) {
    std::pair<int, int> look = ColoursOfCode(codes[static_cast<size_t>(175 - 2 + column)]);
    const PaneCell& cell = cells[18][static_cast<size_t>(column - 1)];
    EXPECT_EQ(cell.text, std::string(1, WithoutCodes(wide)[static_cast<size_t>(175 - 2 + column)]));
    EXPECT_EQ(cell.foreground, look.first) << "column " << column;
    EXPECT_EQ(cell.background, look.second) << "column " << column;
  }
  EXPECT_EQ(ColoursOfCode(codes[174]).second, kRed) << "column 1 is in the red stretch";
  ExpectColours(cells, 19, ColumnOf(19, "yellow on blue"), "yellow on blue", kYellow, kBlue);

  // Home and End go back to column 1.
  ASSERT_NO_FATAL_FAILURE(PressTour("NPage", 23, 175));
  ASSERT_NO_FATAL_FAILURE(PressTour("Home", 1, 1));
  ASSERT_NO_FATAL_FAILURE(PressTour("Tab", 1, 11));
  int last = static_cast<int>(tourLines.size());
  ASSERT_NO_FATAL_FAILURE(PressTour("End", last, 1));
  EXPECT_EQ(tmuxharness::CaptureRow(pane, 2), "The end. Press Q for the next sample file, or Esc to leave.");

  // G to a line number.
  tmuxharness::SendKey(session, "G");
  pane = tmuxharness::WaitForPane(session, [](const std::string& now) {
    return tmuxharness::CaptureRow(now, 25).rfind(std::string(kLeftHalf) + "Go To Line #:", 0) == 0;
  });
  ASSERT_FALSE(pane.empty()) << tmuxharness::CapturePane(session);
  tmuxharness::SendKey(session, "200", true);
  pane = tmuxharness::WaitForPane(session, [](const std::string& now) {
    return Contains(tmuxharness::CaptureRow(now, 25), "Go To Line #: 200");
  });
  ASSERT_FALSE(pane.empty()) << tmuxharness::CapturePane(session);
  ASSERT_NO_FATAL_FAILURE(PressTour("Enter", 200, 1));
  EXPECT_EQ(tmuxharness::CaptureRow(pane, 2), ShownPart(tourLines[199], 1));

  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(AwaitExitCode(), "0\n");
}

TEST_F(Journey, SearchingForTreasureHighlightsItAndEndingTheSearchTakesTheHighlightOff) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  RunSkimlore("tour.txt");
  ASSERT_NO_FATAL_FAILURE(AwaitStatus(TourStatus(1, 1)));

  tmuxharness::SendKey(session, "S");
  pane = tmuxharness::WaitForPane(session, [](const std::string& now) {
    return tmuxharness::CaptureRow(now, 25).rfind(std::string(kLeftHalf) + "Search:", 0) == 0;
  });
  ASSERT_FALSE(pane.empty()) << tmuxharness::CapturePane(session);
  tmuxharness::SendKey(session, "treasure", true);
  ASSERT_NO_FATAL_FAILURE(PressTour("Enter", 20, 1));
  // The hit stands in light cyan on blue in the file, so its highlight is
  // white on red; the file's own colour comes back after it.
  PaneCells cells = tmuxharness::CaptureCells(session);
  int word = ColumnOf(2, "treasure");
  ExpectColours(cells, 2, 1, "Try a search for ", kLightGrey, kBlack);
  ExpectColours(cells, 2, word, "treasure", kWhite, kRed);
  ExpectColours(cells, 2, word + 8, ": it hides", kLightGrey, kBlack);

  // F3: the next hit, a line with two occurrences, both highlighted: the
  // first over light cyan on blue (white on red), the second over light
  // grey (white on blue, code 4).
  ASSERT_NO_FATAL_FAILURE(PressTour("F3", 84, 1));
  for (int column = 11; column <= 51; column += 10) ASSERT_NO_FATAL_FAILURE(PressTour("Tab", 84, column));
  cells = tmuxharness::CaptureCells(session);
  int first = ColumnOf(2, "treasure");
  int second = ColumnOf(2, "treasure", static_cast<size_t>(first));
  ASSERT_LT(first, second);
  ExpectColours(cells, 2, first - 4, "the ", kLightGrey, kBlack);
  ExpectColours(cells, 2, first, "treasure", kWhite, kRed);
  ExpectColours(cells, 2, first + 8, " is here, and so is another ", kLightGrey, kBlack);
  ExpectColours(cells, 2, second, "treasure", kWhite, kBlue);
  EXPECT_NE(cells[1][static_cast<size_t>(second + 8 - 1)].background, kBlue) << "no highlight after the word";
  // The lines below keep their own colours.
  ExpectColours(cells, 3, 1, ShownPart(tourLines[84], 51).substr(0, 12), kLightGrey, kBlack);

  // E: the same view, the words in the file's own colours again.
  tmuxharness::SendKey(session, "E");
  cells = AwaitCells([&](const PaneCells& now) {
    return now[1][static_cast<size_t>(second - 1)].background == kBlack &&
           now[1][static_cast<size_t>(first - 1)].background == kBlue;
  });
  ASSERT_NO_FATAL_FAILURE(AwaitStatus(TourStatus(84, 51)));
  ExpectTourView(84, 51);
  cells = tmuxharness::CaptureCells(session);
  ExpectColours(cells, 2, first, "treasure", kLightCyan, kBlue);
  ExpectColours(cells, 2, second, "treasure", kLightGrey, kBlack);
  for (int column = 41; column >= 1; column -= 10) ASSERT_NO_FATAL_FAILURE(PressTour("BTab", 84, column));

  // R offers the text searched for and goes back to the earlier hit.
  tmuxharness::SendKey(session, "R");
  pane = tmuxharness::WaitForPane(session, [](const std::string& now) {
    return tmuxharness::CaptureRow(now, 25).rfind(std::string(kLeftHalf) + "Search: treasure", 0) == 0;
  });
  ASSERT_FALSE(pane.empty()) << tmuxharness::CapturePane(session);
  ASSERT_NO_FATAL_FAILURE(PressTour("Enter", 20, 1));
  cells = tmuxharness::CaptureCells(session);
  ExpectColours(cells, 2, word, "treasure", kWhite, kRed);

  tmuxharness::SendKey(session, "E");
  AwaitCells([&](const PaneCells& now) { return now[1][static_cast<size_t>(word - 1)].background == kBlue; });
  ASSERT_NO_FATAL_FAILURE(AwaitStatus(TourStatus(20, 1)));
  ExpectTourView(20, 1);
  cells = tmuxharness::CaptureCells(session);
  ExpectColours(cells, 2, word, "treasure", kLightCyan, kBlue);
  ExpectColours(cells, 2, 1, "Try a search for ", kLightGrey, kBlack);

  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(AwaitExitCode(), "0\n");
}

TEST_F(Journey, HelpAndInformationScreensAndBackToTheText) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  RunSkimlore("tour.txt");
  ASSERT_NO_FATAL_FAILURE(AwaitStatus(TourStatus(1, 1)));

  ASSERT_NO_FATAL_FAILURE(Press("F1", StatusLine("tour.txt", 334, 1, 1, "Help")));
  PaneCells cells = tmuxharness::CaptureCells(session);
  // Two boxes: bars in columns 1, 51 and 79, a divider that joins the
  // middle and the right bar on row 11.
  for (int row = 2; row <= 24; ++row) {
    const std::vector<PaneCell>& line = cells[static_cast<size_t>(row - 1)];
    EXPECT_EQ(line[0].text, "\u2502") << "row " << row;
    EXPECT_EQ(line[50].text, row == 11 ? "\u251c" : "\u2502") << "row " << row;
    EXPECT_EQ(line[78].text, row == 11 ? "\u2524" : "\u2502") << "row " << row;
    EXPECT_EQ(line[0].foreground, kDarkGrey) << "row " << row;
    EXPECT_EQ(line[0].background, kBlack) << "row " << row;
  }
  for (size_t column = 51; column < 78; ++column) EXPECT_EQ(cells[10][column].text, "\u2500") << column + 1;
  EXPECT_EQ(tmuxharness::CaptureRow(pane, 2).substr(0, 38), "\u2502             Skimlore: Control Keys");
  EXPECT_TRUE(Contains(tmuxharness::CaptureRow(pane, 4), "Home - Go to Top Of File (Line #1)"));
  EXPECT_TRUE(
      Contains(tmuxharness::CaptureRow(pane, 6), "\u2191,\u2193,\u2190,\u2192 - Scroll One Column/Line"));
  EXPECT_TRUE(Contains(tmuxharness::CaptureRow(pane, 23), "Esc/X - Exit To DOS"));
  ExpectColours(cells, 4, 10, "Home", kLightCyan, kBlack);
  ExpectColours(cells, 4, 17, "Go to Top Of File", kLightGrey, kBlack);
  ExpectColours(cells, 2, 15, "Skimlore", kWhite, kBlack);
  // Any key closes it and does nothing else: Down leaves line 1 on top.
  ASSERT_NO_FATAL_FAILURE(PressTour("Down", 1, 1));

  ASSERT_NO_FATAL_FAILURE(Press("F2", StatusLine("tour.txt", 334, 1, 1, "Info")));
  // 334 lines: three nodes of 12 bytes, 2.61 segments; the heap of 640 KB
  // holds only the nodes now.
  std::vector<std::string> figures = {" Skimlore: Debug Information",
                                      " ~~~~~~~~~~~~~~~~~~~~~~~~~~~",
                                      " Free Memory:    655324 bytes (639k)",
                                      " File Size:      " + std::to_string(tour.size()) + " bytes (" +
                                          std::to_string(tour.size() / 1024) + "k)",
                                      " Linked List:    3 nodes requiring 36 bytes",
                                      " File Length:    334 lines (2.61 segments)",
                                      " DOS Version:    5.0",
                                      " Int 2Fh, 1680h: Supported"};
  for (int row = 2; row <= 24; ++row) {
    std::string expected = row >= 4 && row <= 11 ? figures[static_cast<size_t>(row - 4)] : "";
    EXPECT_EQ(tmuxharness::CaptureRow(pane, row), expected) << "row " << row;
  }
  // Q closes it without leaving the file.
  ASSERT_NO_FATAL_FAILURE(PressTour("q", 1, 1));
  ASSERT_NO_FATAL_FAILURE(PressTour("Down", 2, 1));

  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(AwaitExitCode(), "0\n");
}

TEST_F(Journey, PrintingSendsTheDisplayedLinesToLpAndLeavesTheScreenAlone) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  RunSkimlore("tour.txt");
  ASSERT_NO_FATAL_FAILURE(AwaitStatus(TourStatus(1, 1)));
  // Scrolled sideways: the lines still print from their first character.
  ASSERT_NO_FATAL_FAILURE(PressTour("Tab", 1, 11));
  std::string before = tmuxharness::CapturePane(session, true);

  tmuxharness::SendKey(session, "P");
  std::string job = tmuxharness::WaitForFile(directory + "/job");
  // Once lp is done the screen is what it was, with nothing of lp's talk.
  EXPECT_FALSE(tmuxharness::WaitForPane(session, [](const std::string&) { return true; }).empty());
  EXPECT_EQ(tmuxharness::CapturePane(session, true), before);
  std::string expected;
  for (size_t line = 0; line < 23; ++line) expected += TrimRight(WithoutCodes(tourLines[line])) + "\r\n";
  EXPECT_EQ(job, expected);
  EXPECT_FALSE(Contains(job, "\003"));
  EXPECT_TRUE(Contains(job, "\r\nTabs:        every        tab")) << "tabs print as 8 blanks";

  // The viewer goes on, and what lp said never shows.
  ASSERT_NO_FATAL_FAILURE(PressTour("Down", 2, 11));
  ASSERT_NO_FATAL_FAILURE(PressTour("Up", 1, 11));
  EXPECT_FALSE(Contains(pane, "request id")) << pane;
  EXPECT_FALSE(Contains(pane, "stand-in")) << pane;

  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(AwaitExitCode(), "0\n");
}

TEST_F(Journey, QGoesToTheNextFileAndEscLeavesTheBannerAndThePrompt) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  RunSkimlore("tour.txt colours.txt");
  ASSERT_NO_FATAL_FAILURE(AwaitStatus(TourStatus(1, 1)));
  ASSERT_NO_FATAL_FAILURE(PressTour("Down", 2, 1));

  std::vector<std::string> colourLines = ViewedLines(colours);
  ASSERT_EQ(colourLines.size(), 8u);
  ASSERT_NO_FATAL_FAILURE(Press("q", StatusLine("colours.txt", 8, 1, 1)));
  EXPECT_EQ(tmuxharness::CaptureRow(pane, 2),
            "Colour table: every code character and the colours it selects");
  for (int row = 3; row <= 8; ++row) {
    EXPECT_EQ(tmuxharness::CaptureRow(pane, row), ShownPart(colourLines[static_cast<size_t>(row - 2)], 1))
        << "row " << row;
  }
  EXPECT_EQ(
      tmuxharness::CaptureRow(pane, 9),
      "Box drawing from code page 437: \u250c\u2500\u2500\u2500\u2510 \u2502 \u2514\u2500\u2500\u2500\u2518  "
      "\u2591\u2592\u2593\u2588");
  for (int row = 10; row <= 24; ++row) EXPECT_EQ(tmuxharness::CaptureRow(pane, row), "") << "row " << row;
  PaneCells cells = tmuxharness::CaptureCells(session);
  ExpectColours(cells, 2, 1, "Colour table", kWhite, kBlack);
  ExpectColours(cells, 6, 1, " A ", kGreen, kBlack);
  ExpectColours(cells, 7, ColumnOf(7, " Z "), " Z ", kWhite, kCyan);

  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(AwaitExitCode(), "0\n");
  // The main screen is back: the command line, the banner the program
  // left, and the shell's prompt after it.
  pane = tmuxharness::WaitForPane(
      session, [](const std::string& now) { return TrimRight(tmuxharness::CaptureRow(now, 3)) == kPrompt; });
  ASSERT_FALSE(pane.empty()) << tmuxharness::CapturePane(session);
  EXPECT_TRUE(Contains(tmuxharness::CaptureRow(pane, 1), "tour.txt colours.txt; echo $? > exit-code"))
      << pane;
  EXPECT_EQ(tmuxharness::CaptureRow(pane, 2), harness::BannerText()) << pane;
  EXPECT_EQ(tmuxharness::PaneFormat(session, "#{alternate_on}"), "0");
  // The banner is light grey on black, which goes out as the terminal's own
  // colours.
  cells = tmuxharness::CaptureCells(session);
  EXPECT_EQ(cells[1][0].text, "S");
  EXPECT_EQ(cells[1][0].foreground, -1);
  EXPECT_EQ(cells[1][0].background, -1);
  // The shell takes commands again.
  Type("echo still here");
  EXPECT_FALSE(
      tmuxharness::WaitForPane(
          session, [](const std::string& now) { return tmuxharness::CaptureRow(now, 4) == "still here"; })
          .empty())
      << tmuxharness::CapturePane(session);
}

// Ctrl-C, however busy the program is: exit code 255, "^C" on the last
// screen, the terminal's modes as before.
class BreakJourney : public Journey {
 protected:
  void RunWatched(const std::string& arguments) {
    Type("stty -a > stty-before; skimlore " + arguments + "; echo $? > exit-code; stty -a > stty-after");
  }
  void ExpectBrokenOff() {
    EXPECT_EQ(AwaitExitCode(), "255\n");
    std::string before = tmuxharness::WaitForFile(directory + "/stty-before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(tmuxharness::WaitForFile(directory + "/stty-after"), before);
    EXPECT_EQ(tmuxharness::PaneFormat(session, "#{alternate_on}"), "0");
    pane = tmuxharness::WaitForPane(
        session, [](const std::string& now) { return Contains(now, "^") && Contains(now, kPrompt); });
    ASSERT_FALSE(pane.empty()) << tmuxharness::CapturePane(session);
  }
};

TEST_F(BreakJourney, CtrlCDuringTheIndexBuildOfAHugeFile) {
  // 1.5 GB of zeros with a line end every 256 KB, sparse: the build reads
  // for a second or so and shows its progress every 128 lines.
  std::string huge = directory + "/huge.txt";
  int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  constexpr off_t kSize = off_t{3} << 29;
  ASSERT_EQ(ftruncate(fd, kSize), 0);
  for (off_t at = off_t{1} << 18; at < kSize; at += off_t{1} << 18) ASSERT_EQ(pwrite(fd, "x\r\n", 3, at), 3);
  close(fd);

  ASSERT_NO_FATAL_FAILURE(StartShell());
  RunWatched("huge.txt");
  // The figure rises at every refresh, so the pane need not settle.
  pane = tmuxharness::WaitForPane(
      session, [](const std::string& now) { return Contains(now, "Lines Processed: "); }, 10000, false);
  ASSERT_FALSE(pane.empty()) << tmuxharness::CapturePane(session);
  tmuxharness::SendKey(session, "C-c");
  ASSERT_NO_FATAL_FAILURE(ExpectBrokenOff());
  // The last screen is the build's: the ^C stands in its progress row,
  // where the next progress write was to go, and the view never came.
  std::string all = tmuxharness::CapturePane(session);
  EXPECT_FALSE(Contains(all, "Disp")) << all;
  std::string progress;
  for (int row = 1; row <= 25; ++row) {
    if (Contains(tmuxharness::CaptureRow(all, row), "Please Wait..."))
      progress = tmuxharness::CaptureRow(all, row);
  }
  EXPECT_TRUE(Contains(progress, "^C")) << all;
}

TEST_F(BreakJourney, CtrlCDuringALongSearch) {
  // Six million short lines: a search for what is not there walks all of
  // them, for half a second or more. A TAB in each, and a text whose bytes
  // every segment holds: the pre-filter clears no segment.
  std::string many;
  many.reserve(6000000 * 5);
  for (int i = 0; i < 6000000; ++i) many += "a\tb\r\n";
  harness::WriteFile(directory + "/many.txt", many);
  many.clear();

  ASSERT_NO_FATAL_FAILURE(StartShell());
  RunWatched("many.txt");
  ASSERT_NO_FATAL_FAILURE(AwaitStatus(StatusLine("many.txt", 6000000, 1, 1), 10000));
  tmuxharness::SendKey(session, "S");
  pane = tmuxharness::WaitForPane(session, [](const std::string& now) {
    return tmuxharness::CaptureRow(now, 25).rfind(std::string(kLeftHalf) + "Search:", 0) == 0;
  });
  ASSERT_FALSE(pane.empty()) << tmuxharness::CapturePane(session);
  tmuxharness::SendKey(session, "b a", true);
  tmuxharness::SendKey(session, "Enter");
  long deadline = NowMs() + 5000;
  std::string now;
  while (NowMs() < deadline &&
         !Contains(now = tmuxharness::CaptureRow(tmuxharness::CapturePane(session), 25), "Srch")) {
    Sleep(5);
  }
  ASSERT_TRUE(Contains(now, "Performing Search...")) << now;
  tmuxharness::SendKey(session, "C-c");
  ASSERT_NO_FATAL_FAILURE(ExpectBrokenOff());
  std::string all = tmuxharness::CapturePane(session);
  EXPECT_TRUE(Contains(all, "^C")) << all;
  EXPECT_FALSE(Contains(all, "Not Found")) << "the search was cut short:\n" << all;
}

// The status line of colours.txt with # for its half blocks.
std::string AsciiStatus(int top, const std::string& mode) {
  std::string status = StatusLine("colours.txt", 8, top, 1, mode);
  for (const std::string& half : {std::string(kLeftHalf), std::string(kRightHalf)}) {
    for (size_t at = status.find(half); at != std::string::npos; at = status.find(half))
      status.replace(at, 3, "#");
  }
  return status;
}

TEST_F(Journey, ALocaleWithoutUnicodeShowsAsciiStandInsAndTheKeysWork) {
  ASSERT_NO_FATAL_FAILURE(StartShell("LANG=C LC_ALL=C"));
  RunSkimlore("colours.txt");
  ASSERT_NO_FATAL_FAILURE(AwaitStatus(AsciiStatus(1, "Disp")));
  // Blocks and half blocks as #, lines as - and |, corners as +.
  std::string title = tmuxharness::CaptureRow(pane, 1);
  EXPECT_EQ(title.rfind("# " + harness::BannerText(), 0), 0u) << title;
  EXPECT_TRUE(title.size() == 79 &&
              title.find_first_not_of('#', title.find("files") + 5) == std::string::npos)
      << title;
  EXPECT_EQ(tmuxharness::CaptureRow(pane, 9), "Box drawing from code page 437: +---+ | +---+  ####");
  for (char c : tmuxharness::CapturePane(session)) {
    ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "only ASCII reaches the terminal";
  }
  // The colours stay.
  PaneCells cells = tmuxharness::CaptureCells(session);
  ExpectColours(cells, 6, 1, " A ", kGreen, kBlack);

  ASSERT_NO_FATAL_FAILURE(Press("Down", AsciiStatus(2, "Disp")));
  EXPECT_EQ(tmuxharness::CaptureRow(pane, 8), "Box drawing from code page 437: +---+ | +---+  ####");
  // The help screen: bars as |, the divider as +---+, the arrows as ?.
  ASSERT_NO_FATAL_FAILURE(Press("F1", AsciiStatus(2, "Help")));
  std::string arrows = tmuxharness::CaptureRow(pane, 6);
  EXPECT_EQ(arrows.substr(0, 1), "|");
  EXPECT_TRUE(Contains(arrows, "?,?,?,? - Scroll One Column/Line")) << arrows;
  EXPECT_EQ(tmuxharness::CaptureRow(pane, 11).substr(50), "+" + std::string(27, '-') + "+");
  ASSERT_NO_FATAL_FAILURE(Press("Up", AsciiStatus(2, "Disp")));

  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(AwaitExitCode(), "0\n");
  EXPECT_FALSE(tmuxharness::WaitForPane(session,
                                        [](const std::string& now) {
                                          return tmuxharness::CaptureRow(now, 2) == harness::BannerText();
                                        })
                   .empty())
      << tmuxharness::CapturePane(session);
}

}  // namespace
