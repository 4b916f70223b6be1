// Code page 437 on the terminal: every byte a printable glyph (so a file can
// never send a control), the ASCII stand-ins, and typed characters back to
// their bytes.
#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string Utf8(char32_t c) {
  std::string out;
  shell::AppendUtf8(out, c);
  return out;
}

TEST(Cp437, TheGlyphsOfTheControlBytesAndTheLineCharacters) {
  const std::pair<uint8_t, const char*> glyphs[] = {
      {1, "☺"},   {3, "♥"},   {7, "•"},   {8, "◘"},   {10, "◙"},  {13, "♪"},  {24, "↑"},
      {27, "←"},  {127, "⌂"}, {128, "Ç"}, {179, "│"}, {196, "─"}, {201, "╔"}, {219, "█"},
      {221, "▌"}, {222, "▐"}, {224, "α"}, {254, "■"}, {65, "A"},  {126, "~"},
  };
  for (const auto& [byte, glyph] : glyphs) EXPECT_EQ(Utf8(shell::Cp437Glyph(byte)), glyph) << int(byte);
  EXPECT_EQ(shell::Cp437Glyph(0), U' ');
  EXPECT_EQ(shell::Cp437Glyph(32), U' ');
  EXPECT_EQ(shell::Cp437Glyph(255), U' ');
}

TEST(Cp437, NoByteReachesTheTerminalAsAControlAndEachGlyphIsItsOwn) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    char32_t glyph = shell::Cp437Glyph(static_cast<uint8_t>(byte));
    EXPECT_GE(glyph, U' ') << byte;
    EXPECT_NE(glyph, U'\x7f') << byte;
    EXPECT_FALSE(glyph >= 0x80 && glyph < 0xA0) << byte;  // C1 controls
    if (byte != 0 && byte != 32 && byte != 255) {
      EXPECT_TRUE(seen.insert(glyph).second) << byte;
    }
  }
}

TEST(Cp437, AsciiStandsInWhereTheLocaleCannotShowUnicode) {
  EXPECT_EQ(shell::Cp437Ascii(179), '|');
  EXPECT_EQ(shell::Cp437Ascii(186), '|');
  EXPECT_EQ(shell::Cp437Ascii(196), '-');
  EXPECT_EQ(shell::Cp437Ascii(205), '-');
  for (uint8_t corner :
       std::initializer_list<uint8_t>{191, 192, 197, 201, 187, 200, 188, 206, 218, 217, 195, 180}) {
    EXPECT_EQ(shell::Cp437Ascii(corner), '+') << int(corner);
  }
  for (uint8_t block : std::initializer_list<uint8_t>{176, 177, 178, 219, 220, 221, 222, 223})
    EXPECT_EQ(shell::Cp437Ascii(block), '#');
  for (int byte = 33; byte <= 126; ++byte) EXPECT_EQ(shell::Cp437Ascii(static_cast<uint8_t>(byte)), byte);
  EXPECT_EQ(shell::Cp437Ascii(1), '?');
  EXPECT_EQ(shell::Cp437Ascii(130), '?');
  EXPECT_EQ(shell::Cp437Ascii(0), ' ');
  for (int byte = 0; byte < 256; ++byte) {
    char c = shell::Cp437Ascii(static_cast<uint8_t>(byte));
    EXPECT_TRUE(c >= ' ' && c <= '~') << byte;
  }
}

TEST(Cp437, TypedCharactersMapBackToTheirBytes) {
  for (int byte = 128; byte < 255; ++byte) {
    EXPECT_EQ(shell::Cp437ByteOf(shell::Cp437Glyph(static_cast<uint8_t>(byte))), byte) << byte;
  }
  EXPECT_EQ(shell::Cp437ByteOf(U'a'), 'a');
  EXPECT_EQ(shell::Cp437ByteOf(U'\u00a0'), 255);
  EXPECT_EQ(shell::Cp437ByteOf(U'\u263a'), -1);  // ☺ is byte 1, a control key: not typed
  EXPECT_EQ(shell::Cp437ByteOf(U'\u20ac'), -1);  // €
  EXPECT_EQ(shell::Cp437ByteOf(U'\t'), -1);
}

TEST(Cp437, Utf8Encoding) {
  EXPECT_EQ(Utf8(U'A'), "A");
  EXPECT_EQ(Utf8(U'\u00e9'), "\xc3\xa9");
  EXPECT_EQ(Utf8(U'\u2502'), "\xe2\x94\x82");
  EXPECT_EQ(Utf8(U'\U0001F600'), "\xf0\x9f\x98\x80");
}

}  // namespace

// acsc is pairs: the VT100 letter first, the terminal's character for it
// second; only the first of each pair says what the terminal draws.
TEST(Cp437, TheAlternateCharacterSetIsUsedOnlyWhereTheTerminalNamesTheLetter) {
  struct Case {
    const char* acsc;
    char form;
    bool offered;
  };
  const Case cases[] = {
      {"``aaffggjjkkllmmnnooqqssttuuvvwwxx", 'q', true},
      {"``aaffggjjkkllmmnnooqqssttuuvvwwxx", '0', false},  // no block, as in xterm
      {"+\x10,\x11-\x18.\x19"
       "0\xdb",
       '0', true},           // the Linux console's block
      {"lqkx", 'q', false},  // q and x are what l and k are drawn with
      {"lqkx", 'k', true},
      {"", 'q', false},
      {"q", 'q', false},  // half a pair
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::AcsOffers(c.acsc, c.form), c.offered) << c.acsc << " " << c.form;
  }
  // Only single lines, the shades and the full block have a form.
  EXPECT_EQ(shell::Cp437AcsForm(196), 'q');
  EXPECT_EQ(shell::Cp437AcsForm(218), 'l');
  EXPECT_EQ(shell::Cp437AcsForm(176), 'a');
  EXPECT_EQ(shell::Cp437AcsForm(219), '0');
  for (int none : {205, 186, 201, 220, 221, 254, 113, 24}) {
    EXPECT_EQ(shell::Cp437AcsForm(static_cast<uint8_t>(none)), 0) << none;
  }
}
