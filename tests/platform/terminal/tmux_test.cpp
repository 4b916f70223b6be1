// The real program on a real terminal emulator (tmux): the screen cell for
// cell in the VGA colours, a file's escape sequences shown as glyphs, Ctrl-C,
// the final rows after the end, a window too small and one of 24 rows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "platform/console.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/palette.h"
#include "support/tmux_harness.h"

namespace {

using tmuxharness::PaneCells;
using tmuxharness::TmuxSession;

using Snapshot = std::array<shell::Cell, shell::kScreenColumns * shell::kScreenRows>;

std::string Glyph(uint8_t byte) {
  std::string out;
  shell::AppendUtf8(out, shell::Cp437Glyph(byte));
  return out;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class OnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxharness::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    directory = harness::MakeTempDirectory();
    harness::WriteFile(directory + "/view.txt", FileText());
  }
  void TearDown() override {
    if (!directory.empty()) harness::RemoveTree(directory);
  }

  // A file with glyphs of control bytes, line characters and more lines
  // than a screen holds.
  static std::string FileText() {
    std::string text = "Plain text on the first line\r\n";
    text += "Glyphs: \x01\x02\x18\x19\x1a\x1b\x7f \xb3\xc4\xc5\xdb\xdd\xde\xb0 \x82\x9c\xe0\r\n";
    for (int i = 3; i <= 60; ++i) text += "Line " + std::to_string(i) + " of the sample\r\n";
    return text;
  }

  // Runs `invocation` (the program and its arguments, shell words) in the
  // pane of `session`, after a line of earlier output; the exit code and the
  // terminal modes before and after land in files of the test directory,
  // each renamed into place once written (keep). `afterRun` runs before the
  // exit code is taken (a job control command).
  void Start(TmuxSession& session, const std::string& invocation, int columns = 80, int rows = 25,
             const std::string& afterRun = "") {
    ASSERT_TRUE(tmuxharness::StartSession(session, columns, rows));
    std::string script = "cd '" + directory +
                         "' || exit 1\n"
                         "trap : INT\n"  // the shell outlives a Ctrl-C meant for the program
                         "keep() { mv \"$1.part\" \"$1\"; }\n"
                         "printf 'earlier output\\n'\n"
                         "stty -a > stty-before.part; keep stty-before\n"
                         // Exported, so that an invocation of several commands has them too.
                         "export TERM=xterm-256color LC_ALL=C.UTF-8\n" +
                         invocation + "\n" + afterRun +
                         "code=$?\n"
                         "stty -a > stty-after.part; keep stty-after\n"
                         "echo $code > exit-code.part; keep exit-code\n"
                         "exec sleep 600\n";
    harness::WriteFile(directory + "/run.sh", script);
    tmuxharness::RunInPane(session, "sh '" + directory + "/run.sh'");
  }

  static std::string Binary() { return std::string("'") + SKIMLORE_BINARY + "'"; }

  // The screen the in-process program shows with the same file and keys,
  // when it next waits for a key.
  Snapshot ExpectedScreen(const std::vector<shell::ScriptKey>& keys) {
    harness::RunOptions options;
    options.arguments = {"view.txt"};
    options.directory = directory;
    options.keys = keys;
    harness::RunResult result = harness::RunProgram(options);
    EXPECT_TRUE(result.scriptRanOut);
    return shell::Screen.cells;
  }

  // Waits until the pane shows `mark`.
  static std::string WaitForView(TmuxSession& session, const std::string& mark) {
    return tmuxharness::WaitForPane(session, [&](const std::string& pane) { return Contains(pane, mark); });
  }

