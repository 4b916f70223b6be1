// Wrapping every occurrence of the search text in a found line in highlight codes.
#pragma once

#include "platform/short_text.h"

namespace search {

void HighlightMatches(shell::ShortText& line, const shell::ShortText& text);

}  // namespace search
