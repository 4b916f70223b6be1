// The help screen (F1) and the information screen (F2).
#pragma once

namespace viewer {

void ShowHelpScreen();
void ShowInfoScreen();

}  // namespace viewer
