// The in-process harness: one run of the program with the test seams set.
#include "harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "index/page_loader.h"
#include "index/segment_index.h"
#include "search/search_state.h"
#include "shell/startup.h"
#include "viewer/viewer_state.h"

namespace harness {

// Each byte becomes one key, widened through uint8_t so that a byte such as 0xE9 stays 233 where
// char is signed.
std::vector<ScriptKey> Chars(const std::string& text) {
  std::vector<ScriptKey> keys;
  for (char c : text) keys.push_back(Char(static_cast<uint8_t>(c)));
  return keys;
}

namespace {

// The seams of one run: the options' own, and the captures into its result.
shell::DosSeams SeamsOf(const RunOptions& options, RunResult& result) {
  shell::DosSeams seams;
  seams.reportedDosVersion = options.version;
  seams.refusedNames = options.refusedNames;
  seams.failingReadName = options.failingReadName;
  seams.failingReadsFrom = options.failingReadsFrom;
  seams.threadStartsAllowed = options.threadStartsAllowed;
  // Threads the pool kept from before the run are not the run's to use.
  seams.workerStartLimit = options.threadStartsAllowed;
  seams.countBufferLimit = options.countBufferLimit;
  seams.blockingReadName = options.blockingReadName;
  seams.readsHeld = options.readsHeld;
  seams.spoolReadFailsAfter = options.spoolReadFailsAfter;
  seams.unnamedFilesRefused = options.unnamedFilesRefused;
  seams.largestArenaSize = options.largestArenaSize;
  seams.arenaGrowthStep = options.arenaGrowthStep;
  // These four point into the caller's result, which has to outlive the seams; RunProgram clears
  // them before it returns.
  seams.printerCapture = &result.printed;
  seams.finalRowsCapture = &result.finalRows;
  seams.errorCapture = &result.errorText;
  seams.outputCapture = &result.rendered;
  seams.standardInputIsAFile = 0;  // the test's own standard input is never viewed
  return seams;
}

}  // namespace

RunResult RunProgram(const RunOptions& options) {
  RunResult result;
  char saved[PATH_MAX];
  // An empty string marks a directory that could not be read, and the return to it at the end is
  // then skipped.
  if (::getcwd(saved, sizeof saved) == nullptr) saved[0] = '\0';
  // A directory that cannot be entered ends the run before any program state is touched, with
  // exitCode still -1.
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) return result;
  char cwd[PATH_MAX];
  // Read after the chdir, so the program sees the run's directory and not the test's.
  shell::CurrentDirectory = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";

  // Every subsystem as a fresh program has it, then the run's own seams.
  shell::UseKeyScript();
  shell::ResetScreen();
  shell::ResetDosServices();
  segments::ResetSegments();
  search::ResetSearch();
  viewer::ResetViewer();
  // The run's input is set after the resets, so nothing they clear can take it away.
  shell::KeyScript.assign(options.keys.begin(), options.keys.end());
  shell::Arguments = options.arguments;
  shell::ArenaSize = options.arenaSize;
  shell::DosTestSeams = SeamsOf(options, result);

  // Both ways of ending arrive as exceptions. A script that ran out sets only its flag and leaves
  // exitCode at -1, so a test can tell it from a program end.
  try {
    shell::RunSkimlore();
  } catch (const shell::ProgramEnded& end) {
    result.exitCode = end.exitCode;
  } catch (const shell::KeyScriptExhausted&) {
    result.scriptRanOut = true;
  }
  // Taken before the clean-up below, which would hide a file the program itself left open.
  result.viewedFileOpen = segments::ViewedFile.descriptor >= 0;
  shell::CloseOpenFiles();  // a script that ran out leaves the program mid-read
  // Read after CloseOpenFiles, so that its closes count too, and before the seams are emptied,
  // which sets the counter back.
  result.closesWhileCounting = shell::DosTestSeams.closesWhileCounting;
  // Drops the pointers into result before it goes to the caller.
  shell::DosTestSeams = {};
  shell::KeyScript.clear();
  // Later tests would run in the wrong directory, so a failed return overrides whatever exit code
  // the run gave.
  if (saved[0] != '\0' && ::chdir(saved) != 0) result.exitCode = -2;
  return result;
}

std::string Row(int row) { return shell::RowText(row); }

std::string RowTrimmed(int row) {
  std::string text = Row(row);
  // Only blanks are cut, and only at the right; a row of nothing but blanks gives "".
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

uint8_t Attribute(int row, int column) { return shell::CellAt(row, column).attribute; }
uint8_t Character(int row, int column) { return shell::CellAt(row, column).character; }

std::string MakeTempDirectory() {
  // mkdtemp writes the final name over the X's, so this must be a writable array; "" tells the
  // caller that no directory was made.
  char pattern[] = "/tmp/skimlore-test-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  return made != nullptr ? std::string(made) : std::string();
}

void RemoveTree(const std::string& path) {
  // With an error code remove_all reports failure without throwing, so a teardown cannot fail
  // here.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // An empty file adds nothing and sets only the stream's fail state, so it gives "" just as an
  // unreadable one does.
  text << in.rdbuf();
  return text.str();
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string NumberedLinesWith(int n, const std::map<int, std::string>& replaced) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    auto it = replaced.find(i);
    out += (it != replaced.end() ? it->second : "Line " + std::to_string(i)) + "\r\n";
  }
  return out;
}

std::string NumberedLines(int n, const std::string& prefix) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += prefix + std::to_string(i) + "\r\n";
  return out;
}

std::string LinesHoldingLineFeeds(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "\x03O%02dzzzzzzzzzz\n\r\n", i % 100);
    text += line;
  }
  return text;
}

std::string DegenerateCodeRows() {
  std::string text;
  // The third form needs its length given, as a plain C string would stop at the 0 byte.
  std::vector<std::string> forms = {"\x03\x03", "\x03\x03\x03", std::string("\x03\0", 2), "\x03"};
  for (int i = 0; i < 40; ++i) {
    const std::string& form = forms[static_cast<size_t>(i) % forms.size()];
    std::string line = "row " + std::to_string(i) + " ";
    // A lone 3 goes last, since a character after it would make it a code. Row 3 has 6 + 77 = 83
    // visible characters before it; row 0, of the other kind, has 6 + 1 + 70 + 1 = 78 besides its
    // two forms, and row 2 has exactly 80.
    line += form == "\x03" ? std::string(static_cast<size_t>(74 + i % 8), 'w') + form
                           : form + "A" + std::string(static_cast<size_t>(70 + i % 12), 'w') + form + "B";
    text += line + "\r\n";
  }
  return text;
}

}  // namespace harness
