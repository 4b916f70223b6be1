// Arbitrary rows through everything that walks a row's bytes with colour codes
// in mind: the writer, VisibleLength, StripCodes, the column starts, the span
// of a drawn row and the colour carried into it.
#include "fuzz_support.h"
#include "index/page_loader.h"
#include "screen/text_helpers.h"
#include "viewer/column_starts.h"
#include "viewer/screen_frame.h"
#include "viewer/viewer_state.h"

namespace {

// The start of visible column `offset`, walked plainly: each column passes the
// codes that stand before its character, then the character.
int PlainStart(const shell::ShortText& text, int offset) {
  int position = 1;
  for (int column = 1; column < offset; ++column) {
    while (position >= 1 && position <= text.length && text.At(position) == 3) position += 2;
    ++position;
  }
  return position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::FreshConsole();
  const int offset = 1 + data[0] % 175;
  const shell::ShortText row = fuzz::TextFrom(data + 1, size - 1);

  shell::MoveCursor(3, 1);
  screen::WriteColoured(row);
  FUZZ_CHECK(shell::CursorRow() >= 1 && shell::CursorRow() <= 25);
  FUZZ_CHECK(shell::CursorColumn() >= 1 && shell::CursorColumn() <= 80);

  const shell::ShortText stripped = screen::StripCodes(row);
  FUZZ_CHECK(stripped.length <= row.length);
  for (int i = 1; i < stripped.length; ++i) FUZZ_CHECK(stripped.At(i) != 3 || stripped.At(i + 1) == 0);

  for (int i = 1; i <= segments::kPageRows; ++i) segments::PageBuffer[static_cast<size_t>(i)] = row;
  viewer::View.ColumnOffset = static_cast<uint8_t>(offset);
  viewer::DeriveColumnStarts();
  const int start = viewer::View.ColumnStarts[1];
  FUZZ_CHECK(start == PlainStart(row, offset));
  FUZZ_CHECK(viewer::View.ColumnStarts[150] == start);

  const int span = viewer::VisibleSpan(row, start, 79);
  if (start > row.length) {
    FUZZ_CHECK(span == 0);  // past the end the row shows no text
  } else {
    FUZZ_CHECK(span >= 0 && start + span <= row.length + 1);
  }

  const shell::ShortText carried = viewer::CarriedColourCode(row, start);
  FUZZ_CHECK(carried.length == 2 && carried.At(1) == 3);

  const shell::ShortText drawn = viewer::BuildTextRow(1);
  if (drawn.length < 255) FUZZ_CHECK(screen::VisibleLength(drawn) == 80);
  shell::MoveCursor(7, 9);
  viewer::DrawTextRow(1, 12);
  FUZZ_CHECK(shell::CursorRow() == 7 && shell::CursorColumn() == 9);
  return 0;
}
