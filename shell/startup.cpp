// Start-up and the file sequence: shared state, the banner, the refusals, each
// argument expanded by the directory search and every match handed to the
// viewer, and the normal end.
#include "shell/startup.h"

#include "index/page_loader.h"
#include "screen/colour_writer.h"
#include "screen/text_helpers.h"
#include "search/search_state.h"
#include "shell/console.h"
#include "shell/dos.h"
#include "shell/machine_services.h"
#include "shell/version.h"
#include "viewer/view_file.h"
#include "viewer/viewer_state.h"

namespace shell {

DosVersionNumber DosVersion;
std::string CurrentFileName;
bool IdleCallSupported = false;

namespace {

constexpr uint8_t kSearchAttributes = 39;  // read-only, hidden, system, archive

// Ends with the lead and the expanded, upper-cased argument, the two within
// one text's 255 bytes; the argument is shown as glyphs, never obeyed.
[[noreturn]] void FatalExitNaming(std::string_view lead, const std::string& argument) {
  ShortText message(lead);
  ShortText name = screen::UpperText(ShortText(ExpandPath(argument)));
  if (name.length > ShortText::kCapacity - message.length) {
    name.length = static_cast<uint8_t>(ShortText::kCapacity - message.length);
  }
  FatalExit(message, name, false, false);
}

}  // namespace

ShortText Banner() {
  return ShortText("\0030Skimlore v") + ShortText(kVersion) + ShortText(" - a viewer for DOS text files");
}

void RunSkimlore() {
  screen::InitColourTable();
  IdleCallSupported = true;
  search::ResetSearch();
  viewer::ResetViewer();
  segments::ResetSegments();
  FileMode = 64;
  SetTextAttribute(0);
  WriteLineEnd();
  screen::WriteColouredLine(Banner());
  WriteLineEnd();
  SavedCursorShape = GetCursorShape();
  GetDosVersion(DosVersion.major, DosVersion.minor);
  if (DosVersion.major < 5) {
    FatalExit(ShortText("MS-Dos 5.0 or higher is required to run this program."), false, false);
  }
  if (ArgumentCount() == 0) FatalExit(ShortText("At least one filename must be specified!"), false, false);

  for (int i = 1; i <= ArgumentCount(); ++i) {
    ClearScreen();
    screen::WriteColouredLine(Banner());
    WriteLineEnd();
    const std::string& argument = Argument(i);
    DirectorySearch matches;
    int result = FindFirst(argument, kSearchAttributes, matches);
    if (result == kDosPathNotFound) FatalExitNaming("Path not found! - ", argument);
    if (result == kDosNoMoreFiles) FatalExitNaming("File not found! - ", argument);
    if (result != kDosOk) continue;
    std::string directory = DirectoryPart(argument);
    while (result == kDosOk) {
      CurrentFileName = directory + matches.name;
      CheckTerminalAvailable();
      viewer::ViewFile();
      result = FindNext(matches);
    }
  }

  ClearScreen();
  screen::WriteColouredLine(Banner());
  SetCursorShape(SavedCursorShape.start, SavedCursorShape.end, true);
  EndProgram(0);
}

}  // namespace shell
