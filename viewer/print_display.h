// Printing the 23 displayed lines.
#pragma once

namespace viewer {

void PrintDisplay();

}  // namespace viewer
