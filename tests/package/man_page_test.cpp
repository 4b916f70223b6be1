// The man page: it renders without a warning, carries the build's version, has
// the sections a Debian user looks for, and names every runtime error the
// program can end with.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "harness.h"
#include "platform/dos.h"
#include "platform/version.h"

namespace {

const std::string kPage = std::string(SKIMLORE_SOURCE_DIR) + "/skimlore.1";

std::string PageSource() { return harness::ReadFile(kPage); }

// The text between ".SH name" and the next section heading.
std::string Section(const std::string& page, const std::string& name) {
  std::string heading = "\n.SH " + name + "\n";
  size_t start = page.find(heading);
  if (start == std::string::npos) return {};
  start += heading.size();
  size_t end = page.find("\n.SH ", start);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The numbers that head the entries of a section: lines ".B 2, 3, 4, 5".
std::set<int> EntryNumbers(const std::string& section) {
  std::set<int> numbers;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".B ", 0) != 0) continue;
    std::istringstream words(line.substr(3));
    for (std::string word; std::getline(words, word, ',');) {
      size_t first = word.find_first_not_of(' ');
      if (first == std::string::npos || word.find_first_not_of("0123456789", first) != std::string::npos)
        continue;
      numbers.insert(std::stoi(word.substr(first)));
    }
  }
  return numbers;
}

// What a command says on standard error, and whether it exited 0.
std::string ErrorsOf(const std::string& command, bool& exitedZero) {
  FILE* pipe = popen((command + " 2>&1 >/dev/null").c_str(), "r");
  if (pipe == nullptr) return "cannot run " + command;
  std::string said;
  char buffer[512];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, got);
  int status = pclose(pipe);
  exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return said;
}

// Every character renders in every locale: groff with every warning on
// (-ww) for a UTF-8 and an ASCII terminal, and man itself in the C and the
// C.UTF-8 locale (which picks the device by the locale).
TEST(ManPage, RendersWithoutAWarningInEveryLocale) {
  const std::string page = "'" + kPage + "'";
  for (const std::string& command :
       {"groff -ww -man -Tutf8 " + page, "groff -ww -man -Tascii " + page,
        "env LANG=C LC_ALL=C MANWIDTH=80 man --warnings -l " + page,
        "env LANG=C.UTF-8 LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + page}) {
    bool exitedZero = false;
    EXPECT_EQ(ErrorsOf(command, exitedZero), "") << command;
    EXPECT_TRUE(exitedZero) << command << " (groff is part of groff-base, man of man-db)";
  }
}

TEST(ManPage, CarriesTheVersionAndTheSectionsAUserLooksFor) {
  std::string page = PageSource();
  ASSERT_FALSE(page.empty()) << kPage;
  std::string title = page.substr(0, page.find('\n'));
  EXPECT_NE(title.find("\"Skimlore " + std::string(shell::kVersion) + "\""), std::string::npos) << title;
  for (const char* name : {"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "EXIT STATUS", "ENVIRONMENT",
                           "DIAGNOSTICS", "LIMITS", "NOTES", "EXAMPLES", "SEE ALSO"}) {
    EXPECT_NE(Section(page, name), "") << name;
  }
  std::string environment = Section(page, "ENVIRONMENT");
  for (const char* variable : {"TERM", "LC_ALL", "LC_CTYPE", "LANG", "COLORTERM", "PATH"}) {
    EXPECT_NE(environment.find(variable), std::string::npos) << variable;
  }
}

TEST(ManPage, NamesEveryRuntimeErrorInExitStatusAndDiagnostics) {
  std::string page = PageSource();
  std::string exitStatus = Section(page, "EXIT STATUS");
  std::string diagnostics = Section(page, "DIAGNOSTICS");
  EXPECT_EQ(EntryNumbers(exitStatus).count(255), 1u) << "Ctrl-C";
  for (int number :
       {shell::kErrorFileNotFound, shell::kErrorPathNotFound, shell::kErrorTooManyFiles,
        shell::kErrorAccessDenied, shell::kErrorRead, shell::kErrorDeviceWriteFault, shell::kErrorNoTerminal,
        shell::kErrorStackTooSmall, shell::kErrorHeapOverflow, shell::kErrorUnhandled}) {
    EXPECT_EQ(EntryNumbers(exitStatus).count(number), 1u) << number;
    EXPECT_EQ(EntryNumbers(diagnostics).count(number), 1u) << number;
  }
}

}  // namespace
