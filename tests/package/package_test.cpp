// The Debian package as a user gets it, and what `make install` and `make
// uninstall` do: the .deb names itself, its version and what it needs; lintian
// finds nothing wrong with it; two builds of the tree give the same bytes; its
// files are where Debian keeps them; its unpacked program shows a sample on a
// terminal; an install under a prefix is taken away again whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/version.h"
#include "support/banner_text.h"
#include "support/pty_harness.h"

namespace {

struct Command {
  int status = -1;
  std::string output;
};

// Runs a shell command line; gives its exit status and standard output.
Command RunCommand(const std::string& line) {
  Command command;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return command;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) command.output.append(buffer, got);
  int status = pclose(pipe);
  command.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return command;
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The value of one field of the package's control file ("" when absent).
std::string ControlField(const std::string& control, const std::string& field) {
  std::istringstream lines(control);
  for (std::string line; std::getline(lines, line);) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    if (line.compare(start, field.size() + 2, field + ": ") == 0)
      return line.substr(start + field.size() + 2);
  }
  return {};
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override { directory = harness::MakeTempDirectory(); }
  void TearDown() override { harness::RemoveTree(directory); }
  std::string directory;
};

TEST_F(Package, TheControlFileNamesThePackageItsVersionAndWhatItNeeds) {
  Command info = RunCommand(std::string("dpkg-deb -I '") + SKIMLORE_DEB + "'");
  ASSERT_EQ(info.status, 0) << SKIMLORE_DEB << " is missing or broken";
  EXPECT_EQ(ControlField(info.output, "Package"), "skimlore");
  EXPECT_EQ(ControlField(info.output, "Version"), std::string(shell::kVersion));
  // Printing is the one use of CUPS: installing a viewer must not pull it in.
  EXPECT_EQ(ControlField(info.output, "Recommends"), "");
  EXPECT_EQ(ControlField(info.output, "Suggests"), "cups-client");
  std::string maintainer = ControlField(info.output, "Maintainer");
  EXPECT_NE(maintainer.find(" <"), std::string::npos) << "an address to write to: " << maintainer;
  // Worked out from the binary: the C library and ncurses at least.
  std::string depends = ControlField(info.output, "Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libncursesw6"), std::string::npos) << depends;
  EXPECT_NE(ControlField(info.output, "Description"), "");
}

// The words after "NAME := " (or "NAME: ") on the line that starts with NAME.
std::vector<std::string> ListAfter(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name, 0) != 0) continue;
    std::istringstream words(line.substr(line.find_first_of(":", name.size()) + 1));
    std::vector<std::string> list;
    for (std::string word; words >> word;) {
      if (word != "=") list.push_back(word.substr(0, word.find(',')));
    }
    return list;
  }
  return {};
}

// What the program needs to build is one list in the Makefile; the package
// build asks for the same, less what build-essential brings.
TEST_F(Package, ItsBuildDependenciesAreTheProgramsPackages) {
  const std::string source = SKIMLORE_SOURCE_DIR;
  std::vector<std::string> program = ListAfter(harness::ReadFile(source + "/Makefile"), "PROGRAM_PACKAGES");
  std::vector<std::string> build = ListAfter(harness::ReadFile(source + "/debian/control"), "Build-Depends");
  ASSERT_FALSE(program.empty());
  ASSERT_FALSE(build.empty());
  for (const std::string& package : program) {
    if (package == "g++" || package == "make") continue;  // build-essential, which is never listed
    EXPECT_NE(std::find(build.begin(), build.end(), package), build.end()) << package;
  }
}

TEST_F(Package, LintianFindsNoErrorAndNoWarning) {
  Command lintian = RunCommand(std::string("lintian --fail-on error,warning '") + SKIMLORE_DEB + "' 2>&1");
  EXPECT_EQ(lintian.status, 0) << lintian.output;
  std::istringstream lines(lintian.output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
  }
}

// Two builds of the same tree in two folders: the dates come from
// debian/changelog and the build's paths are not recorded.
TEST_F(Package, TwoBuildsOfTheTreeGiveTheSameBytes) {
  std::string first = harness::ReadFile(SKIMLORE_DEB);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(harness::ReadFile(SKIMLORE_DEB_AGAIN) == first)
      << "the two .deb files differ: diffoscope " << SKIMLORE_DEB << " " << SKIMLORE_DEB_AGAIN;
}

