// The program's entry: the platform is set up for the real terminal, then the
// program runs until one of its ends.
#include <unistd.h>

#include <climits>

#include "shell/console.h"
#include "shell/dos.h"
#include "shell/startup.h"
#include "shell/terminal/terminal.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) shell::Arguments.emplace_back(argv[i]);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) != nullptr) shell::CurrentDirectory = cwd;
  shell::ResetScreen();
  shell::InstallSignalHandlers();
  try {
    shell::RunSkimlore();
  } catch (const shell::ProgramEnded& end) {
    return end.exitCode;
  }
}
