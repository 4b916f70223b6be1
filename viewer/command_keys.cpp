// The key wait and the key table: every key the viewer knows, dispatched by
// one selection over its character or, for an extended key, its scan code.
#include "viewer/command_keys.h"

#include "index/page_loader.h"
#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/key_codes.h"
#include "platform/machine_services.h"
#include "platform/program_state.h"
#include "search/search_commands.h"
#include "viewer/column_starts.h"
#include "viewer/go_to_line.h"
#include "viewer/info_screens.h"
#include "viewer/movement.h"
#include "viewer/print_display.h"
#include "viewer/screen_frame.h"
#include "viewer/viewer_state.h"

namespace viewer {

namespace {

// An extended key is told from a character by the 0 before its scan code, so
// the two live in separate ranges of one selector.
constexpr int Extended(uint8_t scanCode) { return 256 + scanCode; }

constexpr int kUp = Extended(shell::kScanUp);
constexpr int kDown = Extended(shell::kScanDown);
constexpr int kPgUp = Extended(shell::kScanPageUp);
constexpr int kPgDn = Extended(shell::kScanPageDown);
constexpr int kHome = Extended(shell::kScanHome);
constexpr int kEnd = Extended(shell::kScanEnd);
constexpr int kLeft = Extended(shell::kScanLeft);
constexpr int kRight = Extended(shell::kScanRight);
constexpr int kShiftTab = Extended(shell::kScanShiftTab);
constexpr int kF1 = Extended(shell::kScanF1);
constexpr int kF2 = Extended(shell::kScanF2);
constexpr int kF3 = Extended(shell::kScanF3);
constexpr int kAltR = Extended(shell::kScanAltR);

}  // namespace

void IdleCall() { shell::GiveTimeSlice(); }

namespace {

// Keys typed while the view took in what arrived are not typed ahead of a
// wait: the wait goes on after it.
bool waitResumed = false;

// Whether standard input brought lines the view should take in: the page
// loaded is not full (the view stands near the file's end) and the spool
// holds more than that load found.
bool ArrivedForTheView() {
  if (!shell::ViewingStandardInput) return false;
  const int64_t pageEnd = int64_t{View.Position.Segment} * segments::kSegmentLines + segments::kPageRows;
  return pageEnd > View.LineCount && shell::SpoolGrewPast(View.FileSize);
}

}  // namespace

bool WaitForKey() {
  if (!waitResumed) shell::FlushKeyboard();
  waitResumed = false;
  while (!shell::KeyWaiting()) {
    if (ArrivedForTheView()) {
      waitResumed = true;
      return false;
    }
    IdleCall();
  }
  DrawStatusLine();
  View.LastKey = shell::ReadKey();
  if (View.LastKey == 0) View.LastScanCode = shell::ReadKey();
  return true;
}

void RedrawScreen() {
  shell::ClearScreen();
  shell::SetCursorShape(shell::SavedCursorShape.start, shell::SavedCursorShape.end, false);
  DrawTitleBar(false);
  View.RedrawPending = true;
}

void DispatchKey() {
  const int key = View.LastKey == 0 ? Extended(View.LastScanCode) : View.LastKey;
  switch (key) {
    case kUp:
      LineUp();
      break;
    case kDown:
      LineDown();
      break;
    case kPgUp:
      PageUp();
      break;
    case kPgDn:
    case ' ':
      PageDown();
      break;
    case kHome:
      GoHome();
      break;
    case kEnd:
      GoEnd();
      break;
    case 'G':
    case 'g':
      GoToLine();
      break;
    case kLeft:
      ScrollLeft();
      break;
    case kRight:
      ScrollRight();
      break;
    case shell::kKeyTab:
      ScrollTabRight();
      break;
    case kShiftTab:
      ScrollTabLeft();
      break;
    case 'S':
    case 's':
      search::StartSearch(+1, 0);
      break;
    case shell::kKeyCtrlS:
      search::StartSearch(+1, 1);
      break;
    case 'R':
    case 'r':
      search::StartSearch(-1, 0);
      break;
    case shell::kKeyCtrlR:
      search::StartSearch(-1, 1);
      break;
    case kF3:
      search::RepeatSearch();
      break;
    case 'E':
    case 'e':
      search::EndSearch();
      break;
    case kF1:
      ShowHelpScreen();
      break;
    case kF2:
      ShowInfoScreen();
      break;
    case 'P':
    case 'p':
      PrintDisplay();
      break;
    case kAltR:
      RedrawScreen();
      break;
    case 'Q':
    case 'q':
      break;  // the command loop leaves after this pass
    case shell::kKeyEsc:
    case 'X':
    case 'x':
      shell::FatalExit(shell::Banner(), true, true);
    default:
      break;  // not a key of the viewer: nothing changes
  }
}

}  // namespace viewer
