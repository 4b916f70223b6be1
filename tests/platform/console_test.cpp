// The in-memory console: DOS writing rules, attributes, scrolling, the key
// script and Ctrl-Break.
#include "platform/console.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/dos.h"

namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::UseKeyScript();
    shell::ResetScreen();
    shell::KeyScript.clear();
  }
};

TEST_F(Console, StartsBlankInLightGreyWithTheCursorHome) {
  for (const shell::Cell& cell : shell::Screen.cells) EXPECT_EQ(cell, (shell::Cell{' ', 7}));
  EXPECT_EQ(shell::CursorRow(), 1);
  EXPECT_EQ(shell::CursorColumn(), 1);
  EXPECT_EQ(shell::Screen.shapeStart, 6);
  EXPECT_EQ(shell::Screen.shapeEnd, 7);
  EXPECT_EQ(shell::TextAttribute(), 7);
}

TEST_F(Console, ColumnEightyWrapsAndRowTwentyFiveScrolls) {
  shell::MoveCursor(25, 80);
  shell::SetTextAttribute(0x1E);
  shell::WriteChar('a');
  EXPECT_EQ(shell::CursorRow(), 25);
  EXPECT_EQ(shell::CursorColumn(), 1);
  EXPECT_EQ(shell::CellAt(24, 80).character, 'a');
  EXPECT_EQ(shell::CellAt(25, 1).attribute, 0x1E);  // the new row is blank in the current attribute
}

TEST_F(Console, ControlBytesNeverLandInACell) {
  shell::WriteText(std::string_view("ab\b\bcd\r\x07x\ny"));
  EXPECT_EQ(harness::RowTrimmed(1), "xd");
  EXPECT_EQ(harness::RowTrimmed(2), " y");
  EXPECT_TRUE(shell::Screen.bellPending);
  shell::MoveCursor(3, 1);
  shell::WriteChar(8);  // not past column 1
  EXPECT_EQ(shell::CursorColumn(), 1);
}

TEST_F(Console, TextColourAndBackgroundFollowTheDosRules) {
  shell::SetTextAttribute(0x70);
  shell::SetTextColour(4);
  EXPECT_EQ(shell::TextAttribute(), 0x74);
  shell::SetTextColour(20);  // above 15: colour mod 16 with blink
  EXPECT_EQ(shell::TextAttribute(), 0xF4);
  shell::SetTextBackground(9);  // mod 8
  EXPECT_EQ(shell::TextAttribute(), 0x94);
  shell::SetTextColour(2);  // 0-15 clears blink
  EXPECT_EQ(shell::TextAttribute(), 0x12);
}

TEST_F(Console, ClearScreenUsesTheCurrentAttributeAndMoveIgnoresOffScreen) {
  shell::SetTextAttribute(0x40);
  shell::WriteText(std::string_view("xyz"));
  shell::ClearScreen();
  EXPECT_EQ(shell::CellAt(13, 40), (shell::Cell{' ', 0x40}));
  EXPECT_EQ(shell::CursorColumn(), 1);
  shell::MoveCursor(26, 1);
  shell::MoveCursor(1, 81);
  shell::MoveCursor(0, 5);
  EXPECT_EQ(shell::CursorRow(), 1);
  EXPECT_EQ(shell::CursorColumn(), 1);
}

TEST_F(Console, ScriptKeysAreTypedOnlyWhenTheProgramBlocks) {
  shell::KeyScript = {harness::Char('a'), harness::Extended(72)};
  EXPECT_FALSE(shell::KeyWaiting());  // nothing typed before the program blocks
  shell::GiveTimeSlice();
  EXPECT_TRUE(shell::KeyWaiting());
  shell::DropTypedKeys();  // typed ahead, so lost
  EXPECT_FALSE(shell::KeyWaiting());
  EXPECT_EQ(shell::ReadKey(), 0);  // the read blocks: the extended key is typed
  EXPECT_EQ(shell::ReadKey(), 72);
  EXPECT_THROW(shell::ReadKey(), shell::KeyScriptExhausted);
}

TEST_F(Console, OnlyAFieldReadTakesPastedCharacters) {
  auto paste = [](std::string_view text) {
    for (char c : text) shell::TypedKeys.push_back({static_cast<uint8_t>(c), true});
  };
  paste("xq");
  EXPECT_FALSE(shell::KeyWaiting()) << "a paste is no key waiting";
  EXPECT_TRUE(shell::TypedKeys.empty()) << "and it is dropped";
  paste("ab");
  shell::TypedKeys.push_back({'c'});
  paste("de");
  EXPECT_EQ(shell::ReadKey(), 'c');
  EXPECT_EQ(shell::ReadFieldKey(), 'd');
  EXPECT_EQ(shell::ReadFieldKey(), 'e');
  paste("f");
  shell::KeyScript = {harness::Char('g')};
  EXPECT_EQ(shell::ReadKey(), 'g') << "the read waits for a typed key";
}

TEST_F(Console, DuringWorkKeyArrivesAtTheNthKeyWaitingTest) {
  shell::KeyScript = {harness::DuringWork(harness::Char(' '), 3)};
  EXPECT_FALSE(shell::KeyWaiting());
  EXPECT_FALSE(shell::KeyWaiting());
  EXPECT_TRUE(shell::KeyWaiting());
  EXPECT_EQ(shell::ReadKey(), ' ');
}

TEST_F(Console, BreakEndsAtTheNextWriteWithCaretC) {
  std::string rows;
  shell::DosTestSeams.finalRowsCapture = &rows;
  shell::RaiseBreak();
  EXPECT_TRUE(shell::KeyWaiting());  // a pending break answers the key-waiting test
  int code = 0;
  try {
    shell::WriteChar('z');
  } catch (const shell::ProgramEnded& end) {
    code = end.exitCode;
  }
  shell::DosTestSeams.finalRowsCapture = nullptr;
  EXPECT_EQ(code, 255);
  EXPECT_EQ(harness::RowTrimmed(1), "^C");
  EXPECT_EQ(rows, "^C\n");
}

// A glyph put at a cell keeps the cursor and the text attribute; with a
// break pending, the "^C" lands there in the glyph's attribute instead, as a
// coloured write there would have put it.
TEST_F(Console, GlyphAtACellKeepsTheCursorAndABreakEndsThere) {
  shell::MoveCursor(3, 7);
  shell::SetTextAttribute(0x1E);
  shell::WriteGlyphAt(25, 23, 0xB3, 0x74);
  EXPECT_EQ(harness::Character(25, 23), 0xB3);
  EXPECT_EQ(harness::Attribute(25, 23), 0x74);
  EXPECT_EQ(shell::CursorRow(), 3);
  EXPECT_EQ(shell::CursorColumn(), 7);
  EXPECT_EQ(shell::TextAttribute(), 0x1E);

  std::string rows;
  shell::DosTestSeams.finalRowsCapture = &rows;
  shell::RaiseBreak();
  int code = 0;
  try {
    shell::WriteGlyphAt(25, 30, '/', 0x74);
  } catch (const shell::ProgramEnded& end) {
    code = end.exitCode;
  }
  shell::DosTestSeams.finalRowsCapture = nullptr;
  EXPECT_EQ(code, 255);
  // Row 25's line end scrolled the screen up a row.
  EXPECT_EQ(shell::RowText(24).substr(22, 9), "\xB3      ^C");
  EXPECT_EQ(harness::Attribute(24, 30), 0x74);
  EXPECT_EQ(harness::Attribute(24, 31), 0x74);
}

}  // namespace
