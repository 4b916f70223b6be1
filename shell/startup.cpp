// Start-up and the file sequence: the refusals, each
// argument expanded by the directory search and every match handed to the
// viewer, and the normal end.
#include "shell/startup.h"

#include <cerrno>
#include <cstring>

#include "index/page_loader.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/machine_services.h"
#include "platform/version.h"
#include "screen/colour_writer.h"
#include "screen/text_helpers.h"
#include "search/search_state.h"
#include "viewer/render_file.h"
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
    "Usage: skimlore [--] FILE...",
    "       skimlore --to=ansi|html|text [--] FILE...",
    "       skimlore -h | --help | -V | --version",
    "",
    "Shows each FILE in turn as on an 80 x 25 DOS screen: CR LF lines, byte 3",
    "colour codes. A FILE may hold the wildcards * and ?; quote it to let",
    "skimlore expand it. - (or no FILE, from a pipe) is standard input. Only the",
    "first argument is an option; name a file that starts with - after -- or as ./-x.",
    "  --to=FORMAT  write each FILE to standard output as ansi, html or text",
    "",
    "Keys: Up Down PgUp PgDn Space Home End   move",
    "      Left Right Tab Shift-Tab           sideways",
    "      G go to line   S R search forward, back (Ctrl-S Ctrl-R exact case)",
    "      F3 search again   E end the search   P print the screen",
    "      F1 help   F2 information   Q next file   Esc X leave",
    "",
    "See skimlore(1) for more.",
};

// The answer to --version: the name and version, then the copyright and the
// licence, as GNU programs give them.
constexpr std::string_view kVersionNotice[] = {
    "Copyright (c) 2026 The Skimlore developers",
    "License MIT: <https://opensource.org/licenses/MIT>.",
    "This is free software: you are free to change and redistribute it.",
    "There is NO WARRANTY, to the extent permitted by law.",
};

// A command line the program cannot take: its one line and the hint, on
// standard error, as grep gives them.
constexpr int kExitBadCommandLine = 2;
constexpr std::string_view kUsageHint =
    "Usage: skimlore [--to=FORMAT] [--] FILE...\n"
    "Try 'skimlore --help' for more information.\n";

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
// anything else is shown and without a terminal; a command line the program
// cannot take ends it with 2. Gives the format of a render ("" to view).
std::string AnswerCommandLineOptions() {
  const CommandLineOptions options = TakeCommandLineOptions();
  switch (options.request) {
    case CommandLineRequest::ShowUsage:
      for (std::string_view line : kUsage) WriteTextLine(line);
      EndProgramAnswering(0);
    case CommandLineRequest::ShowVersion:
      WriteTextLine("skimlore " + std::string(kVersion));
      for (std::string_view line : kVersionNotice) WriteTextLine(line);
      EndProgramAnswering(0);
    case CommandLineRequest::RefuseOption:
      LeaveNoFinalRows();
      EndProgramSaying(kExitBadCommandLine, "unrecognized option '" + options.option + "'", kUsageHint);
    case CommandLineRequest::RefuseFormat:
      LeaveNoFinalRows();
      EndProgramSaying(kExitBadCommandLine, "invalid argument '" + options.option + "' for '--to'",
                       "Valid arguments are: ansi, html, text\n" + std::string(kUsageHint));
    case CommandLineRequest::RenderFiles:
      return options.option;
    case CommandLineRequest::ViewFiles:
      break;
  }
  return "";
}

// The matches of one argument, each handed to `use` by its full name; a
// pattern that matches nothing, or whose directory is not there, ends the
// program as the file sequence does.
template <typename Use>
void ForEachMatch(const std::string& argument, Use use) {
  DirectorySearch matches;
  int result = FindFirst(argument, kSearchAttributes, matches);
  if (result == kDosPathNotFound) {
    FatalExitNaming("Path not found! - ", argument, kErrorPathNotFound, "directory not found");
  }
  if (result == kDosNoMoreFiles) {
    FatalExitNaming("File not found! - ", argument, kErrorFileNotFound, "file not found");
  }
  if (result != kDosOk) return;
  std::string directory = DirectoryPart(argument);
  while (result == kDosOk) {
    use(directory + matches.name);
    result = FindNext(matches);
  }
}

