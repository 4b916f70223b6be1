// The help screen (F1) and the information screen (F2): what they draw, cell
// for cell, what they leave alone, the figures they show, and that the key
// closing them does nothing more.
#include "viewer/info_screens.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "harness.h"
#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/program_state.h"
#include "screen/colour_writer.h"
#include "viewer/viewer_state.h"

namespace {

using harness::Char;
using harness::Extended;
using harness::RunOptions;
using harness::RunProgram;

using Cells = std::array<shell::Cell, shell::kScreenColumns * shell::kScreenRows>;

// Attributes of the colour codes the screens use, worked out from the colour
// table by hand: foreground | background << 4.
constexpr uint8_t kKeys = 0x0B;       // light cyan
constexpr uint8_t kSeparator = 0x03;  // cyan
constexpr uint8_t kDash = 0x09;       // light blue
constexpr uint8_t kBracket = 0x08;    // dark grey
constexpr uint8_t kText = 0x07;       // light grey
constexpr uint8_t kTitle = 0x0F;      // white
constexpr uint8_t kModeCell = 0x70;   // black on light grey

// Owns a fresh temporary directory for as long as the object lives. The destructor removes the
// whole tree, so a run that views a file in it must happen before the object goes out of scope.
struct Workspace {
  std::string path = harness::MakeTempDirectory();
  ~Workspace() { harness::RemoveTree(path); }
  std::string File(const std::string& name) const { return path + "/" + name; }
};

// A run of text in one attribute. ExpectHelpScreen unrolls a row's pieces into two strings of
// equal length, so character n and attribute n describe the same cell.
struct Piece {
  uint8_t attribute;
  std::string text;
};

// Makes a one-byte string from a glyph number. In the PC character set 24, 25, 26 and 27 are the
// arrows up, down, right and left.
std::string Arrow(int byte) { return std::string(1, static_cast<char>(byte)); }

// The key summary as the user must see it, from column 2.
std::vector<std::vector<Piece>> KeySummary() {
  // The key pieces bring their own trailing blank, as the dash piece starts right at the '-'. Lead
  // and keys together must be 13 characters wide, which puts the dash in column 15 on each key
  // row: 8 blanks and "Home " give 13, and so do 2 blanks, "Space", "/" and "PgDn ".
  auto keyLine = [](const std::string& lead, std::vector<Piece> keys, const std::string& what) {
    std::vector<Piece> line{{kText, lead}};
    line.insert(line.end(), keys.begin(), keys.end());
    line.push_back({kDash, "- "});
    line.push_back({kText, what});
    return line;
  };
  // Adds the search direction in brackets to a copy of the line. The word is 7 characters wide,
  // hence the blank at the end of "Either ", and the finished line takes 48 of the box's 49
  // columns.
  auto bracketed = [](std::vector<Piece> line, const std::string& word) {
    line.push_back({kBracket, "("});
    line.push_back({kText, word});
    line.push_back({kBracket, ")"});
    return line;
  };
  // Home and End are built ahead of the list because their bracketed tails mix colours, which
  // bracketed() cannot do.
  std::vector<Piece> home = keyLine("        ", {{kKeys, "Home "}}, "Go to Top Of File ");
  home.insert(home.end(), {{kDash, "("}, {kKeys, "Line "}, {kSeparator, "#"}, {kKeys, "1"}, {kDash, ")"}});
  std::vector<Piece> end = keyLine("         ", {{kKeys, "End "}}, "Go to End Of File ");
  end.insert(end.end(), {{kDash, "("}, {kKeys, "EOF"}, {kDash, ")"}});
  // Entry i belongs on screen row i + 2, so the 22 entries cover rows 2 to 23. Adding or removing
  // one shifts the rows below it and breaks the size check in ExpectHelpScreen.
  return {
      {{kText, "             "}, {kTitle, "Skimlore"}, {kBracket, ": "}, {kText, "Control Keys"}},
      {{kText, "             "}, {kDash, std::string(22, '~')}},
      home,
      end,
      keyLine("     ",
              {{kKeys, Arrow(24)},
               {kSeparator, ","},
               {kKeys, Arrow(25)},
               {kSeparator, ","},
               {kKeys, Arrow(27)},
               {kSeparator, ","},
               {kKeys, Arrow(26) + " "}},
              "Scroll One Column/Line"),
      keyLine("        ", {{kKeys, "PgUp "}}, "Scroll Up One Screen"),
      keyLine("  ", {{kKeys, "Space"}, {kSeparator, "/"}, {kKeys, "PgDn "}}, "Scroll Down One Screen"),
      keyLine("         ", {{kKeys, "Tab "}}, "Scroll Right 10 Columns"),
      keyLine("   ", {{kKeys, "Shift"}, {kSeparator, "-"}, {kKeys, "Tab "}}, "Scroll Left 10 Columns"),
      keyLine("       ", {{kKeys, "ALT"}, {kSeparator, "-"}, {kKeys, "R "}}, "Redraw Screen "),
      keyLine("           ", {{kKeys, "G "}}, "Go to Line ##"),
      bracketed(keyLine("           ", {{kKeys, "S "}}, "Case Insensitive Search "), "Forward"),
      bracketed(keyLine("      ", {{kKeys, "Ctrl"}, {kDash, "-"}, {kKeys, "S "}}, "Case Sensitive Search   "),
                "Forward"),
      bracketed(keyLine("           ", {{kKeys, "R "}}, "Case Insensitive Search "), "Reverse"),
      bracketed(keyLine("      ", {{kKeys, "Ctrl"}, {kDash, "-"}, {kKeys, "R "}}, "Case Sensitive Search   "),
                "Reverse"),
      keyLine("           ", {{kKeys, "E "}}, "End Current Search "),
      keyLine("           ", {{kKeys, "P "}}, "Print Current Display "),
      keyLine("          ", {{kKeys, "F1 "}}, "View Help Screen"),
      keyLine("          ", {{kKeys, "F2 "}}, "Debug Information"),
      bracketed(keyLine("          ", {{kKeys, "F3 "}}, "Repeat Previous Search  "), "Either "),
      keyLine("           ", {{kKeys, "Q "}}, "Quit to Next File/DOS "),
      keyLine("       ", {{kKeys, "Esc"}, {kSeparator, "/"}, {kKeys, "X "}}, "Exit To DOS"),
  };
}

// Character and attribute are checked apart, so a failure tells a wrong glyph from a wrong colour.
// Rows and columns count from 1.
void ExpectCell(int row, int column, uint8_t character, uint8_t attribute) {
  const shell::Cell& cell = shell::CellAt(row, column);
  EXPECT_EQ(cell.character, character) << "row " << row << " column " << column;
  EXPECT_EQ(cell.attribute, attribute) << "row " << row << " column " << column;
}

// Cuts out columns first to last, both included and counted from 1: 52 to 78 becomes substr(51,
// 27).
std::string Columns(int row, int first, int last) {
  return harness::Row(row).substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

// The word must have four characters, one for each of columns 66 to 69; column 67 takes word[1].
// The rest of the status row has to match the snapshot, which is stored row by row: row 25, column
// 1 is cell 24 * 80 + 0 = 1920.
void ExpectModeCell(const char* word, const Cells& before) {
  for (int column = 1; column <= 80; ++column) {
    if (column >= 66 && column <= 69) {
      ExpectCell(25, column, static_cast<uint8_t>(word[column - 66]), kModeCell);
    } else {
      EXPECT_EQ(shell::CellAt(25, column), before[static_cast<size_t>(24 * 80 + column - 1)])
          << "row 25 column " << column;
    }
  }
}

// Row 2, column 80 is cell 1 * 80 + 79 = 159 of the snapshot. The check proves something only
// where that column differs from the blank a screen would write there.
void ExpectColumn80Kept(const Cells& before) {
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(shell::CellAt(row, 80), before[static_cast<size_t>((row - 1) * 80 + 79)]) << "row " << row;
  }
}

// The whole help screen against what `before` (the text area) had.
void ExpectHelpScreen(const Cells& before) {
  ExpectModeCell("Help", before);
  ExpectColumn80Kept(before);
  std::vector<std::vector<Piece>> summary = KeySummary();
  // Stops here on a wrong count, because the loop below indexes the summary up to entry 21. An
  // ASSERT leaves just this function; the calling test goes on.
  ASSERT_EQ(summary.size(), 22u);
  for (int row = 2; row <= 24; ++row) {
    // Left box: the summary line from column 2, blanks after it to column 50.
    std::string text;
    std::string attributes;
    // Row 24 has no summary line. Its text stays empty and is padded below, so the box must be
    // blank there.
    if (row <= 23) {
      for (const Piece& piece : summary[static_cast<size_t>(row - 2)]) {
        text += piece.text;
        attributes += std::string(piece.text.size(), static_cast<char>(piece.attribute));
      }
    }
    // Must come before the resize, which would otherwise cut an overlong line to 49 characters and
    // hide the mistake.
    ASSERT_LE(text.size(), 49u) << "row " << row;
    text.resize(49, ' ');
    attributes.resize(49, static_cast<char>(kText));
    for (int column = 2; column <= 50; ++column) {
      ExpectCell(row, column, static_cast<uint8_t>(text[static_cast<size_t>(column - 2)]),
                 static_cast<uint8_t>(attributes[static_cast<size_t>(column - 2)]));
    }
    ExpectCell(row, 1, 179, kBracket);
    // Row 11 divides the right-hand panel in two: tee pieces (195 and 180) replace the vertical
    // bars (179) in columns 51 and 79, with a horizontal line (196) between them. The left box
    // runs on unbroken.
    if (row == 11) {
      ExpectCell(row, 51, 195, kBracket);
      for (int column = 52; column <= 78; ++column) ExpectCell(row, column, 196, kBracket);
      ExpectCell(row, 79, 180, kBracket);
    } else {
      ExpectCell(row, 51, 179, kBracket);
      ExpectCell(row, 79, 179, kBracket);
    }
  }
  // The panel: its lines start where they must and leave the other rows blank.
  EXPECT_NE(harness::Character(3, 52), ' ');
  // Lines of the panel are indented by one column; row 3 is the exception and starts in column 52
  // itself. With row 3, the divider and the blank rows below, this list accounts for all of rows 2
  // to 24, so moving a panel line means changing both lists.
  for (int row : {4, 6, 7, 8, 9, 10, 12, 14, 15, 17, 18, 19, 21}) {
    ExpectCell(row, 52, ' ', kText);
    EXPECT_NE(harness::Character(row, 53), ' ') << "row " << row;
  }
  for (int row : {2, 5, 13, 16, 20, 22, 23, 24}) {
    for (int column = 52; column <= 78; ++column) ExpectCell(row, column, ' ', kText);
  }
  // The wording of the lower panel is free apart from these phrases. Each must stand whole on one
  // row: the joining blank and the blank in column 52 put at least two blanks between rows, so a
  // phrase broken across rows is not found.
  std::string lower;
  for (int row = 12; row <= 23; ++row) lower += Columns(row, 52, 78) + " ";
  EXPECT_NE(lower.find("CR LF"), std::string::npos) << lower;
  EXPECT_NE(lower.find("8 blanks"), std::string::npos) << lower;
  EXPECT_NE(lower.find("byte 3"), std::string::npos) << lower;
  EXPECT_NE(lower.find("man skimlore"), std::string::npos) << lower;
  EXPECT_NE(lower.find("README"), std::string::npos) << lower;
}

// Needs eight lines, one for each of rows 4 to 11, since row 11 reads lines[7]. The other rows of
// the text area must be blank in columns 1 to 79. A line carries its own leading blank, as the
// comparison starts in column 1.
void ExpectInfoScreen(const Cells& before, const std::vector<std::string>& lines) {
  ExpectModeCell("Info", before);
  ExpectColumn80Kept(before);
  for (int row = 2; row <= 24; ++row) {
    std::string text = row >= 4 && row <= 11 ? lines[static_cast<size_t>(row - 4)] : std::string();
    text.resize(79, ' ');
    for (int column = 1; column <= 79; ++column) {
      ExpectCell(row, column, static_cast<uint8_t>(text[static_cast<size_t>(column - 1)]), kText);
    }
  }
}

// A file whose rows carry coloured backgrounds out to column 80, so that a
// screen which wrote column 80 would show.
std::string ColouredLines() {
  // Line i takes codes[i % 5], so the first line, shown on row 2, gets 'J'. The help screen test
  // relies on that when it expects 0x1E at the end of row 2.
  const char codes[] = {'C', 'J', 'Z', 'D', 'N'};
  std::vector<std::string> lines;
  // 40 lines are more than the 23 text rows, so rows 2 to 24 are all filled without scrolling.
  for (int i = 1; i <= 40; ++i)
    lines.push_back(std::string("\003") + codes[i % 5] + "Row " + std::to_string(i));
  return harness::CrLfLines(lines);
}

// A file being viewed, with a snapshot of the whole screen before any key. The constructor makes
// one run with no keys; Run then starts the program anew on the same file. Comparing the two works
// because both runs draw the same first view.
struct Viewed {
  Workspace work;
  RunOptions options;
  Cells textArea{};
  explicit Viewed(const std::string& bytes) {
    harness::WriteFile(work.File("view.txt"), bytes);
    options.directory = work.path;
    options.arguments = {"view.txt"};
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(RunProgram(options).scriptRanOut);  // stops at the first key wait
    // A copy is needed: the next run draws over the same global screen.
    textArea = shell::Screen.cells;
  }
  harness::RunResult Run(std::vector<shell::ScriptKey> keys) {
    options.keys = std::move(keys);
    return RunProgram(options);
  }
};

TEST(HelpScreen, DrawsTheFramesTheKeysAndThePanelOverTheTextArea) {
  Viewed view(ColouredLines());
  // Checks the test's own ground. If column 80 were plain here, a help screen that overwrote it
  // could pass unnoticed.
  ASSERT_EQ(view.textArea[static_cast<size_t>(1 * 80 + 79)].attribute, 0x1E);  // row 2 ends in yellow on blue
  harness::RunResult result = view.Run({Extended(harness::kF1)});
  EXPECT_TRUE(result.scriptRanOut);  // still waiting for the key that closes it
  ExpectHelpScreen(view.textArea);
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(shell::CellAt(1, column), view.textArea[static_cast<size_t>(column - 1)])
        << "title column " << column;
  }
}

