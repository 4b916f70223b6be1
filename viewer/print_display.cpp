// TEMPORARY stub: printing lands with its own work.
#include "viewer/print_display.h"

namespace viewer {

void PrintDisplay() {}

}  // namespace viewer
