// The search keys: S, Ctrl-S, R, Ctrl-R, F3 and E.
#pragma once

#include <cstdint>

namespace search {

// direction +1 or -1; caseSensitive 0 or 1.
void StartSearch(int8_t direction, uint8_t caseSensitive);
void RepeatSearch();
void EndSearch();
void RestoreNameField();

}  // namespace search
