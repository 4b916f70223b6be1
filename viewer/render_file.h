// Rendering a file to standard output instead of viewing it: every line as
// the viewer holds its page row, in ANSI colours, as an HTML page or as
// plain text, the glyphs in UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos.h"

namespace viewer {

enum class RenderFormat { Ansi, Html, Text };

// The format of a --to name (ansi, html, text); false for any other name.
bool RenderFormatNamed(std::string_view name, RenderFormat& format);

// Writes every line of `file`, open and read from its position to its end,
// to standard output in `format`; `title` names the file in an HTML page.
// The colour table must be filled.
void RenderFile(shell::DosFile& file, RenderFormat format, const std::string& title);

}  // namespace viewer
