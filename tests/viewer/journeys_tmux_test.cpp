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
#include "support/journey_pane.h"
#include "support/tmux_harness.h"

namespace journey {
namespace {

TEST_F(Journey, ReadingTheTourByLineScreenColumnAndLineNumber) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  RunSkimlore("tour.txt");
  ASSERT_NO_FATAL_FAILURE(Await([&](Differences& found) {
    CheckTourView(found, 1, 1);
    // The colour codes of line 5 show as colours and take no column.
    int red = Column(found, 6, "this,");
    CheckColours(found, 6, red, "this", kWhite, kRed);
    CheckColours(found, 6, red + 4, ",", kLightGrey, kBlack);
    CheckColours(found, 7, 1, "this", kGreen, kBlack);
    CheckColours(found, 7, Column(found, 7, "this and"), "this", kYellow, kBlue);
    CheckColours(found, 7, Column(found, 7, "this. "), "this", kWhite, kCyan);
    CheckColours(found, 2, 1, "Welcome to Skimlore", kWhite, kBlack);
    // The status line's own colours: black on light grey between light and
    // dark half blocks.
    CheckColours(found, 25, 2, "TOUR.TXT", kBlack, kLightGrey);
    Expect(found, cells[24][0].foreground == kWhite, "the status line's first half block is not white");
    Expect(found, cells[24][54].text == kRightHalf && cells[24][54].foreground == kDarkGrey,
           "column 55 of the status line is no dark grey right half block");
    CheckColours(found, 25, 66, "Disp", kBlack, kLightGrey);
  }));
  EXPECT_EQ(tmuxharness::PaneFormat(session, "#{alternate_on}"), "1");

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
  std::string visible = WithoutCodes(wide);
  ASSERT_EQ(visible.rfind("green start", 0), 0u) << "the sample's wide line moved";
  ASSERT_GT(visible.size(), 174u + 40u);
  EXPECT_EQ(ColoursOfCode(codes[174]).second, kRed) << "column 1 is in the red stretch";
  for (int column = 11; column < 171; column += 10) ASSERT_NO_FATAL_FAILURE(PressTour("Tab", 1, column + 10));
  ASSERT_NO_FATAL_FAILURE(PressTour("Tab", 1, 175, [&](Differences& found) {
    for (int column : {1, 40, static_cast<int>(visible.size()) - 174}) {
      size_t at = static_cast<size_t>(175 - 2 + column);
      std::pair<int, int> look = ColoursOfCode(codes[at]);
      const PaneCell& cell = cells[18][static_cast<size_t>(column - 1)];
      Expect(found,
             cell.text == std::string(1, visible[at]) && cell.foreground == look.first &&
                 cell.background == look.second,
             "row 19 column " + std::to_string(column) + " shows '" + cell.text + "' in " +
                 std::to_string(cell.foreground) + " on " + std::to_string(cell.background));
    }
    CheckColours(found, 19, Column(found, 19, "yellow on blue"), "yellow on blue", kYellow, kBlue);
  }));

  // Home and End go back to column 1.
  ASSERT_NO_FATAL_FAILURE(PressTour("NPage", 23, 175));
  ASSERT_NO_FATAL_FAILURE(PressTour("Home", 1, 1));
  ASSERT_NO_FATAL_FAILURE(PressTour("Tab", 1, 11));
  int last = static_cast<int>(tourLines.size());
  ASSERT_NO_FATAL_FAILURE(PressTour("End", last, 1));
  EXPECT_EQ(tmuxharness::CaptureRow(pane, 2), "The end. Press Q for the next sample file, or Esc to leave.");