TEST(InfoScreen, DrawsTheFiguresOverTheTextArea) {
  std::string bytes = ColouredLines();
  Viewed view(bytes);
  harness::RunResult result = view.Run({Extended(harness::kF2)});
  EXPECT_TRUE(result.scriptRanOut);
  // Read after the run, which stopped while the screen waited for its closing key. The heap is
  // then as it was when the figure was drawn.
  uint32_t freeMemory = shell::LargestFreeBlock();
  // The file has fewer than 1024 bytes, hence 0k. Its 40 lines are 40 / 128 = 0.3125 segments,
  // shown as 0.31, and need one node.
  ExpectInfoScreen(view.textArea, {" Skimlore: Debug Information", " " + std::string(27, '~'),
                                   " Free Memory:    " + std::to_string(freeMemory) + " bytes (" +
                                       std::to_string(freeMemory / 1024) + "k)",
                                   " File Size:      " + std::to_string(bytes.size()) + " bytes (0k)",
                                   " Linked List:    1 nodes requiring 12 bytes",
                                   " File Length:    40 lines (0.31 segments)", " DOS Version:    5.0",
                                   " Int 2Fh, 1680h: Supported"});
}

// Whatever key closes a screen, the text comes back as it was and the key
// does nothing else: no quitting, no end, no move, no print.
TEST(InfoScreens, AnyKeyClosesThemWithoutFurtherEffect) {
  Viewed view(ColouredLines());
  // Most of these keys do something visible in the command loop: q, Esc and x would end the run, p
  // would print, PgDn and Down would move the view, and F1 would open the help screen.
  const shell::ScriptKey closers[] = {Char('q'),
                                      Char('Q'),
                                      Char(harness::kEsc),
                                      Char('x'),
                                      Char('p'),
                                      Extended(harness::kPgDn),
                                      Extended(harness::kDown),
                                      Extended(harness::kF1),
                                      Char(harness::kEnter)};
  for (uint8_t screenKey : {harness::kF1, harness::kF2}) {
    for (const shell::ScriptKey& closer : closers) {
      SCOPED_TRACE(testing::Message() << "screen key " << int{screenKey} << ", closed by "
                                      << int{closer.character} << "/" << int{closer.scanCode});
      harness::RunResult result = view.Run({Extended(screenKey), closer});
      // The script must run out at the loop's next key wait. Had the closing key been passed on,
      // q, Esc or x would have ended the program first.
      EXPECT_TRUE(result.scriptRanOut);
      EXPECT_EQ(result.printed, "");
      // Compares all 25 rows, so the title bar and the status line must be restored as well as the
      // text.
      EXPECT_TRUE(shell::Screen.cells == view.textArea);
    }
  }
}

