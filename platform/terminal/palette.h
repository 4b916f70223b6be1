// How a DOS text attribute looks on a terminal with a given number of
// colours: the exact VGA palette on 256 colours, the ANSI sixteen, or eight
// with bold for the bright foregrounds. Used by the presenter and the final
// rows alike.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace shell {

// DOS colour c as an xterm-256 index: the VGA palette.
constexpr std::array<int, 16> kVgaXtermIndex = {16,  19, 34, 37, 124, 127, 130, 248,
                                                240, 63, 83, 87, 203, 207, 227, 231};
// DOS colour c as an ANSI colour number (DOS counts blue as 1, ANSI red).
constexpr std::array<int, 16> kDosAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The colour an xterm-256 index stands for, as 0xRRGGBB: the sixteen system
// colours, the 6 x 6 x 6 cube and the grey ramp, as xterm defines them.
uint32_t XtermRgb(int index);

struct TerminalLook {
  int foreground = -1;  // terminal colour number; -1 when the terminal has no colours
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;  // a terminal without colours marks coloured backgrounds so
};

// `colours` is what the terminal offers: 256 or more, 16 or more, 8 or more,
// or fewer (no colours at all).
TerminalLook LookOfAttribute(uint8_t attribute, int colours);

// The SGR parameters (without ESC [ and m) that select `look`, after a reset.
std::string SgrParameters(const TerminalLook& look);

}  // namespace shell