  // G to a line number.
  ASSERT_NO_FATAL_FAILURE(Press("G", [&](Differences& found) {
    Expect(found, tmuxharness::CaptureRow(pane, 25).rfind(std::string(kLeftHalf) + "Go To Line #:", 0) == 0,
           "no Go To Line prompt on row 25");
  }));
  tmuxharness::SendKey(session, "200", true);
  ASSERT_NO_FATAL_FAILURE(Await([&](Differences& found) { CheckRowHolds(found, 25, "Go To Line #: 200"); }));
  ASSERT_NO_FATAL_FAILURE(PressTour("Enter", 200, 1));
  EXPECT_EQ(tmuxharness::CaptureRow(pane, 2), ShownPart(tourLines[199], 1));

  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(AwaitExitCode(), "0\n");
}

TEST_F(Journey, SearchingForTreasureHighlightsItAndEndingTheSearchTakesTheHighlightOff) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  RunSkimlore("tour.txt");
  ASSERT_NO_FATAL_FAILURE(AwaitStatus(TourStatus(1, 1)));
  auto searchPrompt = [&](const std::string& offered) {
    return [&, offered](Differences& found) {
      Expect(found,
             tmuxharness::CaptureRow(pane, 25).rfind(std::string(kLeftHalf) + "Search:" + offered, 0) == 0,
             "no search prompt offering '" + offered + "' on row 25");
    };
  };

  ASSERT_NO_FATAL_FAILURE(Press("S", searchPrompt("")));
  tmuxharness::SendKey(session, "treasure", true);
  // The hit stands in light cyan on blue in the file, so its highlight is
  // white on red; the file's own colour comes back after it.
  int word = 0;
  ASSERT_NO_FATAL_FAILURE(PressTour("Enter", 20, 1, [&](Differences& found) {
    word = Column(found, 2, "treasure");
    CheckColours(found, 2, 1, "Try a search for ", kLightGrey, kBlack);
    CheckColours(found, 2, word, "treasure", kWhite, kRed);
    CheckColours(found, 2, word + 8, ": it hides", kLightGrey, kBlack);
  }));

  // F3: the next hit, a line with two occurrences, both highlighted: the
  // first over light cyan on blue (white on red), the second over light
  // grey (white on blue, code 4).
  ASSERT_NO_FATAL_FAILURE(PressTour("F3", 84, 1));
  for (int column = 11; column <= 41; column += 10) ASSERT_NO_FATAL_FAILURE(PressTour("Tab", 84, column));
  int first = 0;
  int second = 0;
  ASSERT_NO_FATAL_FAILURE(PressTour("Tab", 84, 51, [&](Differences& found) {
    first = Column(found, 2, "treasure");
    second = Column(found, 2, "treasure", static_cast<size_t>(first));
    Expect(found, first < second, "the two hits are not both on row 2");
    CheckColours(found, 2, first - 4, "the ", kLightGrey, kBlack);
    CheckColours(found, 2, first, "treasure", kWhite, kRed);
    CheckColours(found, 2, first + 8, " is here, and so is another ", kLightGrey, kBlack);
    CheckColours(found, 2, second, "treasure", kWhite, kBlue);
    Expect(found, cells[1][static_cast<size_t>(second + 8 - 1)].background != kBlue,
           "a highlight after the word");
    // The lines below keep their own colours.
    CheckColours(found, 3, 1, ShownPart(tourLines[84], 51).substr(0, 12), kLightGrey, kBlack);
  }));

  // E: the same view, the words in the file's own colours again.
  ASSERT_NO_FATAL_FAILURE(Press("E", [&](Differences& found) {
    CheckTourView(found, 84, 51);
    CheckColours(found, 2, first, "treasure", kLightCyan, kBlue);
    CheckColours(found, 2, second, "treasure", kLightGrey, kBlack);
  }));
  for (int column = 41; column >= 1; column -= 10) ASSERT_NO_FATAL_FAILURE(PressTour("BTab", 84, column));

  // R offers the text searched for and goes back to the earlier hit.
  ASSERT_NO_FATAL_FAILURE(Press("R", searchPrompt(" treasure")));
  ASSERT_NO_FATAL_FAILURE(PressTour(
      "Enter", 20, 1, [&](Differences& found) { CheckColours(found, 2, word, "treasure", kWhite, kRed); }));

