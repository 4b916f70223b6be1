// The one-line input editor of the prompts: a field of fixed width on the
// screen, edited in overwrite or insert mode, ended by Enter or Esc; a paste
// is typed into it.
#include "screen/prompt_editor.h"

#include <array>

#include "platform/console.h"
#include "platform/key_codes.h"
#include "screen/colour_writer.h"

namespace screen {

namespace {

// The cursor's scan lines: line 7 alone while overwriting, 5 to 7 while inserting.
constexpr int kOverwriteTop = 7;
constexpr int kInsertTop = 5;
constexpr int kCursorBottom = 7;
constexpr int kCursorLast = 7;

// One edit's working state. Cells count from 1; cell 0 is unused.
struct EditState {
  int row = 1;
  int column = 1;
  uint8_t kind = kFieldAnyText;
  int width = 0;
  std::array<uint8_t, 256> cells{};
  int position = 1;
  bool InsertMode = false;
};

bool Accepts(uint8_t kind, uint8_t byte) {
  switch (kind) {
    case kFieldDigits:
      return byte >= '0' && byte <= '9';
    case kFieldAnyText:
      return byte >= 0x20;
    default:
      return false;
  }
}

// The highest cell that holds a byte other than a blank, or 0.
int TextEnd(const EditState& edit) {
  int end = edit.width;
  while (end > 0 && edit.cells[static_cast<size_t>(end)] == ' ') --end;
  return end;
}

void FillFromText(EditState& edit, const ShortText& text, int count) {
  for (int i = 1; i <= edit.width; ++i) edit.cells[static_cast<size_t>(i)] = ' ';
  for (int i = 1; i <= count; ++i) edit.cells[static_cast<size_t>(i)] = text.At(i);
}

void PlaceCursor(const EditState& edit) { shell::MoveCursor(edit.row, edit.column + edit.position - 1); }

void DeleteAtPosition(EditState& edit) {
  int end = TextEnd(edit);
  for (int i = edit.position; i <= end - 1; ++i) {
    edit.cells[static_cast<size_t>(i)] = edit.cells[static_cast<size_t>(i + 1)];
  }
  if (end >= edit.position) edit.cells[static_cast<size_t>(end)] = ' ';
  shell::MoveCursor(edit.row, edit.column);
  for (int i = 1; i <= end; ++i) shell::WriteChar(edit.cells[static_cast<size_t>(i)]);
  PlaceCursor(edit);
}

void ClearField(EditState& edit) {
  shell::MoveCursor(edit.row, edit.column + edit.width);
  for (int i = edit.width; i >= 1; --i) {
    shell::WriteChar(8);
    shell::WriteChar(' ');
    shell::WriteChar(8);
    edit.cells[static_cast<size_t>(i)] = ' ';
  }
  edit.position = 1;
}

void TypeCharacter(EditState& edit, uint8_t character) {
  if (!edit.InsertMode) {
    if (edit.position > edit.width) return;
    shell::WriteChar(character);
    edit.cells[static_cast<size_t>(edit.position)] = character;
    ++edit.position;
    return;
  }
  int end = TextEnd(edit);
  if (edit.position > edit.width || end == edit.width) return;
  for (int i = end + 1; i >= edit.position + 1; --i) {
    edit.cells[static_cast<size_t>(i)] = edit.cells[static_cast<size_t>(i - 1)];
  }
  edit.cells[static_cast<size_t>(edit.position)] = character;
  int last = end + 1 > edit.position ? end + 1 : edit.position;
  PlaceCursor(edit);
  for (int i = edit.position; i <= last; ++i) shell::WriteChar(edit.cells[static_cast<size_t>(i)]);
  ++edit.position;
  PlaceCursor(edit);
}

// Acts on an extended key; keys the editor has no use for are ignored.
void ExtendedKey(EditState& edit, uint8_t scanCode) {
  switch (scanCode) {
    case shell::kScanInsert:
      edit.InsertMode = !edit.InsertMode;
      SetEditCursor(edit.InsertMode ? kInsertTop : kOverwriteTop, kCursorBottom, kCursorLast, true);
      break;
    case shell::kScanDelete:
      DeleteAtPosition(edit);
      break;
    case shell::kScanLeft:
      if (edit.position > 1) {
        shell::WriteChar(8);
        --edit.position;
      }
      break;
    case shell::kScanRight:
      if (edit.position <= edit.width) {
        shell::WriteChar(edit.cells[static_cast<size_t>(edit.position)]);
        ++edit.position;
      }
      break;
    case shell::kScanHome:
      shell::MoveCursor(edit.row, edit.column);
      edit.position = 1;
      break;
    case shell::kScanEnd: {
      int end = TextEnd(edit);
      if (end < edit.width) {
        shell::MoveCursor(edit.row, edit.column + end);
        edit.position = end + 1;
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

ShortText EditField(int row, int column, uint8_t kind, uint8_t colourCode, uint8_t width,
                    const ShortText& initial) {
  EditState edit;
  edit.row = row;
  edit.column = column;
  edit.kind = kind;
  edit.width = width;
  // A longer initial text would not fit the field; its first `width` bytes do.
  int initialCount = initial.length < width ? initial.length : width;

  shell::MoveCursor(row, column);
  ShortText colours;
  colours.Append(kColourCode);
  colours.Append(colourCode);
  WriteColoured(colours);

  FillFromText(edit, initial, initialCount);
  for (int i = 1; i <= edit.width; ++i) shell::WriteChar(edit.cells[static_cast<size_t>(i)]);

  shell::MoveCursor(row, column + initialCount);
  SetEditCursor(kOverwriteTop, kCursorBottom, kCursorLast, true);
  edit.position = initialCount + 1;
  edit.InsertMode = false;

  for (;;) {
    // A paste is typed in as if typed, up to what the field holds.
    uint8_t key = shell::ReadFieldKey();
    if (key == 0) {
      ExtendedKey(edit, shell::ReadKey());
      continue;
    }
    if (key == shell::kKeyEnter) break;
    if (key == shell::kKeyEsc) {
      // The screen keeps what was typed; only the result goes back.
      FillFromText(edit, initial, initialCount);
      break;
    }
    switch (key) {
      case shell::kKeyBackspace:
        if (edit.position > 1) {
          --edit.position;
          DeleteAtPosition(edit);
        }
        break;
      case shell::kKeyCtrlX:
        ClearField(edit);
        break;
      default:
        if (Accepts(edit.kind, key)) TypeCharacter(edit, key);
        break;
    }
  }

  SetEditCursor(kOverwriteTop, kCursorBottom, kCursorLast, false);
  ShortText result;
  result.Append(edit.cells.data() + 1, edit.width);
  return result;
}

ShortText PromptDigits(int row, int column, uint8_t colourCode, uint8_t width, const ShortText& initial) {
  return EditField(row, column, kFieldDigits, colourCode, width, initial);
}

ShortText PromptText(int row, int column, uint8_t colourCode, uint8_t width, const ShortText& initial) {
  return EditField(row, column, kFieldAnyText, colourCode, width, initial);
}

void SetEditCursor(int top, int bottom, int last, bool visible) {
  if (top > last || top < 0) top = 0;
  if (bottom > last || bottom < 0) bottom = last;
  int start = visible ? top : top + 0x20;
  shell::SetCursorType(static_cast<uint8_t>(start), static_cast<uint8_t>(bottom));
}

}  // namespace screen
