// Moving the view up and down: by line, by screen, to the top, to the end.
#pragma once

namespace viewer {

void LineDown();
void LineUp();
void PageDown();
void PageUp();
void GoHome();
void GoEnd();

}  // namespace viewer
