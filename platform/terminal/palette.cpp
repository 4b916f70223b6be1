// The mapping from DOS attributes to terminal colours and the SGR parameters
// that select them.
#include "platform/terminal/palette.h"

namespace shell {

// Bits 0-3 are the foreground, 4-6 the background and 7 blink, so 0x9E is colour 14 on colour 1,
// blinking: 227 on 19 with 256 colours, 11 on 4 with sixteen.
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
    // Dropping bit 3 keeps the number below 8; bold carries the lost brightness, so 14 becomes
    // ANSI 3 with bold.
    look.foreground = kDosAnsiColour[static_cast<size_t>(foreground & 7)];
    look.background = kDosAnsiColour[static_cast<size_t>(background)];
    look.bold = foreground >= 8;
  } else {
    // Both colours stay -1 here, which makes SgrParameters leave them out.
    look.bold = foreground >= 8;
    look.reverse = background != 0;
  }
  return look;
}

uint32_t XtermRgb(int index) {
  static constexpr uint32_t kSystem[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                           0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                           0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
  if (index < 16) return kSystem[index < 0 ? 0 : index];
  if (index >= 232) {
    // The ramp runs from 8 at index 232 to 238 at 255, without pure black or white.
    const uint32_t grey = static_cast<uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  auto level = [](int step) { return static_cast<uint32_t>(step == 0 ? 0 : 55 + 40 * step); };
  const int cube = index - 16;
  // The cube offset is read as three base-6 digits, red first: 130 gives 114, digits 3, 1, 0,
  // hence 0xAF5F00.
  return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
}

std::string SgrParameters(const TerminalLook& look) {
  // The leading reset clears bold, blink and reverse left by earlier text, since only attributes
  // that are on get added.
  std::string out = "0";
  auto colour = [&out](int number, int base, int brightBase) {
    out += ';';
    if (number >= 16) {
      out += std::to_string(base + 8) + ";5;" + std::to_string(number);
    } else if (number >= 8) {
      // Bright colours have their own range: foreground 11 gives 93.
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