  ASSERT_NO_FATAL_FAILURE(Press("E", [&](Differences& found) {
    CheckTourView(found, 20, 1);
    CheckColours(found, 2, word, "treasure", kLightCyan, kBlue);
    CheckColours(found, 2, 1, "Try a search for ", kLightGrey, kBlack);
  }));

  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(AwaitExitCode(), "0\n");
}

TEST_F(Journey, HelpAndInformationScreensAndBackToTheText) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  RunSkimlore("tour.txt");
  ASSERT_NO_FATAL_FAILURE(AwaitStatus(TourStatus(1, 1)));

  ASSERT_NO_FATAL_FAILURE(Press("F1", [&](Differences& found) {
    CheckRow(found, 25, StatusLine("tour.txt", 334, 1, 1, "Help"));
    // Two boxes: bars in columns 1, 51 and 79, a divider that joins the
    // middle and the right bar on row 11.
    for (int row = 2; row <= 24; ++row) {
      const std::vector<PaneCell>& line = cells[static_cast<size_t>(row - 1)];
      std::string where = " on row " + std::to_string(row);
      Expect(found, line[0].text == "\u2502", "no bar in column 1" + where);
      Expect(found, line[50].text == (row == 11 ? "\u251c" : "\u2502"), "no bar in column 51" + where);
      Expect(found, line[78].text == (row == 11 ? "\u2524" : "\u2502"), "no bar in column 79" + where);
      Expect(found, line[0].foreground == kDarkGrey && line[0].background == kBlack,
             "the bar in column 1 is not dark grey on black" + where);
    }
    for (size_t column = 51; column < 78; ++column) {
      Expect(found, cells[10][column].text == "\u2500", "no divider in column " + std::to_string(column + 1));
    }
    Expect(found,
           tmuxharness::CaptureRow(pane, 2).substr(0, 38) == "\u2502             Skimlore: Control Keys",
           "no title on row 2");
    CheckRowHolds(found, 4, "Home - Go to Top Of File (Line #1)");
    CheckRowHolds(found, 6, "\u2191,\u2193,\u2190,\u2192 - Scroll One Column/Line");
    CheckRowHolds(found, 23, "Esc/X - Exit To DOS");
    CheckColours(found, 4, 10, "Home", kLightCyan, kBlack);
    CheckColours(found, 4, 17, "Go to Top Of File", kLightGrey, kBlack);
    CheckColours(found, 2, 15, "Skimlore", kWhite, kBlack);
  }));
  // Any key closes it and does nothing else: Down leaves line 1 on top.
  ASSERT_NO_FATAL_FAILURE(PressTour("Down", 1, 1));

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
  ASSERT_NO_FATAL_FAILURE(Press("F2", [&](Differences& found) {
    CheckRow(found, 25, StatusLine("tour.txt", 334, 1, 1, "Info"));
    for (int row = 2; row <= 24; ++row) {
      CheckRow(found, row, row >= 4 && row <= 11 ? figures[static_cast<size_t>(row - 4)] : "");
    }
  }));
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
  ASSERT_NO_FATAL_FAILURE(Await([&](Differences& found) {
    Expect(found, tmuxharness::CapturePane(session, true) == before, "the screen is not what it was");
  }));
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
  ASSERT_NO_FATAL_FAILURE(Press("q", [&](Differences& found) {
    CheckRow(found, 25, StatusLine("colours.txt", 8, 1, 1));
    CheckRow(found, 2, "Colour table: every code character and the colours it selects");
    for (int row = 3; row <= 8; ++row)
      CheckRow(found, row, ShownPart(colourLines[static_cast<size_t>(row - 2)], 1));
    CheckRow(found, 9,
             "Box drawing from code page 437: \u250c\u2500\u2500\u2500\u2510 \u2502 "
             "\u2514\u2500\u2500\u2500\u2518  \u2591\u2592\u2593\u2588");
    for (int row = 10; row <= 24; ++row) CheckRow(found, row, "");
    CheckColours(found, 2, 1, "Colour table", kWhite, kBlack);
    CheckColours(found, 6, 1, " A ", kGreen, kBlack);
    CheckColours(found, 7, Column(found, 7, " Z "), " Z ", kWhite, kCyan);
  }));

  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(AwaitExitCode(), "0\n");
  // The main screen is back: the command line, the banner the program
  // left, and the shell's prompt after it. The banner is light grey on
  // black, which goes out as the terminal's own colours.
  ASSERT_NO_FATAL_FAILURE(Await([&](Differences& found) {
    Expect(found, TrimRight(tmuxharness::CaptureRow(pane, 3)) == kPrompt, "no prompt on row 3");
    CheckRowHolds(found, 1, "tour.txt colours.txt; keep exit-code echo $?");
    CheckRow(found, 2, harness::BannerText());
    Expect(found, cells[1][0].text == "S" && cells[1][0].foreground == -1 && cells[1][0].background == -1,
           "the banner is not in the terminal's own colours");
  }));
  EXPECT_EQ(tmuxharness::PaneFormat(session, "#{alternate_on}"), "0");
  // The shell takes commands again.
  Type("echo still here");
  ASSERT_NO_FATAL_FAILURE(Await([&](Differences& found) { CheckRow(found, 4, "still here"); }));
}

