// The text helpers' rules, with the byte-level cases that tell them apart.
#include "screen/text_helpers.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using shell::ShortText;
using namespace std::string_literals;

// The helpers return a ShortText, compared through ToString so that a wrong length shows as well
// as a wrong byte. The cases sit at the edges: empty text, the full 255 bytes, and bytes next to
// the ones a helper acts on. Here ` and { border a to z and must stay, as must 0x84 and 0xE0,
// while the z after them becomes Z.
TEST(TextHelpers, UpperTextFoldsOnlyAsciiLetters) {
  EXPECT_EQ(screen::UpperText(ShortText("")).ToString(), "");
  EXPECT_EQ(screen::UpperText(ShortText("abc xyz{`")).ToString(), "ABC XYZ{`");
  EXPECT_EQ(screen::UpperText(ShortText("\x84\xE0z")).ToString(), "\x84\xE0Z");
}

TEST(TextHelpers, LeftTextAndRepeatChar) {
  EXPECT_EQ(screen::LeftText(ShortText("abc"), 0).ToString(), "");
  EXPECT_EQ(screen::LeftText(ShortText("abc"), 2).ToString(), "ab");
  // A count past the end yields the whole text, with no padding up to 5.
  EXPECT_EQ(screen::LeftText(ShortText("abc"), 5).ToString(), "abc");
  EXPECT_EQ(screen::RepeatChar(0, ' ').ToString(), "");
  EXPECT_EQ(screen::RepeatChar(35, ' ').ToString(), std::string(35, ' '));
  EXPECT_EQ(screen::RepeatChar(255, ' ').ToString(), std::string(255, ' '));
  // 80 - 255 reduced to a byte is 81.
  EXPECT_EQ(screen::RepeatChar(static_cast<uint8_t>(80 - 255), '.').length, 81);
}

TEST(TextHelpers, TrimRightRemovesOnlyTrailingBlanks) {
  // Only the space counts as a blank: a tab, a byte 0 or 0xFF ends the trimming. The s suffix
  // keeps the byte 0, where a plain literal would end at it.
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"ab  ", "ab"},
                                                       {"  ab", "  ab"},
                                                       {std::string(32, ' '), ""},
                                                       {std::string(255, ' '), ""},
                                                       {"ab\t", "ab\t"},
                                                       {"ab\0"s, "ab\0"s},
                                                       {"ab\xFF", "ab\xFF"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(screen::TrimRight(ShortText(in)).ToString(), out);
}

TEST(TextHelpers, IntToTextOverTheWholeRange) {
  EXPECT_EQ(screen::IntToText(0).ToString(), "0");
  EXPECT_EQ(screen::IntToText(128).ToString(), "128");
  EXPECT_EQ(screen::IntToText(-5).ToString(), "-5");
  EXPECT_EQ(screen::IntToText(INT32_MAX).ToString(), "2147483647");
  // The magnitude 2147483648 does not fit in an int32_t, so negating the value before taking its
  // digits would overflow.
  EXPECT_EQ(screen::IntToText(INT32_MIN).ToString(), "-2147483648");
}

// A code byte takes the next byte with it even if that is another 3: in 3 3 3 A the first two pair
// up, then 3 with A, and nothing is left.
TEST(TextHelpers, StripCodesPairsFromTheLeft) {
  const std::pair<std::string, std::string> cases[] = {
      {"\003Aabc", "abc"},   {"a\003\003b", "ab"},
      {"\003\003\003A", ""}, {"\003\0x"s, "\003\0x"s},  // a code byte followed by 0 stays, and so does the 0
      {"ab\003", "ab"},  // a final code byte is dropped, as the writer shows nothing for it
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(screen::StripCodes(ShortText(in)).ToString(), out);
  }
  std::string full(255, 'q');
  EXPECT_EQ(screen::StripCodes(ShortText(full)).ToString(), full);
}

TEST(ShortTextType, KeepsTheFirst255Bytes) {
  ShortText text(std::string(300, 'a'));
  EXPECT_EQ(text.length, 255);
  text.Append('b');
  EXPECT_EQ(text.length, 255);
  // At counts from 1, so At(255) is the last byte and At(201) the first y after 200 x.
  EXPECT_EQ(text.At(255), 'a');
  ShortText joined = ShortText(std::string(200, 'x')) + ShortText(std::string(100, 'y'));
  EXPECT_EQ(joined.length, 255);
  EXPECT_EQ(joined.At(201), 'y');
}

}  // namespace
