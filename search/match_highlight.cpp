// TEMPORARY stub: the highlighting lands with the search work.
#include "search/match_highlight.h"

namespace search {

void HighlightMatches(shell::ShortText&, const shell::ShortText&) {}

}  // namespace search
