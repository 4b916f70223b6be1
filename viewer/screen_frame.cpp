// The viewer's screen frame: the title bar, the status line with its mode
// cell, and the text rows built from the page with the colour carried in from
// the left of each row's visible part.
#include "viewer/screen_frame.h"

#include "index/page_loader.h"
#include "platform/console.h"
#include "platform/program_state.h"
#include "screen/colour_writer.h"
#include "screen/text_helpers.h"
#include "viewer/column_starts.h"
#include "viewer/screen_layout.h"
#include "viewer/viewer_state.h"

namespace viewer {

namespace {

constexpr uint8_t kFullBlock = 219;
constexpr uint8_t kLeftHalfBlock = 221;
constexpr uint8_t kRightHalfBlock = 222;
constexpr uint8_t kBrightEdge = 127;  // white on light grey
constexpr uint8_t kBarText = 112;     // black on light grey
constexpr uint8_t kDarkEdge = 120;    // dark grey on light grey
constexpr uint8_t kPlain = 7;         // light grey on black
constexpr int kBarWidth = 79;
constexpr int kRowWidth = 80;
constexpr int kVisibleColumns = 79;  // the 80th column is always a trailing blank
constexpr int kNameFieldBase = 56;   // less one column per digit of the line count

shell::ShortText Bar() {
  shell::ShortText bar("\0030");
  bar.Append(screen::RepeatChar(kBarWidth, kFullBlock));
  return bar;
}

// The banner's text after its colour code, in the title's colours.
shell::ShortText Title() {
  shell::ShortText banner = shell::Banner();
  shell::ShortText title("\003O  ");
  if (banner.length > 2) title.Append(banner.bytes.data() + 2, banner.length - 2);
  return title;
}

void WriteGlyph(uint8_t attribute, uint8_t glyph) {
  shell::SetTextAttribute(attribute);
  shell::WriteChar(glyph);
}

// Glyphs only: the name among the fields is shown, never obeyed.
void WriteField(uint8_t attribute, const shell::ShortText& text) {
  shell::SetTextAttribute(attribute);
  shell::WriteGlyphs(text);
}

// An end of one field and the start of the next.
void WriteSeparator() {
  WriteGlyph(kDarkEdge, kRightHalfBlock);
  WriteGlyph(kBrightEdge, kLeftHalfBlock);
}

}  // namespace

void DrawTitleBar(bool withEnds) {
  screen::WriteColouredAt(kTitleRow, 1, Bar());
  screen::WriteColouredAt(kTitleRow, 1, Title());
  screen::WriteColouredAt(kStatusRow, 1, Bar());
  if (!withEnds) return;
  shell::MoveCursor(kTitleRow, 1);
  WriteGlyph(kBrightEdge, kLeftHalfBlock);
  shell::MoveCursor(kTitleRow, kBarWidth);
  WriteGlyph(kDarkEdge, kRightHalfBlock);
}

void DrawStatusLine() {
  const shell::ShortText count = screen::IntToText(View.LineCount);
  const shell::ShortText top = screen::IntToText(View.Position.TopLine);
  const shell::ShortText column = screen::IntToText(View.ColumnOffset);
  const int nameWidth = kNameFieldBase - count.length;

  // Only the display of the name is cut or padded; the name itself is whole.
  shell::ShortText name = screen::UpperText(shell::ShownFileName());
  if (name.length > nameWidth) name.length = static_cast<uint8_t>(nameWidth);
  name.Append(screen::RepeatChar(static_cast<uint8_t>(nameWidth - name.length), ' '));

  int blanks = 3 + count.length - top.length - column.length;
  shell::ShortText position = screen::RepeatChar(static_cast<uint8_t>(blanks > 0 ? blanks : 0), ' ');
  position.Append(top);
  position.Append(",");
  position.Append(column);

  shell::MoveCursor(kStatusRow, 1);
  WriteGlyph(kBrightEdge, kLeftHalfBlock);
  WriteField(kBarText, name);
  WriteSeparator();
  WriteField(kBarText, position);
  WriteSeparator();
  WriteField(kBarText, shell::ShortText("Disp"));
  WriteSeparator();
  WriteField(kBarText, shell::ShortText("F1=Help"));
  WriteGlyph(kDarkEdge, kRightHalfBlock);
  shell::SetTextAttribute(kPlain);
}

shell::ShortText CarriedColourCode(const shell::ShortText& row, int position) {
  int at = position < row.length ? position : row.length;
  for (; at >= 1; --at) {
    if (row.At(at) == screen::kColourCode && at < row.length) {
      shell::ShortText code;
      code.Append(screen::kColourCode);
      code.Append(row.At(at + 1));
      return code;
    }
  }
  return shell::ShortText("\0030");
}

shell::ShortText BuildTextRow(int pageRow) {
  const shell::ShortText& row = segments::PageBuffer[static_cast<size_t>(pageRow)];
  const int start = View.ColumnStarts[static_cast<size_t>(pageRow)];
  shell::ShortText text = CarriedColourCode(row, start);
  const int span = VisibleSpan(row, start, kVisibleColumns);
  if (start <= row.length && span > 0) text.Append(row.bytes.data() + (start - 1), span);
  // Reduced to a byte as the fill count always is, so a trailing lone code
  // byte takes the first blank as its code character.
  text.Append(screen::RepeatChar(static_cast<uint8_t>(kRowWidth - screen::VisibleLength(text)), ' '));
  return text;
}

void DrawTextRow(int pageRow, int screenRow) { screen::WriteColouredAt(screenRow, 1, BuildTextRow(pageRow)); }

void DrawTextArea() {
  DrawStatusLine();
  shell::MoveCursor(2, 1);
  // No positioning between rows: each fills 80 columns and the cursor wraps.
  const int first = View.Position.LineInSegment;
  for (int pageRow = first; pageRow < first + kTextRows; ++pageRow)
    screen::WriteColoured(BuildTextRow(pageRow));
}

}  // namespace viewer
