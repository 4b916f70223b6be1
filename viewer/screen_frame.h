// The viewer's three bands: the title bar, the 23 text rows and the status line.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

namespace viewer {

void DrawTitleBar(bool withEnds);
void DrawStatusLine();
shell::ShortText CarriedColourCode(const shell::ShortText& row, int position);
// The 80-column text of a page row as it is drawn (steps 1 to 4 of a row).
shell::ShortText BuildTextRow(int pageRow);
void DrawTextRow(int pageRow, int screenRow);
void DrawTextArea();

}  // namespace viewer