// Ctrl-C, however busy the program is: exit code 255, "^C" on the last
// screen, the terminal's modes as before.
class BreakJourney : public Journey {
 protected:
  void RunWatched(const std::string& arguments) {
    Type("keep stty-before stty -a; skimlore " + arguments +
         "; keep exit-code echo $?; keep stty-after stty -a");
  }
  void ExpectBrokenOff() {
    EXPECT_EQ(AwaitExitCode(), "255\n");
    std::string before = tmuxharness::WaitForFile(directory + "/stty-before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(tmuxharness::WaitForFile(directory + "/stty-after"), before);
    // The shell's prompt is the last row written: all the program wrote is
    // on the screen.
    ASSERT_NO_FATAL_FAILURE(Await([&](Differences& found) {
      std::string lastRow;
      for (int row = 1; row <= 25; ++row) {
        std::string text = tmuxharness::CaptureRow(pane, row);
        if (!text.empty()) lastRow = text;
      }
      Expect(found, TrimRight(lastRow) == kPrompt, "the prompt is not the last row");
      Expect(found, Contains(pane, "^C"), "no ^C on the screen");
    }));
    EXPECT_EQ(tmuxharness::PaneFormat(session, "#{alternate_on}"), "0");
  }
};

TEST_F(BreakJourney, CtrlCDuringTheIndexBuildOfAHugeFile) {
  // 6 GB of zeros with a line end every 256 KB, sparse: the build reads for
  // a second or so (on every core) and shows its progress every 128 lines.
  std::string huge = directory + "/huge.txt";
  int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  constexpr off_t kSize = off_t{3} << 31;
  ASSERT_EQ(ftruncate(fd, kSize), 0);
  for (off_t at = off_t{1} << 18; at < kSize; at += off_t{1} << 18) ASSERT_EQ(pwrite(fd, "x\r\n", 3, at), 3);
  close(fd);

  ASSERT_NO_FATAL_FAILURE(StartShell());
  RunWatched("huge.txt");
  ASSERT_NO_FATAL_FAILURE(Await(
      [&](Differences& found) {
        Expect(found, Contains(pane, "Lines Processed: "), "no progress of the build");
      },
      10000));
  tmuxharness::SendKey(session, "C-c");
  ASSERT_NO_FATAL_FAILURE(ExpectBrokenOff());
  // The last screen is the build's: the ^C stands in its progress row,
  // where the next progress write was to go, and the view never came.
  EXPECT_FALSE(Contains(pane, "Disp")) << pane;
  std::string progress;
  for (int row = 1; row <= 25; ++row) {
    if (Contains(tmuxharness::CaptureRow(pane, row), "Please Wait..."))
      progress = tmuxharness::CaptureRow(pane, row);
  }
  EXPECT_TRUE(Contains(progress, "^C")) << pane;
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
  ASSERT_NO_FATAL_FAILURE(Press("S", [&](Differences& found) {
    Expect(found, tmuxharness::CaptureRow(pane, 25).rfind(std::string(kLeftHalf) + "Search:", 0) == 0,
           "no search prompt on row 25");
  }));
  tmuxharness::SendKey(session, "b a", true);
  tmuxharness::SendKey(session, "Enter");
  std::string now = tmuxharness::CaptureRow(
      tmuxharness::WaitForPane(
          session,
          [](const std::string& text) { return Contains(tmuxharness::CaptureRow(text, 25), "Srch"); }),
      25);
  ASSERT_TRUE(Contains(now, "Performing Search...")) << now;
  tmuxharness::SendKey(session, "C-c");
  ASSERT_NO_FATAL_FAILURE(ExpectBrokenOff());
  EXPECT_FALSE(Contains(pane, "Not Found")) << "the search was cut short:\n" << pane;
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
  // Half blocks as # (the title bar's ends); lines, corners and shades
  // through the alternate character set, which tmux's capture gives as the
  // letters sent for them (l q k for the top of a box, x for a line, a for a
  // shade); the full block, which xterm's acsc lacks, as a blank in reverse
  // colours (which the plain capture leaves out at a row's end).
  const std::string boxes = "Box drawing from code page 437: lqqqk x mqqqj  aaa";
  auto reversedBlanks = [&](int row, size_t from, size_t to) {
    const std::vector<tmuxharness::PaneCell>& shown = cells[static_cast<size_t>(row - 1)];
    bool all = from < to && to <= shown.size();
    for (size_t column = from; all && column < to; ++column) {
      all = shown[column].text == " " && shown[column].reverse;
    }
    return all;
  };
  ASSERT_NO_FATAL_FAILURE(Await([&](Differences& found) {
    CheckRow(found, 25, AsciiStatus(1, "Disp"));
    std::string title = tmuxharness::CaptureRow(pane, 1);
    size_t files = title.find("files");
    Expect(found,
           title.rfind("# " + harness::BannerText(), 0) == 0 && title.size() == 79 && title[78] == '#' &&
               files != std::string::npos && reversedBlanks(1, files + 5, 78),
           "the title bar reads '" + title + "', its blocks not reversed blanks");
    CheckRow(found, 9, boxes);
    Expect(found, reversedBlanks(9, boxes.size(), boxes.size() + 1),
           "row 9's full block is no reversed blank");
    Expect(found,
           std::all_of(pane.begin(), pane.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }),
           "more than ASCII reaches the terminal");
    // The colours stay.
    CheckColours(found, 6, 1, " A ", kGreen, kBlack);
  }));

