// A file name is shown, never obeyed: every byte of it, LF, CR, BS, BEL, Esc
// and the colour-code byte among them, lands in its own cell as its glyph
// wherever the name is drawn (the status line, the name field after a search,
// the messages that name a path), in the colours of the field around it.
#include <gtest/gtest.h>

#include "harness.h"
#include "platform/console.h"
#include "viewer_fixture.h"

namespace {

using namespace viewertest;

// Every control the console acts on, an Esc, and a colour code that would
// turn what follows white on red.
const std::string kHostileName = std::string("a\nb\rc\bd\ae\x1b") + "[2Jf\x03" + "6gh.txt";

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Cells(int row, int first, size_t count) {
  return harness::Row(row).substr(static_cast<size_t>(first - 1), count);
}

std::vector<uint8_t> Attributes(int row, int first, size_t count) {
  std::vector<uint8_t> attributes;
  for (size_t i = 0; i < count; ++i)
    attributes.push_back(harness::Attribute(row, first + static_cast<int>(i)));
  return attributes;
}

void ExpectTitleBarIntact() {
  EXPECT_NE(harness::Row(1).find("Skimlore v4.20"), std::string::npos) << "the title bar stays on row 1";
}

TEST(NameGlyphs, TheStatusLineShowsEveryByteOfTheName) {
  Workspace work;
  harness::WriteFile(work.File(kHostileName), harness::NumberedLines(40));
  auto result = RunView(work, kHostileName, {Extended(harness::kDown)});  // the status line drawn twice
  ASSERT_TRUE(result.scriptRanOut);
  StatusLine shown = ShownStatus();
  StatusLine expected = ExpectedStatus(UpperAscii(kHostileName), 40, 2, 1);
  EXPECT_EQ(shown.text, expected.text);
  EXPECT_EQ(shown.attributes, expected.attributes);
  ExpectTitleBarIntact();
  EXPECT_EQ(harness::RowTrimmed(2), "Line 2");
  EXPECT_EQ(harness::RowTrimmed(24), "Line 24") << "no status line left in the text area";
  EXPECT_FALSE(shell::Screen.bellPending) << "the BEL in the name rings nothing";
}

TEST(NameGlyphs, TheNameFieldAfterASearchShowsEveryByteInItsColours) {
  Workspace work;
  harness::WriteFile(work.File(kHostileName), harness::NumberedLines(40));
  // A search emptied in its prompt gives the name field back.
  auto result = RunView(work, kHostileName, {Char('s'), Char(harness::kCtrlX), Char(harness::kEnter)});
  ASSERT_TRUE(result.scriptRanOut);
  const std::string upper = UpperAscii(kHostileName);
  EXPECT_EQ(Cells(25, 2, 45), Padded(upper, 45));
  EXPECT_EQ(Attributes(25, 2, 45), std::vector<uint8_t>(45, 0x70)) << "no colour code taken from the name";
  ExpectTitleBarIntact();
  EXPECT_FALSE(shell::Screen.bellPending);
}

TEST(NameGlyphs, MessagesThatNameAPathShowEveryByte) {
  struct Case {
    std::string argument;
    std::string lead;
    int exitCode;
  };
  const Case cases[] = {
      {kHostileName, "File not found! - ", shell::kErrorFileNotFound},
      {"no\ndir\x03"
       "4/" +
           kHostileName,
       "Path not found! - ", shell::kErrorPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lead);
    Workspace work;
    harness::RunOptions options;
    options.directory = work.path;
    options.arguments = {c.argument};
    auto result = harness::RunProgram(options);
    EXPECT_EQ(result.exitCode, c.exitCode);
    // Standard error names it too, its control bytes quoted.
    ASSERT_FALSE(result.errorText.empty());
    for (size_t i = 0; i + 1 < result.errorText.size(); ++i) {
      EXPECT_GE(static_cast<uint8_t>(result.errorText[i]), 0x20) << result.errorText;
    }
    const std::string message = c.lead + UpperAscii(work.path + "/" + c.argument);
    ASSERT_LE(message.size(), 80u);
    EXPECT_EQ(harness::Row(3), Padded(message));
    EXPECT_EQ(Attributes(3, 1, message.size()), std::vector<uint8_t>(message.size(), 7));
    EXPECT_EQ(harness::RowTrimmed(4), "") << "the LF in the name moved nothing";
    EXPECT_FALSE(shell::Screen.bellPending);
  }
}

}  // namespace
