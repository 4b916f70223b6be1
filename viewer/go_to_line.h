// The go-to-line command.
#pragma once

namespace viewer {

// Asks for a line number on the status row and moves the view so that line
// is at the top.
void GoToLine();

}  // namespace viewer
