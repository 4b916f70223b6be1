// The search state shared by the search commands, the engine and the
// highlighting; it survives from one viewed file to the next.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

namespace search {

extern shell::ShortText SearchText;
extern uint8_t CaseSensitive;  // of the last search: 1 exact case, 0 case ignored
extern int32_t LastHitLine;    // the line of the last hit in this file, 0 for none

// The search state as a fresh program has it: no text, no hit.
void ResetSearch();

}  // namespace search