  // Every cell of the pane against the screen: the glyph, the VGA colours
  // and blink. Blank cells are compared by their background only (an erase
  // leaves no foreground), and not at all where tmux reports the row as
  // erased to its end. Gives the first few cells that differ.
  static std::vector<std::string> PaneMismatches(const PaneCells& pane, const Snapshot& screen,
                                                 int firstRow) {
    std::vector<std::string> mismatches;
    for (int row = firstRow; row <= shell::kScreenRows; ++row) {
      for (int column = 1; column <= shell::kScreenColumns && mismatches.size() < 10; ++column) {
        const shell::Cell& cell = screen[static_cast<size_t>((row - 1) * shell::kScreenColumns + column - 1)];
        const tmuxharness::PaneCell& shown =
            pane[static_cast<size_t>(row - firstRow)][static_cast<size_t>(column - 1)];
        std::string where = "row " + std::to_string(row) + " column " + std::to_string(column);
        int background = shell::kVgaXtermIndex[static_cast<size_t>((cell.attribute >> 4) & 7)];
        int foreground = shell::kVgaXtermIndex[static_cast<size_t>(cell.attribute & 15)];
        bool blank = cell.character == ' ' || cell.character == 0 || cell.character == 255;
        bool same = shown.text.empty()
                        ? blank
                        : shown.text == Glyph(cell.character) && shown.background == background &&
                              (blank || (shown.foreground == foreground &&
                                         shown.blink == ((cell.attribute & 0x80) != 0)));
        if (!same) {
          mismatches.push_back(where + ": shows '" + shown.text + "' fg " + std::to_string(shown.foreground) +
                               " bg " + std::to_string(shown.background) + ", the screen has byte " +
                               std::to_string(cell.character) + " in attribute " +
                               std::to_string(cell.attribute));
        }
      }
    }
    return mismatches;
  }

  // Waits until every cell of the pane is the screen's; fails with the cells
  // that still differ when the time runs out.
  static void AwaitPaneShows(TmuxSession& session, const Snapshot& screen, int firstRow = 1) {
    PaneCells pane = tmuxharness::WaitForCells(
        session, [&](const PaneCells& now) { return PaneMismatches(now, screen, firstRow).empty(); });
    for (const std::string& mismatch : PaneMismatches(pane, screen, firstRow)) ADD_FAILURE() << mismatch;
  }

  std::string directory;
};

TEST_F(OnTerminal, TheScreenCellForCellInTheVgaColoursAlsoAfterAScroll) {
  TmuxSession session;
  Start(session, Binary() + " view.txt");
  ASSERT_NO_FATAL_FAILURE(AwaitPaneShows(session, ExpectedScreen({})));
  EXPECT_EQ(tmuxharness::PaneFormat(session, "#{alternate_on}"), "1");

  tmuxharness::SendKey(session, "Down");
  ASSERT_NO_FATAL_FAILURE(AwaitPaneShows(session, ExpectedScreen({harness::Extended(harness::kDown)})));

  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/exit-code"), "0\n");
  // The main screen is back with the earlier output, and the last screen's
  // rows (the banner) follow it.
  std::string pane = tmuxharness::WaitForPane(session, [](const std::string& now) {
    return tmuxharness::CaptureRow(now, 1) == "earlier output" &&
           Contains(tmuxharness::CaptureRow(now, 2), "Skimlore v");
  });
  EXPECT_FALSE(pane.empty()) << tmuxharness::CapturePane(session);
  EXPECT_EQ(tmuxharness::WaitForFormat(session, "#{alternate_on}", "0"), "0");
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/stty-after"),
            tmuxharness::WaitForFile(directory + "/stty-before"));
}

