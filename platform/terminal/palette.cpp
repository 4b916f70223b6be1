// The mapping from DOS attributes to terminal colours and the SGR parameters
// that select them.
#include "platform/terminal/palette.h"

namespace shell {

TerminalLook LookOfAttribute(uint8_t attribute, int colours) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  TerminalLook look;
  look.blink = (attribute & 0x80) != 0;
  if (colours >= 256) {
    look.foreground = kVgaXtermIndex[static_cast<size_t>(foreground)];
    look.background = kVgaXtermIndex[static_cast<size_t>(background)];
  } else if (colours >= 16) {
    look.foreground = kDosAnsiColour[static_cast<size_t>(foreground)];
    look.background = kDosAnsiColour[static_cast<size_t>(background)];
  } else if (colours >= 8) {
    look.foreground = kDosAnsiColour[static_cast<size_t>(foreground & 7)];
    look.background = kDosAnsiColour[static_cast<size_t>(background)];
    look.bold = foreground >= 8;
  } else {
    look.bold = foreground >= 8;
    look.reverse = background != 0;
  }
  return look;
}

std::string SgrParameters(const TerminalLook& look) {
  std::string out = "0";
  auto colour = [&out](int number, int base, int brightBase) {
    out += ';';
    if (number >= 16) {
      out += std::to_string(base + 8) + ";5;" + std::to_string(number);
    } else if (number >= 8) {
      out += std::to_string(brightBase + number - 8);
    } else {
      out += std::to_string(base + number);
    }
  };
  if (look.foreground >= 0) colour(look.foreground, 30, 90);
  if (look.background >= 0) colour(look.background, 40, 100);
  if (look.bold) out += ";1";
  if (look.blink) out += ";5";
  if (look.reverse) out += ";7";
  return out;
}

}  // namespace shell
