// The command line, the DOS version the program is told it runs on, and the
// reset of the DOS services to what a fresh program finds.
#include "platform/dos.h"

namespace shell {

DosSeams DosTestSeams;
std::vector<std::string> Arguments;

int ArgumentCount() { return static_cast<int>(Arguments.size()); }

// Counts from 1 and checks nothing: i must lie in 1 to ArgumentCount(). The reference dies when
// Arguments is erased from or cleared.
const std::string& Argument(int i) { return Arguments[static_cast<size_t>(i - 1)]; }

namespace {

constexpr std::string_view kFormats[] = {"ansi", "html", "text"};

}  // namespace

// Looks at the leading argument only. "--" and "--to" with its format are removed from Arguments,
// so what remains are operands; help, version and refused options stay in place.
CommandLineOptions TakeCommandLineOptions() {
  CommandLineOptions options;
  if (Arguments.empty()) return options;
  // A copy, because the erasing below would change a reference's text.
  const std::string first = Arguments[0];
  if (first == "--help" || first == "-h") {
    options.request = CommandLineRequest::ShowUsage;
    return options;
  }
  if (first == "--version" || first == "-V") {
    options.request = CommandLineRequest::ShowVersion;
    return options;
  }
  if (first == "--") {
    Arguments.erase(Arguments.begin());
    return options;
  }
  if (first == "--to" || first.rfind("--to=", 0) == 0) {
    Arguments.erase(Arguments.begin());
    std::string format;
    if (first != "--to") {
      format = first.substr(5);
    } else if (!Arguments.empty()) {
      format = Arguments[0];
      Arguments.erase(Arguments.begin());
    }
    // Set before the check, so a refused format can still be named. A lone "--to" leaves it empty,
    // which matches no known format and is refused.
    options.option = format;
    options.request = CommandLineRequest::RefuseFormat;
    for (std::string_view known : kFormats) {
      if (format == known) options.request = CommandLineRequest::RenderFiles;
    }
    // After "--to html --", a name such as "-x" remains as an operand.
    if (options.request == CommandLineRequest::RenderFiles && !Arguments.empty() && Arguments[0] == "--") {
      Arguments.erase(Arguments.begin());
    }
    return options;
  }
  if (first.size() > 1 && first[0] == '-') {  // "-" alone names standard input
    options.request = CommandLineRequest::RefuseOption;
    options.option = first;
  }
  return options;
}

// Arguments and test seams set before this call are lost; set them afterwards.
void ResetDosServices() {
  CloseOpenFiles();
  ForgetStandardInput();
  Arguments.clear();
  DosTestSeams = {};
  ResetArena();
  ForgetEndNotes();
}

}  // namespace shell
