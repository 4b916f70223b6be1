// The final rows: what the program leaves on standard output when it ends,
// the screen's rows from the top down to the cursor's row, so the last screen
// stays readable below the user's earlier output.
#include <string>

#include "platform/console.h"
#include "platform/terminal/colour_count.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/palette.h"
#include "platform/terminal/terminal.h"

namespace shell {
namespace {

bool ShowsBlank(uint8_t character) { return character == ' ' || character == 0 || character == 255; }

// The last column of the row that shows something, 0 for a blank row.
int LastFilledColumn(int row) {
  for (int column = kScreenColumns; column >= 1; --column) {
    if (!ShowsBlank(CellAt(row, column).character)) return column;
  }
  return 0;
}

// The SGR sequence for a cell: light grey on black, the DOS default, is the
// terminal's own default so that it blends with the user's theme.
std::string SgrOf(uint8_t attribute, int colours) {
  if ((attribute & 0x7F) == 0x07) return (attribute & 0x80) != 0 ? "\x1b[0;5m" : "\x1b[0m";
  return "\x1b[" + SgrParameters(LookOfAttribute(attribute, colours)) + "m";
}

}  // namespace

std::string FinalRowsText(bool colour) {
  int lastRow = Screen.cursorRow;
  if (lastRow < 1) lastRow = 1;
  if (lastRow > kScreenRows) lastRow = kScreenRows;
  if (LastFilledColumn(lastRow) == 0) --lastRow;
  // `colour` says the rows go to a terminal; that terminal's locale decides
  // between glyphs and ASCII, a plain file or pipe always gets UTF-8.
  bool ascii = colour && !LocaleShowsUnicode();
  int colours = colour ? FinalRowsColourCount() : 0;
  if (colours < 0) colour = false;
  std::string out;
  for (int row = 1; row <= lastRow; ++row) {
    int end = LastFilledColumn(row);
    int shown = 0x07;  // every line starts in the default colours
    for (int column = 1; column <= end; ++column) {
      const Cell& cell = CellAt(row, column);
      if (colour && cell.attribute != shown) {
        out += SgrOf(cell.attribute, colours);
        shown = cell.attribute;
      }
      if (ascii) {
        out += Cp437Ascii(cell.character);
      } else {
        AppendUtf8(out, Cp437Glyph(cell.character));
      }
    }
    if (colour && shown != 0x07) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

}  // namespace shell