TEST(InfoScreen, FiguresFollowTheFile) {
  struct Case {
    int lines;
    int nodes;
    const char* segments;
  };
  // There are lines / 128 + 1 nodes, in whole numbers: 127 lines need one, 128 already two, and an
  // empty file still has one. Segments are lines / 128 rounded to two places, with a half rounded
  // up: 16 lines are 0.125 and show as 0.13.
  const Case cases[] = {{0, 1, "0.00"},   {16, 1, "0.13"},  {127, 1, "0.99"},
                        {128, 2, "1.00"}, {300, 3, "2.34"}, {1000, 8, "7.81"}};
  // -1 means not yet set; a real sum of bytes cannot be negative.
  int64_t freePlusNodes = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string bytes = harness::NumberedLines(c.lines);
    Viewed view(bytes);
    view.Run({Extended(harness::kF2)});
    std::string nodes = std::to_string(c.nodes);
    EXPECT_EQ(harness::RowTrimmed(7), " File Size:      " + std::to_string(bytes.size()) + " bytes (" +
                                          std::to_string(bytes.size() / 1024) + "k)");
    EXPECT_EQ(harness::RowTrimmed(8),
              " Linked List:    " + nodes + " nodes requiring " + std::to_string(c.nodes * 12) + " bytes");
    EXPECT_EQ(harness::RowTrimmed(9),
              " File Length:    " + std::to_string(c.lines) + " lines (" + c.segments + " segments)");
    // Free memory: what the heap has left, 12 bytes less for every node.
    std::string memory = harness::RowTrimmed(6);
    const std::string lead = " Free Memory:    ";
    // Fatal, because the number is cut out right behind this lead and stoll would throw on
    // anything else.
    ASSERT_EQ(memory.substr(0, lead.size()), lead);
    // stoll stops at the blank before "bytes". The next check rebuilds the whole line from the
    // number, which also proves the k figure.
    int64_t free = std::stoll(memory.substr(lead.size()));
    EXPECT_EQ(memory, lead + std::to_string(free) + " bytes (" + std::to_string(free / 1024) + "k)");
    // An upper bound, not an equality: the heap may hold other blocks besides the nodes.
    EXPECT_LE(free + 12 * c.nodes, int64_t{shell::kDefaultArenaSize});
    if (freePlusNodes < 0) freePlusNodes = free + 12 * c.nodes;
    // The first case sets the sum and the later ones must match it, so nodes are the one thing
    // that may change free memory. From 300 to 1000 lines there are 5 nodes more, and free memory
    // must drop by 60 bytes.
    EXPECT_EQ(free + 12 * c.nodes, freePlusNodes);
  }
}

