// Start-up and the file sequence: the refusals, each
// argument expanded by the directory search and every match handed to the
// viewer, and the normal end.
#include "shell/startup.h"

#include "index/page_loader.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/machine_services.h"
#include "platform/version.h"
#include "screen/colour_writer.h"
#include "screen/text_helpers.h"
#include "search/search_state.h"
#include "viewer/view_file.h"
#include "viewer/viewer_state.h"

namespace shell {

namespace {

constexpr uint8_t kSearchAttributes = 39;  // read-only, hidden, system, archive

// A refusal of start-up that is not about a file.
constexpr int kExitRefused = 1;

// The answer to --help: the command line, the keys, where to read more. It
// goes onto the screen in memory, which the end leaves on standard output;
// short enough to stand whole on the 25 rows.
constexpr std::string_view kUsage[] = {
    "Usage: skimlore FILE...",
    "       skimlore --help | --version",
    "",
    "Shows each FILE in turn as on an 80 x 25 DOS screen: CR LF lines, byte 3",
    "colour codes. A FILE may hold the wildcards * and ?; quote it to let",
    "skimlore expand it. After -- as the first argument, every argument is a name.",
    "",
    "Keys: Up Down PgUp PgDn Space Home End   move",
    "      Left Right Tab Shift-Tab           sideways",
    "      G go to line   S R search forward, back (Ctrl-S Ctrl-R exact case)",
    "      F3 search again   E end the search   P print the screen",
    "      F1 help   F2 information   Q next file   Esc X leave",
    "",
    "See skimlore(1) for more.",
};

void WriteTextLine(std::string_view line) {
  WriteText(line);
  WriteLineEnd();
}

// Ends with the lead and the expanded, upper-cased argument, the two within
// one text's 255 bytes; the argument is shown as glyphs, never obeyed.
// Standard error names the argument as it was typed.
[[noreturn]] void FatalExitNaming(std::string_view lead, const std::string& argument, int exitCode,
                                  std::string_view words) {
  ShortText message(lead);
  ShortText name = screen::UpperText(ShortText(ExpandPath(argument)));
  if (name.length > ShortText::kCapacity - message.length) {
    name.length = static_cast<uint8_t>(ShortText::kCapacity - message.length);
  }
  FatalExit(message, name, false, false, EndCause{exitCode, argument + ": " + std::string(words)});
}

// --help and --version answer on standard output and end at once, before
// anything else is shown and without a terminal.
void AnswerCommandLineOptions() {
  switch (TakeCommandLineOptions()) {
    case CommandLineRequest::ShowUsage:
      for (std::string_view line : kUsage) WriteTextLine(line);
      EndProgram(0);
    case CommandLineRequest::ShowVersion:
      WriteTextLine("skimlore " + std::string(kVersion));
      EndProgram(0);
    case CommandLineRequest::ViewFiles:
      break;
  }
}

}  // namespace

void RunSkimlore() {
  AnswerCommandLineOptions();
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
    FatalExit(ShortText("MS-Dos 5.0 or higher is required to run this program."), false, false,
              EndCause{kExitRefused, "MS-DOS 5.0 or higher is required"});
  }
  if (ArgumentCount() == 0) {
    FatalExit(ShortText("At least one filename must be specified!"), false, false,
              EndCause{kExitRefused, "no file name given (skimlore --help shows the usage)"});
  }

  for (int i = 1; i <= ArgumentCount(); ++i) {
    ClearScreen();
    screen::WriteColouredLine(Banner());
    WriteLineEnd();
    const std::string& argument = Argument(i);
    DirectorySearch matches;
    int result = FindFirst(argument, kSearchAttributes, matches);
    if (result == kDosPathNotFound) {
      FatalExitNaming("Path not found! - ", argument, kErrorPathNotFound, "directory not found");
    }
    if (result == kDosNoMoreFiles) {
      FatalExitNaming("File not found! - ", argument, kErrorFileNotFound, "file not found");
    }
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
