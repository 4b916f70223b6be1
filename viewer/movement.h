// Moving the view up and down: by line, by screen, to the top, to the end, to a line.
#pragma once

namespace viewer {

void LineDown();
void LineUp();
void PageDown();
void PageUp();
void GoHome();
void GoEnd();
void GoToLine();

}  // namespace viewer
