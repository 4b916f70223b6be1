// Sideways scrolling counted in visible columns, colour codes taking none.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

namespace viewer {

int StepColumnStart(const shell::ShortText& text, int position);
void DeriveColumnStarts();
int VisibleSpan(const shell::ShortText& text, int start, int width);

void ScrollLeft();
void ScrollRight();
void ScrollTabRight();
void ScrollTabLeft();

}  // namespace viewer
