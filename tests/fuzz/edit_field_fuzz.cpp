// Arbitrary key scripts through the prompt editor: the result has the field's
// width, holds only bytes the field takes, and nothing outside the field is
// written.
#include <array>

#include "fuzz_support.h"
#include "screen/prompt_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  fuzz::FreshConsole();
  const uint8_t kind = data[0] % 2 == 0 ? screen::kFieldDigits : screen::kFieldAnyText;
  const uint8_t width = static_cast<uint8_t>(1 + data[1] % 70);
  const int column = 1 + data[2] % (80 - width);
  const int initialLength = data[3] % (width + 1);
  shell::ShortText initial;
  for (int i = 0; i < initialLength; ++i) initial.Append(kind == screen::kFieldDigits ? '7' : 'i');
  for (size_t i = 4; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      shell::KeyScript.push_back(shell::ScriptKey{0, data[i + 1], 0, false});
      ++i;
    } else {
      shell::KeyScript.push_back(shell::ScriptKey{data[i], 0, 0, false});
    }
  }
  shell::KeyScript.push_back(shell::ScriptKey{13, 0, 0, false});

  for (shell::Cell& cell : shell::Screen.cells) cell = shell::Cell{'#', 0x1F};
  shell::ShortText result;
  try {
    result = screen::EditField(25, column, kind, 'O', width, initial);
  } catch (const shell::KeyScriptExhausted&) {
    return 0;  // the script ended inside the edit (an Enter was eaten as a key of it)
  }
  FUZZ_CHECK(result.length == width);
  for (int i = 1; i <= result.length; ++i) {
    uint8_t byte = result.At(i);
    if (kind == screen::kFieldDigits) {
      FUZZ_CHECK(byte == ' ' || (byte >= '0' && byte <= '9'));
    } else {
      FUZZ_CHECK(byte >= 32);
    }
  }
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      bool inField = row == 25 && col >= column && col < column + width;
      if (!inField) FUZZ_CHECK((shell::CellAt(row, col) == shell::Cell{'#', 0x1F}));
    }
  }
  FUZZ_CHECK((shell::Screen.shapeStart & 0x20) != 0);  // hidden after the edit
  return 0;
}
