// The final rows the program leaves on standard output: rows 1 to the cursor's
// row (that one only if it holds text), trailing blanks cut, as UTF-8 glyphs,
// or in colour with light grey on black in the terminal's own colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/key_script.h"
#include "platform/terminal/colour_count.h"
#include "platform/terminal/terminal.h"

namespace {

class FinalRows : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::UseKeyScript();
    shell::ResetScreen();
    savedColours = shell::TerminalColourCount;
    const char* locale = std::getenv("LC_ALL");
    savedLocale = locale != nullptr ? locale : "";
    hadLocale = locale != nullptr;
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  void TearDown() override {
    shell::TerminalColourCount = savedColours;
    if (hadLocale) {
      setenv("LC_ALL", savedLocale.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
  static void Write(const std::string& text) { shell::WriteText(text); }

  int savedColours = 0;
  std::string savedLocale;
  bool hadLocale = false;
};

TEST_F(FinalRows, RowsDownToTheCursorWithTrailingBlanksCut) {
  shell::WriteLineEnd();
  Write("Skimlore banner   ");
  shell::WriteLineEnd();
  shell::WriteLineEnd();
  Write("At least one filename must be specified!");
  shell::WriteLineEnd();  // the cursor's row is empty: it is left out
  EXPECT_EQ(shell::FinalRowsText(false), "\nSkimlore banner\n\nAt least one filename must be specified!\n");
}

TEST_F(FinalRows, TheCursorsRowCountsWhenItHoldsText) {
  Write("one");
  shell::WriteLineEnd();
  Write("two");
  EXPECT_EQ(shell::FinalRowsText(false), "one\ntwo\n");
  shell::MoveCursor(1, 1);
  EXPECT_EQ(shell::FinalRowsText(false), "one\n");
  shell::ResetScreen();
  EXPECT_EQ(shell::FinalRowsText(false), "");  // a blank screen leaves nothing
  shell::MoveCursor(25, 1);
  shell::CellAt(25, 40).character = 'x';
  std::string all = shell::FinalRowsText(false);
  EXPECT_EQ(all, std::string(24, '\n') + std::string(39, ' ') + "x\n");
}

TEST_F(FinalRows, GlyphsAsUtf8AndTheBlankBytesAsBlanks) {
  for (uint8_t byte : {uint8_t{1}, uint8_t{179}, uint8_t{0}, uint8_t{219}, uint8_t{255}, uint8_t{27}}) {
    shell::CellAt(1, shell::CursorColumn()).character = byte;
    shell::MoveCursor(1, shell::CursorColumn() + 1);
  }
  shell::CellAt(1, 10).character = 0;  // trailing bytes that show blank are cut too
  shell::CellAt(1, 11).character = 255;
  EXPECT_EQ(shell::FinalRowsText(false), "☺│ █ ←\n");
}

TEST_F(FinalRows, ColourKeepsTheTerminalsDefaultForLightGreyOnBlack) {
  shell::TerminalColourCount = 256;
  Write("plain ");
  shell::SetTextAttribute(0x1E);
  Write("status");
  shell::SetTextAttribute(0x07);
  Write(" back");
  shell::WriteLineEnd();
  shell::SetTextAttribute(0x4F);
  Write("red");
  shell::SetTextAttribute(0x87);
  Write("!");
  shell::SetTextAttribute(0x07);
  shell::WriteLineEnd();
  EXPECT_EQ(shell::FinalRowsText(true),
            "plain \x1b[0;38;5;227;48;5;19mstatus\x1b[0m back\n"
            "\x1b[0;38;5;231;48;5;124mred\x1b[0;5m!\x1b[0m\n");
  shell::TerminalColourCount = 16;
  EXPECT_EQ(shell::FinalRowsText(true),
            "plain \x1b[0;93;44mstatus\x1b[0m back\n"
            "\x1b[0;97;41mred\x1b[0;5m!\x1b[0m\n");
  // Without colour the same screen is plain text.
  EXPECT_EQ(shell::FinalRowsText(false), "plain status back\nred!\n");
}

TEST_F(FinalRows, AColourTerminalWithoutUnicodeGetsAsciiStandIns) {
  shell::TerminalColourCount = 16;
  for (uint8_t byte : {uint8_t{201}, uint8_t{205}, uint8_t{187}, uint8_t{1}}) shell::WriteChar(byte);
  shell::WriteLineEnd();
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(shell::FinalRowsText(true), "+-+?\n");
  EXPECT_EQ(shell::FinalRowsText(false), "╔═╗☺\n");  // a pipe or file always gets UTF-8
}

TEST_F(FinalRows, ADumbTerminalGetsNoEscapeSequences) {
  shell::TerminalColourCount = 0;  // never taken over: TERM decides
  const char* term = std::getenv("TERM");
  std::string savedTerm = term != nullptr ? term : "";
  shell::SetTextAttribute(0x1E);
  Write("status");
  shell::WriteLineEnd();
  setenv("TERM", "dumb", 1);
  EXPECT_EQ(shell::FinalRowsText(true), "status\n");
  setenv("TERM", "xterm-256color", 1);
  EXPECT_EQ(shell::FinalRowsText(true), "\x1b[0;38;5;227;48;5;19mstatus\x1b[0m\n");
  if (term != nullptr) {
    setenv("TERM", savedTerm.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

}  // namespace
