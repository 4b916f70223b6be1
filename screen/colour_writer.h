// Colour codes (the byte 3 and a code character) and the ColourTable, and the
// coloured writes through which every text reaches the console.
#pragma once

#include <array>
#include <cstdint>

#include "platform/short_text.h"

namespace screen {

using shell::ShortText;

constexpr uint8_t kColourCode = 3;

struct ColourEntry {
  uint8_t Foreground = 15;
  uint8_t Background = 0;
};
extern std::array<ColourEntry, 256> ColourTable;

void InitColourTable();
void WriteColoured(const ShortText& text);
void WriteColouredLine(const ShortText& text);
void WriteColouredAt(int row, int column, const ShortText& text);
// The same with `name` after `text`, shown byte for byte as glyphs in the
// colours `text` left: no byte of a name is a control or a colour code.
void WriteColouredLine(const ShortText& text, const ShortText& name);
void WriteColouredAt(int row, int column, const ShortText& text, const ShortText& name);
uint8_t VisibleLength(const ShortText& text);
// The attribute in which a colour code shows what follows it.
uint8_t CodeAttribute(uint8_t code);

}  // namespace screen
