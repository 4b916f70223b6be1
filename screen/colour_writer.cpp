// The ColourTable and the coloured writes: a colour code (byte 3 and a code
// character) sets the colours of what follows and takes no column.
#include "screen/colour_writer.h"

#include "platform/console.h"
#include "platform/machine_services.h"

namespace screen {

// Sends text to the console byte by byte, turning each colour code into a colour change looked up
// in ColourTable. InitColourTable has to run before the first write, since until then every code
// gives 15 on 0. The line and positioned writes build on WriteColoured and finish in 7 on 0, while
// WriteColoured alone leaves its last colours in force for whatever is written next.
std::array<ColourEntry, 256> ColourTable;

namespace {

// Foreground/background of the codes 0x00 to 0x5F, then 0xC0 to 0xDF, one
// row of the table per line (x0 to xF).
// clang-format off
constexpr uint8_t kLowCodes[96][2] = {
    {0, 0},  {0, 0},  {0, 0},  {0, 4},  {0, 4},  {0, 4},  {0, 4},  {0, 0},  {0, 0},  {0, 0},  {0, 0},  {0, 4},  {0, 0},  {0, 0},  {4, 6},  {0, 5},
    {4, 7},  {4, 2},  {4, 4},  {4, 1},  {0, 6},  {0, 3},  {0, 2},  {4, 5},  {4, 7},  {4, 6},  {0, 0},  {0, 7},  {4, 1},  {4, 4},  {4, 1},  {4, 6},
    {4, 3},  {0, 7},  {4, 7},  {0, 0},  {0, 0},  {0, 0},  {15, 4}, {0, 1},  {4, 7},  {4, 1},  {0, 0},  {0, 0},  {0, 0},  {8, 0},  {4, 7},  {4, 7},
    {7, 0},  {11, 0}, {14, 0}, {5, 0},  {15, 1}, {10, 0}, {12, 0}, {9, 0},  {6, 0},  {3, 0},  {7, 0},  {11, 0}, {14, 0}, {5, 0},  {15, 1}, {10, 0},
    {12, 0}, {2, 0},  {13, 0}, {15, 4}, {14, 4}, {11, 4}, {7, 4},  {9, 2},  {12, 6}, {9, 6},  {14, 1}, {11, 1}, {7, 1},  {15, 5}, {0, 3},  {0, 7},
    {4, 7},  {1, 7},  {15, 7}, {12, 7}, {9, 7},  {15, 0}, {0, 4},  {0, 1},  {0, 5},  {15, 2}, {15, 3}, {8, 0},  {12, 0}, {10, 0}, {14, 0}, {9, 0},
};
constexpr uint8_t kHighCodes[32][2] = {
    {15, 0}, {8, 0},  {12, 0}, {10, 0}, {14, 0}, {9, 0},  {13, 0}, {11, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 4}, {15, 2}, {15, 6}, {15, 1},
    {15, 5}, {15, 3}, {15, 7}, {15, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 0},
};
// clang-format on

inline uint8_t UpperCode(uint8_t code) {
  // A small letter shares its capital's colours: 'o' (0x6F) is looked up as 'O' (0x4F), which
  // gives 0 on 7.
  return code >= 'a' && code <= 'z' ? static_cast<uint8_t>(code - 32) : code;
}

}  // namespace

void InitColourTable() {
  ColourTable.fill(ColourEntry{15, 0});
  for (int code = 0; code < 0x60; ++code) {
    ColourTable[static_cast<size_t>(code)] = ColourEntry{kLowCodes[code][0], kLowCodes[code][1]};
  }
  ColourTable[0x60] = ColourEntry{13, 0};
  for (int code = 0xC0; code <= 0xDF; ++code) {
    ColourTable[static_cast<size_t>(code)] =
        ColourEntry{kHighCodes[code - 0xC0][0], kHighCodes[code - 0xC0][1]};
  }
  // FatalExit writes its message in these colours from now on.
  shell::FatalExitHandOff.writeColouredLine = [](const ShortText& message, const ShortText& name) {
    WriteColouredLine(message, name);
  };
}

void WriteColoured(const ShortText& text) {
  int i = 1;
  while (i <= text.length) {
    uint8_t byte = text.At(i);
    // The byte after a colour byte is taken as its code character whatever it is, even 0 or
    // another 3.
    if (byte == kColourCode && i < text.length) {
      // The index is a single byte, so the 256 entries cover it without a range check.
      const ColourEntry& entry = ColourTable[UpperCode(text.At(i + 1))];
      shell::SetTextColour(entry.Foreground);
      shell::SetTextBackground(entry.Background);
      i += 2;
    } else if (byte == kColourCode) {
      ++i;  // a code with no code character: nothing to show
    } else {
      shell::WriteChar(byte);
      ++i;
    }
  }
}

void WriteColouredLine(const ShortText& text) { WriteColouredLine(text, ShortText()); }

void WriteColouredLine(const ShortText& text, const ShortText& name) {
  WriteColoured(text);
  shell::WriteGlyphs(name);
  // The colours go back before the line end is written, so neither it nor the next write inherits
  // those of the text.
  shell::SetTextColour(7);
  shell::SetTextBackground(0);
  shell::WriteLineEnd();
}

void WriteColouredAt(int row, int column, const ShortText& text) {
  WriteColouredAt(row, column, text, ShortText());
}

void WriteColouredAt(int row, int column, const ShortText& text, const ShortText& name) {
  // Read before the move, because the caller's cursor position is put back at the end; the
  // caller's colours are not.
  int keptColumn = shell::CursorColumn();
  int keptRow = shell::CursorRow();
  shell::MoveCursor(row, column);
  WriteColoured(text);
  shell::WriteGlyphs(name);
  shell::SetTextColour(7);
  shell::SetTextBackground(0);
  shell::MoveCursor(keptRow, keptColumn);
}

uint8_t CodeAttribute(uint8_t code) {
  // As a write sets it, from whatever stands before (the code replaces both colours).
  const uint8_t kept = shell::TextAttribute();
  const ColourEntry& entry = ColourTable[UpperCode(code)];
  shell::SetTextColour(entry.Foreground);
  shell::SetTextBackground(entry.Background);
  // Read back from the console, so the packing of the two colours into one byte stays the
  // console's own.
  const uint8_t attribute = shell::TextAttribute();
  shell::SetTextAttribute(kept);
  return attribute;
}

// Counts the columns a text takes by subtracting two bytes for each code: byte 3, 'O', 'A', 'B'
// gives 4 - 2 = 2.
uint8_t VisibleLength(const ShortText& text) {
  int codes = 0;
  for (int i = 1; i <= text.length; ++i) {
    if (text.At(i) == kColourCode && (i == text.length || text.At(i + 1) != kColourCode)) ++codes;
  }
  return static_cast<uint8_t>(text.length - 2 * codes);
}

}  // namespace screen
