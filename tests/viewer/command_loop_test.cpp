// The command loop as the user meets it: the road of one key from the key
// wait through the reload to the drawn screen, the key table's extended keys
// against the letters that share their codes, keys outside the table, leaving
// a file and the program, Alt-R, and a one-line move that touches nothing but
// one row and the status line.
#include <gtest/gtest.h>
#include <unistd.h>

#include "index/segment_index.h"
#include "key_actions.h"
#include "platform/console.h"
#include "support/banner_text.h"
#include "viewer_fixture.h"

namespace {

using namespace viewertest;
using harness::kDown;
using harness::kPgDn;

constexpr uint8_t kPoison = '#';
constexpr uint8_t kPoisonAttribute = 0x4E;

void Poison(int row, int column) { shell::CellAt(row, column) = shell::Cell{kPoison, kPoisonAttribute}; }
bool Poisoned(int row, int column) {
  return shell::CellAt(row, column) == shell::Cell{kPoison, kPoisonAttribute};
}

void ExpectStatus(const std::string& name, int32_t count, int32_t top, int column) {
  StatusLine expected = ExpectedStatus(name, count, top, column);
  StatusLine shown = ShownStatus();
  EXPECT_EQ(shown.text, expected.text);
  EXPECT_EQ(shown.attributes, expected.attributes);
}

TEST(CommandLoop, PageDownFromLine120OfAThousandLines) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::NumberedLines(1000));

  auto before = RunView(work, "a.txt", KeysToLine(120));
  ASSERT_TRUE(before.scriptRanOut);
  ExpectStatus("A.TXT", 1000, 120, 1);
  EXPECT_EQ(TextRows(), NumberedRows(120, 1000));

  auto after = RunView(work, "a.txt", Join({KeysToLine(120), {Extended(kPgDn)}}));
  ASSERT_TRUE(after.scriptRanOut);
  EXPECT_EQ(viewer::View.Position.TopLine, 142);
  EXPECT_EQ(viewer::View.Position.Segment, 1);
  EXPECT_EQ(viewer::View.Position.LineInSegment, 14);
  EXPECT_FALSE(viewer::View.ReloadPending);
  ExpectStatus("A.TXT", 1000, 142, 1);
  // Lines 151 to 164 exist only in the page of segment 1: the page was read.
  EXPECT_EQ(TextRows(), NumberedRows(142, 1000));
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(harness::Attribute(2, column), 7);
}

TEST(CommandLoop, ExtendedKeysAreNeverTakenForTheLetterOfTheirScanCode) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::NumberedLines(300));
  const ScriptKey right = Extended(harness::kRight);

  // Home (0, 71) and not G: back to line 1 and column 1, no prompt.
  RunView(work, "a.txt", Join({KeysToLine(50), {right, Extended(harness::kHome)}}));
  EXPECT_EQ(viewer::View.Position.TopLine, 1);
  EXPECT_EQ(viewer::View.ColumnOffset, 1);
  EXPECT_EQ(harness::RowTrimmed(2), "Line 1");

  // Down (0, 80) and not P: one line on, nothing printed.
  auto down = RunView(work, "a.txt", {Extended(kDown)});
  EXPECT_EQ(viewer::View.Position.TopLine, 2);
  EXPECT_TRUE(down.printed.empty());

  // PgDn (0, 81) and not Q: still viewing, 22 lines on.
  auto pageDown = RunView(work, "a.txt", {Extended(kPgDn)});
  EXPECT_TRUE(pageDown.scriptRanOut);
  EXPECT_EQ(viewer::View.Position.TopLine, 23);
  EXPECT_EQ(harness::RowTrimmed(2), "Line 23");

  // Alt-R (0, 19) and not Ctrl-S: the screen drawn again, no search prompt.
  RunView(work, "a.txt", {Extended(harness::kAltR)});
  EXPECT_EQ(viewer::View.Position.TopLine, 1);
  ExpectStatus("A.TXT", 300, 1, 1);
  EXPECT_EQ(harness::Character(1, 1), ' ');

  // The letter Q (81) itself leaves the file.
  auto letter = RunView(work, "a.txt", {Char('Q')});
  EXPECT_FALSE(letter.scriptRanOut);
  EXPECT_EQ(letter.exitCode, 0);
}

TEST(CommandLoop, AKeyOutsideTheTableChangesAndDrawsNothing) {
  const std::vector<ScriptKey> strangers = {
      Char(harness::kEnter),    Extended(62) /* F4 */,     Char(24), Char('a'),
      Extended(16) /* Alt-Q */, Extended(82) /* Insert */, Char('1')};
  for (const ScriptKey& key : strangers) {
    SCOPED_TRACE(testing::Message() << "key " << int(key.character) << "," << int(key.scanCode));
    Workspace work;
    harness::WriteFile(work.File("a.txt"), harness::NumberedLines(300));
    harness::KeyActions actions;
    actions.At(1, [] {
      Poison(10, 5);
      Poison(25, 30);
    });
    auto result = RunView(work, "a.txt", {key});
    EXPECT_TRUE(result.scriptRanOut);
    EXPECT_EQ(viewer::View.Position.TopLine, 1);
    EXPECT_EQ(viewer::View.ColumnOffset, 1);
    EXPECT_TRUE(Poisoned(10, 5));      // no row was drawn after the key
    ExpectStatus("A.TXT", 300, 1, 1);  // the key wait drew the status line when the key came
  }
}

