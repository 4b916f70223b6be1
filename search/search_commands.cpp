// The search keys: S, Ctrl-S, R and Ctrl-R ask for the text and search, F3
// repeats the last search, E takes the highlight off. A hit is highlighted in
// the page and shown at the top; a failure or a cancel brings the view back
// with a message on the status line.
#include "search/search_commands.h"

#include "index/page_loader.h"
#include "platform/console.h"
#include "platform/program_state.h"
#include "screen/colour_writer.h"
#include "screen/prompt_editor.h"
#include "screen/text_helpers.h"
#include "search/match_highlight.h"
#include "search/search_engine.h"
#include "search/search_state.h"
#include "viewer/page_reload.h"
#include "viewer/screen_layout.h"
#include "viewer/viewer_state.h"

namespace search {

namespace {

constexpr int kNameColumn = 2;
constexpr int kNameFieldWidth = 45;  // columns 2 to 46: the prompt's and the messages' width
constexpr int kPromptColumn = 10;
constexpr uint8_t kPromptWidth = 37;
constexpr uint8_t kPromptColour = 'O';
constexpr uint8_t kStatusAttribute = 112;  // black on light grey
constexpr int kStatusNameWidth = 56;       // the status line's name field, less the count's digits

void ShowBusyMessage(int8_t direction, uint8_t caseSensitive) {
  const char* message = nullptr;
  if (direction == 1) {
    message = caseSensitive != 0 ? "\003OPerforming Case Sensitive Search...          "
                                 : "\003OPerforming Search...                         ";
  } else {
    message = caseSensitive != 0 ? "\003OPerforming Reverse Case Sensitive Search...  "
                                 : "\003OPerforming Reverse Search...                 ";
  }
  screen::WriteColouredAt(viewer::kStatusRow, kNameColumn, shell::ShortText(message));
}

void ActOnResult(uint8_t result) {
  viewer::ViewerState& view = viewer::View;
  if (result == kFound) {
    // A hit past the last line the view knows is in a file that grew since it
    // was indexed: reading the page again indexes the file anew and keeps the
    // hit at the top, so the count and the moves from there are the file's.
    if (view.Position.TopLine > view.LineCount) viewer::ReloadPage();
    shell::ShortText& row = segments::PageBuffer[static_cast<size_t>(view.Position.LineInSegment)];
    shell::ShortText line = row;
    HighlightMatches(line, SearchText);
    row = line;
    // The page that the walk loaded is the right one; a reload would take
    // the highlight out again.
    view.RedrawPending = true;
    return;
  }
  view.Position = view.SavedPosition;
  view.ReloadPending = true;
  view.RedrawPending = true;

  // Blank the status line's whole name field, so no part of the name is left
  // beside the message.
  const int digits = screen::IntToText(view.LineCount).length;
  shell::MoveCursor(viewer::kStatusRow, kNameColumn);
  shell::SetTextAttribute(kStatusAttribute);
  for (int i = 0; i < kStatusNameWidth - digits; ++i) shell::WriteChar(' ');
  shell::MoveCursor(viewer::kStatusRow, kNameColumn);
  screen::WriteColoured(shell::ShortText(result == kCancelled
                                             ? "\003P*** \003OSearch Cancelled By User \003P***"
                                             : "\003P*** \003OSearch String Not Found \003P***"));
  // Any key closes the message; it is not acted on and is not the viewer's LastKey.
  if (shell::ReadKey() == 0) shell::ReadKey();
}

void RunSearch(int8_t direction) {
  viewer::ViewerState& view = viewer::View;
  uint8_t result = SearchFile(view.Position.Segment, view.Position.LineInSegment, view.Position.TopLine,
                              view.LineCount, SearchText, CaseSensitive, direction);
  ActOnResult(result);
}

}  // namespace

void RestoreNameField() {
  shell::ShortText name = screen::UpperText(shell::ShownFileName());
  shell::ShortText field = screen::LeftText(name, kNameFieldWidth);
  if (name.length < kNameFieldWidth) {
    field.Append(screen::RepeatChar(static_cast<uint8_t>(kNameFieldWidth - name.length), ' '));
  }
  screen::WriteColouredAt(viewer::kStatusRow, kNameColumn, shell::ShortText("\003O"), field);
}

void StartSearch(int8_t direction, uint8_t caseSensitive) {
  viewer::View.SavedPosition = viewer::View.Position;
  screen::WriteColouredAt(viewer::kStatusRow, kNameColumn, shell::ShortText("\003OSearch: "));
  // Esc in the prompt gives the old text back, so Esc searches for it again.
  SearchText = screen::TrimRight(
      screen::PromptText(viewer::kStatusRow, kPromptColumn, kPromptColour, kPromptWidth, SearchText));
  ShowBusyMessage(direction, caseSensitive);
  CaseSensitive = caseSensitive;
  if (SearchText.Empty()) {
    RestoreNameField();
    return;
  }
  viewer::View.SearchDirection = direction;
  RunSearch(direction);
}

void RepeatSearch() {
  viewer::View.SavedPosition = viewer::View.Position;
  if (screen::TrimRight(SearchText).Empty()) {
    RestoreNameField();
    return;
  }
  // The search text outlives the file but the direction does not: a first F3
  // in a file searches forward.
  const int8_t direction = viewer::View.SearchDirection == 0 ? int8_t{1} : viewer::View.SearchDirection;
  ShowBusyMessage(direction, CaseSensitive);
  RunSearch(direction);
}

void EndSearch() {
  // Reading the page again takes every highlight out of it.
  viewer::View.ReloadPending = true;
  viewer::View.RedrawPending = true;
}

}  // namespace search
