// TEMPORARY minimal viewer so the file sequence runs end to end: shows the
// file's name, returns on Q, ends the program on Esc or X. Replaced by the
// real command loop.
#include "index/segment_index.h"
#include "screen/colour_writer.h"
#include "shell/console.h"
#include "shell/machine_services.h"
#include "shell/startup.h"
#include "viewer/viewer_state.h"

namespace viewer {

ViewerState View;

void ViewFile() {
  shell::ClearScreen();
  segments::CreateSegmentIndexHead();
  screen::WriteColouredLine(shell::ShortText(shell::CurrentFileName));
  for (;;) {
    while (!shell::KeyWaiting()) shell::GiveTimeSlice();
    uint8_t key = shell::ReadKey();
    if (key == 0) {
      shell::ReadKey();
      continue;
    }
    if (key == 'q' || key == 'Q') break;
    if (key == 27 || key == 'x' || key == 'X') shell::FatalExit(shell::Banner(), true, true);
  }
  segments::FreeSegmentIndex();
}

}  // namespace viewer
