// The one way out: every end of the program gives the terminal back, leaves
// the screen's last rows on standard output and ends with its exit code.
#include <unistd.h>

#include <cstdio>

#include "index/page_loader.h"
#include "shell/console.h"
#include "shell/dos.h"
#include "shell/terminal.h"

namespace shell {

std::string* FinalRowsCapture = nullptr;
std::string* ErrorCapture = nullptr;

namespace {

std::string pendingErrorLine;

void WriteAll(int descriptor, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
    if (wrote <= 0) return;  // a closed pipe loses the rows, nothing more
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace

void EndProgram(int exitCode) {
  // The viewed file may be open when a build or a page load ends the program;
  // it is closed here as DOS closes a program's handles when the program ends.
  if (segments::ViewedFile.descriptor >= 0) CloseFile(segments::ViewedFile);
  if (Mode == ConsoleMode::Terminal) TerminalRestore();
  if (FinalRowsCapture != nullptr) {
    *FinalRowsCapture = FinalRowsText(false);
  } else {
    WriteAll(STDOUT_FILENO, FinalRowsText(::isatty(STDOUT_FILENO) == 1));
  }
  if (!pendingErrorLine.empty()) {
    if (ErrorCapture != nullptr) {
      *ErrorCapture += pendingErrorLine;
    } else {
      WriteAll(STDERR_FILENO, pendingErrorLine);
    }
    pendingErrorLine.clear();
  }
  throw ProgramEnded{exitCode};
}

void RuntimeError(int number, const std::string& cause) {
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at 0000:0000.", number % 1000);
  pendingErrorLine = "skimlore: " + cause + "\n";
  // On a line of its own, so that it reads whole whatever the screen held.
  if (CursorColumn() != 1) WriteLineEnd();
  for (const char* c = report; *c != '\0'; ++c) WriteChar(static_cast<uint8_t>(*c));
  WriteLineEnd();
  EndProgram(number);
}

}  // namespace shell
