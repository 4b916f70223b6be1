// Printing the display: the 23 page rows on screen go to the printer as
// plain text, whole (not cut to the screen nor shifted sideways), without
// colour codes and trailing blanks. Nothing is drawn and no flag is set.
#include "viewer/print_display.h"

#include "index/page_loader.h"
#include "platform/dos.h"
#include "screen/text_helpers.h"
#include "viewer/screen_layout.h"
#include "viewer/viewer_state.h"

namespace viewer {

namespace {}  // namespace

void PrintDisplay() {
  shell::PrinterOpen();
  int first = View.Position.LineInSegment;
  for (int row = first; row < first + kTextRows; ++row) {
    shell::PrinterWriteLine(
        screen::TrimRight(screen::StripCodes(segments::PageBuffer[static_cast<size_t>(row)])));
  }
  shell::PrinterClose();
}

}  // namespace viewer
