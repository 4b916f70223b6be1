// TEMPORARY stub: the search commands land with the search work.
#include "search/search_commands.h"

namespace search {

void StartSearch(int8_t, uint8_t) {}
void RepeatSearch() {}
void EndSearch() {}
void RestoreNameField() {}

}  // namespace search