TEST_F(Package, ItsFilesAreWhereDebianKeepsThemAndItsProgramShowsASample) {
  ASSERT_EQ(RunCommand(std::string("dpkg-deb -x '") + SKIMLORE_DEB + "' '" + directory + "'").status, 0);
  const std::string usr = directory + "/usr";
  const std::string doc = usr + "/share/doc/skimlore";
  for (const std::string& path :
       {usr + "/bin/skimlore", usr + "/share/man/man1/skimlore.1.gz", doc + "/README.md.gz",
        doc + "/changelog.gz", doc + "/copyright", doc + "/samples/tour.txt", doc + "/samples/colours.txt"}) {
    EXPECT_TRUE(IsFile(path)) << path;
  }
  // The page and the README are gzip data that read back as the source tree's.
  EXPECT_EQ(RunCommand("gzip -dc '" + usr + "/share/man/man1/skimlore.1.gz'").output,
            harness::ReadFile(std::string(SKIMLORE_SOURCE_DIR) + "/skimlore.1"));
  EXPECT_EQ(RunCommand("gzip -dc '" + doc + "/README.md.gz'").output,
            harness::ReadFile(std::string(SKIMLORE_SOURCE_DIR) + "/README.md"));
  // Machine-readable: the holder, and the licence text after the heading
  // and holder lines of LICENSE, each line indented and an empty one as ".".
  std::string copyright = harness::ReadFile(doc + "/copyright");
  EXPECT_NE(copyright.find("\nCopyright: 2026 The Skimlore developers\nLicense: Expat\n"), std::string::npos)
      << copyright;
  std::istringstream licence(harness::ReadFile(std::string(SKIMLORE_SOURCE_DIR) + "/LICENSE"));
  std::string expected = "\nLicense: Expat\n";
  int number = 0;
  for (std::string line; std::getline(licence, line);) {
    if (++number > 4) expected += line.empty() ? " .\n" : " " + line + "\n";
  }
  EXPECT_NE(copyright.find(expected), std::string::npos) << "the licence whole:\n" << expected;

  ptyharness::PtyProcess process;
  ASSERT_TRUE(ptyharness::StartInPty(process, {usr + "/bin/skimlore", doc + "/samples/tour.txt"},
                                     {"TERM=xterm-256color", "LC_ALL=C.UTF-8"}));
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Welcome to Skimlore")) << process.output;  // its first line
  ptyharness::SendBytes(process, "\x1b");
  EXPECT_EQ(ptyharness::WaitForExit(process), 0);
  EXPECT_NE(process.output.rfind(harness::BannerText()), std::string::npos) << process.output;
}

TEST_F(Package, UninstallTakesAwayWhatInstallPutInPlace) {
  const std::string prefix = directory + "/prefix";
  const std::string manifest = std::string(SKIMLORE_BUILD_DIR) + "/install_manifest.txt";
  ASSERT_EQ(RunCommand("cmake --install '" + std::string(SKIMLORE_BUILD_DIR) + "' --prefix '" + prefix +
                       "' >/dev/null")
                .status,
            0);
  EXPECT_TRUE(IsFile(prefix + "/bin/skimlore"));
  EXPECT_TRUE(IsFile(prefix + "/share/doc/skimlore/samples/tour.txt"));
  // Something of another program's beside the installed files stays.
  harness::WriteFile(prefix + "/share/doc/other", "not ours");
  Command uninstall = RunCommand("make -s -C '" + std::string(SKIMLORE_SOURCE_DIR) + "' uninstall BUILD='" +
                                 SKIMLORE_BUILD_DIR + "' DESTDIR= >/dev/null");
  EXPECT_EQ(uninstall.status, 0);
  EXPECT_EQ(RunCommand("cd '" + prefix + "' && find . -type f | sort").output, "./share/doc/other\n");
  EXPECT_EQ(RunCommand("cd '" + prefix + "' && find . -path '*skimlore*'").output, "");
  EXPECT_FALSE(IsFile(manifest));
}

}  // namespace
