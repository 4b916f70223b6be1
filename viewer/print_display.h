// Printing the 23 displayed lines (P): plain text, each line whole, to the
// printer device; nothing is drawn and the view does not change.
#pragma once

namespace viewer {

void PrintDisplay();

}  // namespace viewer
