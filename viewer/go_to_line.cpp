// The go-to-line command: asks for a line number on the status row and moves
// the view so that line is at the top.
#include "viewer/go_to_line.h"

#include <cstdint>

#include "screen/colour_writer.h"
#include "screen/prompt_editor.h"
#include "screen/text_helpers.h"
#include "viewer/screen_layout.h"
#include "viewer/viewer_state.h"

namespace viewer {

namespace {

constexpr int kLabelColumn = 2;
constexpr int kFieldColumn = 16;
constexpr uint8_t kFieldWidth = 10;
constexpr uint8_t kLabelBlanks = 35;

// The typed number: leading blanks skipped, then digits only. Anything
// unreadable (nothing, another character, a value beyond 32 bits) gives 0.
int32_t LineNumberOf(const shell::ShortText& text) {
  int i = 1;
  while (i <= text.length && text.At(i) == ' ') ++i;
  if (i > text.length) return 0;
  int64_t value = 0;
  for (; i <= text.length; ++i) {
    uint8_t byte = text.At(i);
    if (byte < '0' || byte > '9') return 0;
    value = value * 10 + (byte - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

void GoToLine() {
  shell::ShortText label("\003OGo To Line #: ");
  label.Append(screen::RepeatChar(kLabelBlanks, ' '));
  screen::WriteColouredAt(kStatusRow, kLabelColumn, label);

  shell::ShortText typed =
      screen::PromptDigits(kStatusRow, kFieldColumn, 'O', kFieldWidth, shell::ShortText());
  int32_t line = LineNumberOf(screen::TrimRight(typed));
  if (line == 0) line = 1;

  if (line >= 1 && line <= View.LineCount) {
    View.Position = PositionOfLine(line);
    View.ReloadPending = true;
  }
  // The prompt is drawn over by the status line in every case.
  View.RedrawPending = true;
}

}  // namespace viewer