// Screens that scroll as a whole while they are drawn (lines holding LF) and
// rows that wrap at column 80 (codes that make no colour) show exactly as the
// screen in memory, after every key.
TEST_F(OnTerminal, WholeScreenScrollsAndWrappedRowsShowAsTheScreenInMemory) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::pair<std::string, shell::ScriptKey>> keys;  // tmux's name, the key
  };
  const auto letter = [](char c) {
    return std::make_pair(std::string(1, c), harness::Char(static_cast<uint8_t>(c)));
  };
  const std::vector<Case> cases = {
      {"30 lines holding LF, G 1 Enter",
       harness::LinesHoldingLineFeeds(30),
       {letter('G'), letter('1'), {"Enter", harness::Char(harness::kEnter)}}},
      {"3 lines holding LF, E", harness::LinesHoldingLineFeeds(3), {letter('E')}},
      {"degenerate codes, Up and E",
       harness::DegenerateCodeRows(),
       {{"Down", harness::Extended(harness::kDown)}, {"Up", harness::Extended(harness::kUp)}, letter('E')}},
      {"degenerate codes, a search and F3",
       harness::DegenerateCodeRows(),
       {letter('s'),
        letter('w'),
        letter('w'),
        {"Enter", harness::Char(harness::kEnter)},
        {"F3", harness::Extended(harness::kF3)}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    harness::WriteFile(directory + "/view.txt", test.file);
    TmuxSession session;
    Start(session, Binary() + " view.txt");
    std::vector<shell::ScriptKey> typed;
    for (size_t i = 0; i <= test.keys.size(); ++i) {
      if (i > 0) {
        tmuxharness::SendKey(session, test.keys[i - 1].first, test.keys[i - 1].first.size() == 1);
        typed.push_back(test.keys[i - 1].second);
      }
      SCOPED_TRACE("after " + std::to_string(i) + " keys");
      ASSERT_NO_FATAL_FAILURE(AwaitPaneShows(session, ExpectedScreen(typed)));
    }
    tmuxharness::SendKey(session, "Escape");
    EXPECT_EQ(tmuxharness::WaitForFile(directory + "/exit-code"), "0\n");
  }
}

TEST_F(OnTerminal, EscapeSequencesInAFileShowAsGlyphsAndChangeNothing) {
  harness::WriteFile(directory + "/view.txt",
                     "A\x1b[2JB\x1b]0;PWNED\x1b\\C\x1b]52;c;aGk=\x1b\\D\x1b[31mE\x1b[?1049lF\r\nnext\r\n");
  TmuxSession session;
  Start(session, Binary() + " view.txt");
  std::string titleBefore = tmuxharness::PaneFormat(session, "#{pane_title}");
  ASSERT_NO_FATAL_FAILURE(AwaitPaneShows(session, ExpectedScreen({})));
  std::string pane = tmuxharness::CapturePane(session);
  EXPECT_TRUE(Contains(tmuxharness::CaptureRow(pane, 2), "A←[2JB←]0;PWNED←\\C←]52;c;aGk=←\\D←[31mE←[?1049lF"))
      << pane;
  EXPECT_EQ(tmuxharness::CaptureRow(pane, 3), "next");
  EXPECT_EQ(tmuxharness::PaneFormat(session, "#{pane_title}"), titleBefore);
  EXPECT_EQ(tmuxharness::PaneFormat(session, "#{alternate_on}"), "1");
  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/exit-code"), "0\n");
}

TEST_F(OnTerminal, CtrlCWhileViewingEndsWith255AndGivesTheTerminalBack) {
  TmuxSession session;
  Start(session, Binary() + " view.txt");
  ASSERT_FALSE(WaitForView(session, "Line 23 of").empty()) << tmuxharness::CapturePane(session);
  tmuxharness::SendKey(session, "C-c");
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/exit-code"), "255\n");
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/stty-after"),
            tmuxharness::WaitForFile(directory + "/stty-before"));
  // The last screen stays readable on the main screen, with the ^C at the
  // cursor (on the status line) and the line end that scrolled it.
  EXPECT_FALSE(WaitForView(session, "Line 23 of the sample\n^C").empty())
      << tmuxharness::CapturePane(session);
  EXPECT_EQ(tmuxharness::WaitForFormat(session, "#{alternate_on}", "0"), "0");
}