TEST(InfoScreen, FileOverTwoGibShowsItsTrueSize) {
  Workspace work;
  std::string name = work.File("huge.txt");
  harness::WriteFile(name, "Line 1\r\n");
  // The size is past the largest signed 32-bit number, so a 32-bit figure would show as negative.
  // The LL suffix keeps the sum itself in 64 bits.
  const off_t size = 2147483648LL + 12345;
  // Opened without O_TRUNC, so the line just written stays at the start of the file.
  int descriptor = ::open(name.c_str(), O_WRONLY);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(::ftruncate(descriptor, size), 0);  // sparse: the rest reads as zeros
  ::close(descriptor);
  RunOptions options;
  options.directory = work.path;
  options.arguments = {"huge.txt"};
  options.keys = {Extended(harness::kF2)};
  harness::RunResult result = RunProgram(options);
  EXPECT_TRUE(result.scriptRanOut);
  // 2147495993 / 1024 is 2097164 with the remainder dropped. The single line is 1 / 128 = 0.0078
  // segments, rounded to 0.01.
  EXPECT_EQ(harness::RowTrimmed(7), " File Size:      2147495993 bytes (2097164k)");
  EXPECT_EQ(harness::RowTrimmed(9), " File Length:    1 lines (0.01 segments)");
}

