// The help screen (F1) and the information screen (F2). Each draws over the
// text area (column 80 excepted), shows its name in the mode cell, sets
// RedrawPending and waits for one key, which it drops.
#pragma once

namespace viewer {

void ShowHelpScreen();
void ShowInfoScreen();

}  // namespace viewer