TEST(CommandLoop, QGoesOnToTheNextFileWithAFreshView) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::NumberedLines(100));
  harness::WriteFile(work.File("b.txt"), harness::CrLfLines({"first of b", "second of b"}));
  harness::RunOptions options;
  options.directory = work.path;
  options.arguments = {"a.txt", "b.txt"};
  options.keys = {Extended(kPgDn), Extended(harness::kRight), Extended(harness::kAltR), Char('q')};
  auto result = harness::RunProgram(options);
  EXPECT_TRUE(result.scriptRanOut);  // b is being viewed
  ExpectStatus("B.TXT", 2, 1, 1);
  EXPECT_EQ(harness::RowTrimmed(2), "first of b");
  EXPECT_EQ(harness::RowTrimmed(3), "second of b");
  EXPECT_EQ(harness::RowTrimmed(4), "");
  // Entered anew, the viewer draws the title bar's end glyphs again.
  EXPECT_EQ(harness::Character(1, 1), 0xDD);
  EXPECT_EQ(harness::Character(1, 79), 0xDE);
}

TEST(CommandLoop, EscAndXEndTheProgramWithTheBannerEvenWithMoreFiles) {
  for (uint8_t key : {harness::kEsc, uint8_t{'X'}, uint8_t{'x'}}) {
    SCOPED_TRACE(int(key));
    Workspace work;
    harness::WriteFile(work.File("a.txt"), harness::NumberedLines(300));
    harness::RunOptions options;
    options.directory = work.path;
    options.arguments = {"a.txt", "a.txt"};
    options.keys = {Extended(kPgDn), Char(key)};
    auto result = harness::RunProgram(options);
    EXPECT_FALSE(result.scriptRanOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.finalRows, harness::BannerText() + "\n");
    EXPECT_EQ(segments::SegmentIndex.Head, -1);  // the index was freed
    EXPECT_EQ(shell::ArenaAllocated, 0u);
    EXPECT_EQ(shell::Screen.shapeStart, 6);  // the cursor is back
  }
}

TEST(CommandLoop, AltRDrawsEverythingAgainFromThePageWithoutTheEndGlyphs) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::NumberedLines(300));

  RunView(work, "a.txt", {});
  EXPECT_EQ(harness::Character(1, 1), 0xDD);
  EXPECT_EQ(harness::Attribute(1, 1), 127);
  EXPECT_EQ(harness::Character(1, 79), 0xDE);
  EXPECT_EQ(harness::Attribute(1, 79), 120);
  EXPECT_EQ(harness::Character(1, 80), ' ');
  EXPECT_EQ(harness::Row(1).substr(1, 46), " " + harness::BannerText() + "\xDB");
  EXPECT_EQ(shell::Screen.shapeStart & 0x20, 0x20);  // the cursor is hidden

  harness::KeyActions actions;
  // The file goes away: Alt-R must not read it again.
  actions.At(2, [&] {
    ::unlink(work.File("a.txt").c_str());
    Poison(5, 5);
    Poison(1, 40);
  });
  auto result = RunView(work, "a.txt", {Extended(kDown), Extended(harness::kAltR)});
  EXPECT_TRUE(result.scriptRanOut);
  const std::string title = "  " + harness::BannerText();
  EXPECT_EQ(harness::Row(1), title + std::string(79 - title.size(), '\xDB') + " ");
  for (int column = 1; column <= 79; ++column) {
    EXPECT_EQ(harness::Attribute(1, column), column <= static_cast<int>(title.size()) ? 112 : 7) << column;
  }
  EXPECT_EQ(TextRows(), NumberedRows(2, 300));
  ExpectStatus("A.TXT", 300, 2, 1);
  EXPECT_EQ(shell::Screen.shapeStart & 0x20, 0x20);
}

// A one-line move inside the segment: the file is gone before the key, so any
// read would end the run; the rows not drawn carry a mark through the scroll.
TEST(CommandLoop, OneLineMoveInsideASegmentReadsNothingAndDrawsOneRow) {
  struct Case {
    const char* name;
    std::vector<ScriptKey> keys;
    int poisonRow;   // marked before the last key
    int movedToRow;  // where the scroll takes the mark
    int drawnRow;
    int drawnLine;
    int32_t top;
  };
  const std::vector<Case> cases = {
      {"down", {Extended(kDown)}, 10, 9, 24, 24, 2},
      {"up", {Extended(kDown), Extended(kDown), Extended(harness::kUp)}, 10, 11, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    harness::WriteFile(work.File("a.txt"), harness::NumberedLines(300));
    harness::KeyActions actions;
    actions.At(static_cast<int>(c.keys.size()), [&] {
      ::unlink(work.File("a.txt").c_str());
      Poison(c.poisonRow, 7);
      Poison(1, 40);
    });
    auto result = RunView(work, "a.txt", c.keys);
    EXPECT_TRUE(result.scriptRanOut);
    EXPECT_EQ(result.exitCode, -1);  // no runtime error: the file was not opened
    EXPECT_TRUE(Poisoned(c.movedToRow, 7));
    EXPECT_TRUE(Poisoned(1, 40));
    EXPECT_EQ(harness::Row(c.drawnRow), Padded("Line " + std::to_string(c.drawnLine)));
    EXPECT_EQ(viewer::View.Position.TopLine, c.top);
    ExpectStatus("A.TXT", 300, c.top, 1);
  }

  // The control: with the file gone, a move that needs a page does fail.
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::NumberedLines(300));
  harness::KeyActions actions;
  actions.At(1, [&] { ::unlink(work.File("a.txt").c_str()); });
  auto result = RunView(work, "a.txt", {Extended(kDown), Extended(harness::kHome)});
  EXPECT_FALSE(result.scriptRanOut);
  EXPECT_EQ(result.exitCode, 2);
}

}  // namespace