// What the start-up gives the screen directly: these are set by hand here,
// as no run of the program can reach them (5.0 and Supported are what it sets).
class InfoScreenAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::UseKeyScript();
    shell::ResetScreen();
    screen::InitColourTable();
    shell::KeyScript.clear();
    // View and index are globals that outlive a test; without fresh ones the screen would show the
    // figures of whatever file was viewed before.
    viewer::View = viewer::ViewerState{};
    segments::SegmentIndex = segments::SegmentIndexRecord{};
    savedVersion = shell::DosVersion;
    savedIdle = shell::IdleCallSupported;
    savedArenaSize = shell::ArenaSize;
    savedArenaAllocated = shell::ArenaAllocated;
  }
  // Runs after a failed assertion too, so the invented version, idle call and heap size do not
  // reach later tests in the same process.
  void TearDown() override {
    shell::DosVersion = savedVersion;
    shell::IdleCallSupported = savedIdle;
    shell::ArenaSize = savedArenaSize;
    shell::ArenaAllocated = savedArenaAllocated;
    shell::KeyScript.clear();
  }
  shell::DosVersionNumber savedVersion;
  bool savedIdle = false;
  uint32_t savedArenaSize = 0;
  uint32_t savedArenaAllocated = 0;
};

TEST_F(InfoScreenAlone, ShowsVersionIdleCallAndSmallMemoryAsTheyAre) {
  shell::DosVersion = {6, 22};
  shell::IdleCallSupported = false;
  // 2000 - 1000 leaves 1000 bytes free, just under 1024, so the k figure must be cut to 0 and not
  // rounded to 1.
  shell::ArenaSize = 2000;
  shell::ArenaAllocated = 1000;
  // Cleared first, so that finding it set afterwards proves the screen asked for the redraw. No
  // command loop runs here to act on the request and clear it again.
  viewer::View.RedrawPending = false;
  viewer::View.LastKey = 'g';
  // The screen waits for a key before it returns, so the closing key has to be in the script
  // before the call. An extended key is used because it arrives in two parts, a zero and then the
  // scan code.
  shell::KeyScript = {Extended(harness::kF3)};
  viewer::ShowInfoScreen();
  EXPECT_EQ(harness::RowTrimmed(6), " Free Memory:    1000 bytes (0k)");
  EXPECT_EQ(harness::RowTrimmed(10), " DOS Version:    6.22");
  EXPECT_EQ(harness::RowTrimmed(11), " Int 2Fh, 1680h: Not Supported");
  EXPECT_TRUE(viewer::View.RedrawPending);
  EXPECT_EQ(viewer::View.LastKey, 'g');   // the closing key is not the loop's key
  EXPECT_TRUE(shell::TypedKeys.empty());  // its scan code was read too
}

}  // namespace
