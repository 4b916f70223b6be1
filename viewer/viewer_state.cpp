// The state of the view of one file, shared by the command loop and every
// command; it is set up anew for each viewed file.
#include "viewer/viewer_state.h"

namespace viewer {

ViewerState View;

void ResetViewer() {
  View = ViewerState{};
  View.ColumnStarts.fill(1);
}

}  // namespace viewer
