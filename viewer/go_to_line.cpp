// TEMPORARY stub: the go-to-line command lands with the prompt editor.
#include "viewer/movement.h"

namespace viewer {

void GoToLine() {}

}  // namespace viewer