TEST_F(OnTerminal, CtrlZGivesTheTerminalBackWhileStoppedAndRedrawsOnReturn) {
  TmuxSession session;
  // With job control the shell goes on when the program stops: it records
  // the modes, then brings the program back with fg.
  Start(session, "set -m; " + Binary() + " view.txt", 80, 25,
        "stty -a > stty-stopped.part; keep stty-stopped\nfg >/dev/null\n");
  ASSERT_FALSE(WaitForView(session, "Line 23 of").empty()) << tmuxharness::CapturePane(session);
  tmuxharness::SendKey(session, "C-z");
  std::string before = tmuxharness::WaitForFile(directory + "/stty-before");
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/stty-stopped"), before);
  // Back in the foreground: the screen is whole again and keys work.
  ASSERT_NO_FATAL_FAILURE(AwaitPaneShows(session, ExpectedScreen({})));
  EXPECT_EQ(tmuxharness::PaneFormat(session, "#{alternate_on}"), "1");
  tmuxharness::SendKey(session, "Down");
  ASSERT_FALSE(WaitForView(session, "Line 24 of").empty()) << tmuxharness::CapturePane(session);
  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/exit-code"), "0\n");
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/stty-after"), before);
}

TEST_F(OnTerminal, ATooSmallWindowShowsTheNoticeAndTheScreenComesBack) {
  TmuxSession session;
  Start(session, Binary() + " view.txt");
  ASSERT_FALSE(WaitForView(session, "Line 23 of").empty()) << tmuxharness::CapturePane(session);
  tmuxharness::ResizePane(session, 70, 20);
  // The notice alone: nothing of the view stays beside it.
  std::string notice = tmuxharness::WaitForPane(session, [](const std::string& pane) {
    return Contains(pane, "Skimlore needs at least 80 x 24 characters; this window is 70 x 20.") &&
           !Contains(pane, "Line 3 of");
  });
  EXPECT_FALSE(notice.empty()) << tmuxharness::CapturePane(session);
  // Keys keep working meanwhile.
  tmuxharness::SendKey(session, "Down");
  tmuxharness::ResizePane(session, 80, 25);
  ASSERT_NO_FATAL_FAILURE(AwaitPaneShows(session, ExpectedScreen({harness::Extended(harness::kDown)})));
  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/exit-code"), "0\n");
}

TEST_F(OnTerminal, AWindowOf24RowsShowsRowsTwoToTwentyFive) {
  TmuxSession session;
  Start(session, Binary() + " view.txt", 80, 24);
  ASSERT_NO_FATAL_FAILURE(AwaitPaneShows(session, ExpectedScreen({}), 2));
  tmuxharness::SendKey(session, "Escape");
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/exit-code"), "0\n");
}

TEST_F(OnTerminal, ARunWithoutArgumentsLeavesItsRowsAndNeverTakesTheTerminalOver) {
  TmuxSession session;
  Start(session, Binary());
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/exit-code"), "1\n");
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/stty-after"),
            tmuxharness::WaitForFile(directory + "/stty-before"));
  const std::vector<std::string> rows = {"earlier output", "", "Skimlore v", "",
                                         "At least one filename must be specified!"};
  auto shown = [&](const std::string& pane) {
    for (size_t row = 0; row < rows.size(); ++row) {
      std::string text = tmuxharness::CaptureRow(pane, static_cast<int>(row) + 1);
      if (row == 2 ? !Contains(text, rows[row]) : text != rows[row]) return false;
    }
    return true;
  };
  EXPECT_FALSE(tmuxharness::WaitForPane(session, shown).empty()) << tmuxharness::CapturePane(session);
}

TEST_F(OnTerminal, RedirectedInputAndOutputStillViewOnTheTerminalAndTheRowsGoPlain) {
  TmuxSession session;
  Start(session, Binary() + " view.txt < /dev/null > rows.txt");
  ASSERT_FALSE(WaitForView(session, "Line 23 of").empty()) << tmuxharness::CapturePane(session);
  tmuxharness::SendKey(session, "x");  // X ends the program like Esc
  EXPECT_EQ(tmuxharness::WaitForFile(directory + "/exit-code"), "0\n");
  // Written before the exit code was.
  std::string rows = tmuxharness::WaitForFile(directory + "/rows.txt");
  EXPECT_TRUE(rows.rfind("Skimlore v", 0) == 0) << rows;
  EXPECT_FALSE(Contains(rows, "\x1b")) << rows;
}

}  // namespace
