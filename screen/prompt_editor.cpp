// TEMPORARY stub: the prompt editor lands with its own work.
#include "screen/prompt_editor.h"

namespace screen {

ShortText EditField(int, int, uint8_t, uint8_t, uint8_t width, const ShortText& initial) {
  ShortText result = initial;
  while (result.length < width) result.Append(' ');
  return result;
}
ShortText PromptDigits(int row, int column, uint8_t colourCode, uint8_t width, const ShortText& initial) {
  return EditField(row, column, kFieldDigits, colourCode, width, initial);
}
ShortText PromptText(int row, int column, uint8_t colourCode, uint8_t width, const ShortText& initial) {
  return EditField(row, column, kFieldAnyText, colourCode, width, initial);
}
void SetEditCursor(int, int, int, bool) {}

}  // namespace screen
