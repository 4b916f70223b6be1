// The colours of the user's terminal, known or guessed.
#include "platform/terminal/colour_count.h"

#include <cstdlib>
#include <string_view>

namespace shell {

// Keeps the terminal's colour count and, while that is still 0, falls back on the environment for
// -1, 16 or 256.
int TerminalColourCount = 0;

int FinalRowsColourCount() {
  if (TerminalColourCount > 0) return TerminalColourCount;
  const char* term = std::getenv("TERM");
  const char* colourTerm = std::getenv("COLORTERM");
  std::string_view name = term != nullptr ? term : "";
  if (name.empty() || name == "dumb") return -1;
  if (name.find("256") != std::string_view::npos || name.find("direct") != std::string_view::npos) {
    return 256;
  }
  // A non-empty COLORTERM lifts a plain name such as xterm to 256; dumb has already returned.
  if (colourTerm != nullptr && *colourTerm != '\0') return 256;
  return 16;
}

}  // namespace shell
