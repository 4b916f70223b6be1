// Placeholder until the terminal's glyph table lands: ASCII as itself.
#include "shell/console.h"
#include "shell/terminal.h"

namespace shell {

std::string FinalRowsText(bool /*colour*/) {
  std::string out;
  for (int row = 1; row <= Screen.cursorRow; ++row) {
    std::string text = RowText(row);
    for (char& c : text) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte > 126) c = byte == 0 ? ' ' : '?';
    }
    size_t end = text.find_last_not_of(' ');
    text = end == std::string::npos ? std::string() : text.substr(0, end + 1);
    if (row == Screen.cursorRow && text.empty()) break;
    out += text + "\n";
  }
  return out;
}

}  // namespace shell