// Standard input named again, once it has been read to its end.
[[noreturn]] void RefuseStandardInputAgain() {
  FatalExit(ShortText("File not found! - "), ShortText(kStandardInputTitle), false, false,
            EndCause{kErrorFileNotFound, "-: file not found (standard input was read to its end before)"});
}

// With no name and standard input from a pipe or a file, standard input is
// the file.
void NameStandardInputWhenPiped() {
  if (ArgumentCount() == 0 && StandardInputIsAFile()) Arguments.emplace_back(kStandardInputName);
}

void RefuseOldDos() {
  GetDosVersion(DosVersion.major, DosVersion.minor);
  if (DosVersion.major < 5) {
    FatalExit(ShortText("MS-Dos 5.0 or higher is required to run this program."), false, false,
              EndCause{kExitRefused, "MS-DOS 5.0 or higher is required"});
  }
}

[[noreturn]] void RefuseNoFileName() {
  FatalExit(ShortText("At least one filename must be specified!"), false, false,
            EndCause{kExitRefused, "no file name given (skimlore --help shows the usage)"});
}

// Standard input viewed as a file that grows, from its spool; the view
// starts once its first page has arrived.
void ViewStandardInput() {
  CheckTerminalAvailable();
  std::string name;
  const int error = StartSpool(name);
  if (error == ENOENT) RefuseStandardInputAgain();
  if (error == ENOTTY) {
    FatalExit(ShortText("File not found! - "), ShortText(kStandardInputTitle), false, false,
              EndCause{kErrorFileNotFound, "-: standard input is the terminal, which brings the keys"});
  }
  if (error != 0) {
    RuntimeError(DosErrorForErrno(error),
                 std::string("standard input: no temporary file to hold it: ") + std::strerror(error));
  }
  WaitForFirstPage();
  CurrentFileName = name;
  ViewingStandardInput = true;
  viewer::ViewFile();
  ViewingStandardInput = false;
  EndSpool();
}

// --to: every file rendered to standard output in turn, the refusals as the
// view's, on standard error only.
[[noreturn]] void RenderEveryArgument(const std::string& formatName) {
  viewer::RenderFormat format = viewer::RenderFormat::Text;
  viewer::RenderFormatNamed(formatName, format);
  NameStandardInputWhenPiped();
  if (ArgumentCount() == 0) RefuseNoFileName();
  for (int i = 1; i <= ArgumentCount(); ++i) {
    const std::string& argument = Argument(i);
    if (argument == kStandardInputName) {
      DosFile input;
      if (!OpenStandardInput(input)) RefuseStandardInputAgain();
      viewer::RenderFile(input, format, std::string(kStandardInputTitle));
      CloseFile(input);
      continue;
    }
    ForEachMatch(argument, [format](const std::string& name) {
      DosFile file;
      OpenForReading(file, name);
      viewer::RenderFile(file, format, name);
      CloseFile(file);
    });
  }
  EndProgram(0);
}

}  // namespace

void RunSkimlore() {
  const std::string renderFormat = AnswerCommandLineOptions();
  screen::InitColourTable();
  if (!renderFormat.empty()) {
    // Standard output carries the render; the screen's rows stay off it.
    LeaveNoFinalRows();
    RefuseOldDos();
    RenderEveryArgument(renderFormat);
  }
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
  RefuseOldDos();
  NameStandardInputWhenPiped();
  if (ArgumentCount() == 0) RefuseNoFileName();

  for (int i = 1; i <= ArgumentCount(); ++i) {
    ClearScreen();
    screen::WriteColouredLine(Banner());
    WriteLineEnd();
    if (Argument(i) == kStandardInputName) {
      ViewStandardInput();
      continue;
    }
    ForEachMatch(Argument(i), [](const std::string& name) {
      CurrentFileName = name;
      CheckTerminalAvailable();
      viewer::ViewFile();
    });
  }

  ClearScreen();
  screen::WriteColouredLine(Banner());
  SetCursorShape(SavedCursorShape.start, SavedCursorShape.end, true);
  EndProgram(0);
}

}  // namespace shell
