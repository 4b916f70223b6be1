// TEMPORARY stub: the help and information screens land with their own work.
#include "viewer/info_screens.h"

namespace viewer {

void ShowHelpScreen() {}
void ShowInfoScreen() {}

}  // namespace viewer
