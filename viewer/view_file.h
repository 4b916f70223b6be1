// The viewer's entry: one file shown from its first screen until Q.
#pragma once

namespace viewer {

// Shows the file named by CurrentFileName until Q; Esc and X end the program.
void ViewFile();

}  // namespace viewer
