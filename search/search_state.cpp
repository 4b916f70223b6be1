// The search state shared by the search commands, the engine and the
// highlighting; it survives from one viewed file to the next.
#include "search/search_state.h"

namespace search {

shell::ShortText SearchText;
uint8_t CaseSensitive = 0;
int32_t LastHitLine = 0;

void ResetSearch() {
  SearchText = shell::ShortText();
  CaseSensitive = 0;
  LastHitLine = 0;
}

}  // namespace search