  ASSERT_NO_FATAL_FAILURE(Press("Down", [&](Differences& found) {
    CheckRow(found, 25, AsciiStatus(2, "Disp"));
    CheckRow(found, 8, boxes);
  }));
  // The help screen: bars and the divider drawn as lines, the arrows as ?.
  ASSERT_NO_FATAL_FAILURE(Press("F1", [&](Differences& found) {
    CheckRow(found, 25, AsciiStatus(2, "Help"));
    std::string arrows = tmuxharness::CaptureRow(pane, 6);
    Expect(found, arrows.rfind('x', 0) == 0, "row 6 does not start with a bar: " + arrows);
    CheckRowHolds(found, 6, "?,?,?,? - Scroll One Column/Line");
    std::string divider = tmuxharness::CaptureRow(pane, 11);
    Expect(found, divider.size() >= 50 && divider.substr(50) == "t" + std::string(27, 'q') + "u",
           "row 11 reads '" + divider + "'");
  }));
  ASSERT_NO_FATAL_FAILURE(
      Press("Up", [&](Differences& found) { CheckRow(found, 25, AsciiStatus(2, "Disp")); }));

  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(AwaitExitCode(), "0\n");
  ASSERT_NO_FATAL_FAILURE(Await([&](Differences& found) { CheckRow(found, 2, harness::BannerText()); }));
}

}  // namespace
}  // namespace journey
