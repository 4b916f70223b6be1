// The built program run as a child with no terminal at all: a session of its
// own (so no controlling terminal), standard input from /dev/null, standard
// output and standard error each into a file; for what it does before, or
// without, a terminal.
#pragma once

#include <string>
#include <vector>

namespace detachedrun {

struct Outcome {
  int exitCode = -1;  // -1 when it could not be started or did not exit
  std::string out;
  std::string err;
};

// Runs `arguments` (the program first) in `directory`, which also takes the
// two output files, with a usable TERM and a UTF-8 locale and nothing else
// in its environment.
Outcome RunWithoutTerminal(const std::string& directory, std::vector<std::string> arguments);

}  // namespace detachedrun
