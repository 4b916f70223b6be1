// DOS attributes on terminals of 256, 16 and 8 colours and on one without.
#include "platform/terminal/palette.h"

#include <gtest/gtest.h>

namespace {

using shell::LookOfAttribute;

TEST(TerminalPalette, TheVgaPaletteOn256Colours) {
  // Indexed by DOS colour, where bit 0 is blue and bit 2 red. The values from 16 to 231 are cells
  // of the xterm colour cube, 16 + 36r + 6g + b: brown (6) is 130 = 16 + 36*3 + 6*1 + 0. The two
  // greys, 248 and 240, come from the ramp above it.
  const int vga[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int colour = 0; colour < 16; ++colour) {
    shell::TerminalLook look = LookOfAttribute(static_cast<uint8_t>(colour), 256);
    EXPECT_EQ(look.foreground, vga[colour]) << colour;
    EXPECT_FALSE(look.bold);
  }
  // Backgrounds stop at 7 because bit 7 of the attribute is blink, not a brighter background.
  for (int colour = 0; colour < 8; ++colour) {
    EXPECT_EQ(LookOfAttribute(static_cast<uint8_t>(colour << 4), 256).background, vga[colour]) << colour;
  }
  shell::TerminalLook status = LookOfAttribute(0x1E, 256);  // yellow on blue
  EXPECT_EQ(status.foreground, 227);
  EXPECT_EQ(status.background, 19);
  EXPECT_EQ(LookOfAttribute(0x1E, 88).foreground, 11);  // fewer than 256: the sixteen
}

TEST(TerminalPalette, SixteenColoursSwapRedAndBlue) {
  // Bits 0 and 2 trade places and bit 3 stays: yellow 14 (1110) becomes 11 (1011).
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(LookOfAttribute(static_cast<uint8_t>(colour), 16).foreground, ansi[colour]) << colour;
  }
  shell::TerminalLook look = LookOfAttribute(0x4E, 16);  // yellow on red
  EXPECT_EQ(look.foreground, 11);
  EXPECT_EQ(look.background, 1);
  EXPECT_FALSE(look.bold);
}

TEST(TerminalPalette, EightColoursShowBrightForegroundsBold) {
  // Yellow is 11 among sixteen; with eight, the bright bit moves into bold, leaving 3.
  shell::TerminalLook look = LookOfAttribute(0x4E, 8);
  EXPECT_EQ(look.foreground, 3);
  EXPECT_EQ(look.background, 1);
  EXPECT_TRUE(look.bold);
  look = LookOfAttribute(0x17, 8);
  EXPECT_EQ(look.foreground, 7);
  EXPECT_EQ(look.background, 4);
  EXPECT_FALSE(look.bold);
  for (int attribute = 0; attribute < 128; ++attribute) {
    shell::TerminalLook any = LookOfAttribute(static_cast<uint8_t>(attribute), 8);
    EXPECT_LT(any.foreground, 8);
    EXPECT_LT(any.background, 8);
  }
}

TEST(TerminalPalette, BlinkAndTheTerminalWithoutColours) {
  EXPECT_TRUE(LookOfAttribute(0x87, 256).blink);
  EXPECT_FALSE(LookOfAttribute(0x07, 256).blink);
  // Without colours, -1 stands for no colour, and black on light grey survives as reverse video.
  shell::TerminalLook mono = LookOfAttribute(0x70, 2);
  EXPECT_EQ(mono.foreground, -1);
  EXPECT_TRUE(mono.reverse);
  EXPECT_FALSE(LookOfAttribute(0x07, 2).reverse);
  EXPECT_TRUE(LookOfAttribute(0x0F, 2).bold);
}

TEST(TerminalPalette, SgrParameters) {
  // The leading 0 clears whatever attributes were set before.
  EXPECT_EQ(shell::SgrParameters(LookOfAttribute(0x1E, 256)), "0;38;5;227;48;5;19");
  EXPECT_EQ(shell::SgrParameters(LookOfAttribute(0x1F, 16)), "0;97;44");
  EXPECT_EQ(shell::SgrParameters(LookOfAttribute(0x4E, 8)), "0;33;41;1");
  // 0x9C splits into blink (5), background 1 turned to 4 (44) and foreground 12 turned to 9 (90 +
  // 1 = 91).
  EXPECT_EQ(shell::SgrParameters(LookOfAttribute(0x9C, 16)), "0;91;44;5");
  EXPECT_EQ(shell::SgrParameters(LookOfAttribute(0x70, 0)), "0;7");
}

}  // namespace
