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

// The package's files lie side by side, as the .changes names them, so that
// lintian checks them all: the package, its debug symbols and the
// .buildinfo.
std::string ChangesFile() {
  std::string changes = SKIMLORE_DEB;
  return changes.replace(changes.rfind(".deb"), std::string::npos, ".changes");
}

TEST_F(Package, LintianFindsNoErrorAndNoWarningInAnyFileOfTheBuild) {
  const std::string changes = harness::ReadFile(ChangesFile());
  ASSERT_FALSE(changes.empty()) << ChangesFile();
  const std::string folder = ChangesFile().substr(0, ChangesFile().rfind('/') + 1);
  const std::string version(shell::kVersion);
  for (const std::string& name : {"skimlore_" + version + "_", "skimlore-dbgsym_" + version + "_"}) {
    EXPECT_NE(changes.find(" " + name), std::string::npos) << name << " in\n" << changes;
  }
  // Every file the .changes lists is there beside it.
  std::istringstream lines(changes.substr(changes.find("\nFiles:\n") + 8));
  int listed = 0;
  for (std::string line; std::getline(lines, line) && line.rfind(" ", 0) == 0; ++listed) {
    const std::string name = line.substr(line.rfind(' ') + 1);
    EXPECT_TRUE(IsFile(folder + name)) << folder + name;
  }
  EXPECT_EQ(listed, 3) << "the package, its debug symbols and the .buildinfo:\n" << changes;

  // lintian leaves its ELF caches (mldbm-elf-*) in TMPDIR: the test's folder.
  Command lintian =
      RunCommand("TMPDIR='" + directory + "' lintian --fail-on error,warning '" + ChangesFile() + "' 2>&1");
  EXPECT_EQ(lintian.status, 0) << lintian.output;
  std::istringstream said(lintian.output);
  for (std::string line; std::getline(said, line);) {
    EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
  }
}

// The package's autopkgtest (debian/tests), run against the unpacked
// package: --version, --help and a sample viewed on a pty, left with Esc.
TEST_F(Package, ItsAutopkgtestPassesOnTheUnpackedPackage) {
  ASSERT_EQ(RunCommand(std::string("dpkg-deb -x '") + SKIMLORE_DEB + "' '" + directory + "'").status, 0);
  EXPECT_NE(
      harness::ReadFile(std::string(SKIMLORE_SOURCE_DIR) + "/debian/tests/control").find("Tests: smoke"),
      std::string::npos);
  Command smoke = RunCommand("PATH='" + directory + "/usr/bin':\"$PATH\" SKIMLORE_SAMPLES='" + directory +
                             "/usr/share/doc/skimlore/samples' AUTOPKGTEST_TMP='" + directory +
                             "' setsid sh '" + SKIMLORE_SOURCE_DIR + "/debian/tests/smoke' < /dev/null 2>&1");
  EXPECT_EQ(smoke.status, 0) << smoke.output;
  EXPECT_NE(smoke.output.find("version: skimlore " + std::string(shell::kVersion) + "\n"), std::string::npos)
      << smoke.output;
  EXPECT_NE(smoke.output.find("left it with Esc: exit status 0"), std::string::npos) << smoke.output;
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
        doc + "/NEWS.md.gz", doc + "/changelog.gz", doc + "/copyright", doc + "/samples/tour.txt",
        doc + "/samples/colours.txt"}) {
    EXPECT_TRUE(IsFile(path)) << path;
  }
  EXPECT_FALSE(IsFile(doc + "/install_manifest.txt")) << "dpkg keeps its own list";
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

// Installed under a DESTDIR, then taken away again from a tree with no
// build at all (as after `make clean`): the list goes in with the files.
TEST_F(Package, UninstallAfterACleanTakesAwayWhatInstallPutInPlace) {
  const std::string destination = directory + "/destination";
  const std::string prefix = destination + "/usr/local";
  ASSERT_EQ(RunCommand("DESTDIR='" + destination + "' cmake --install '" + std::string(SKIMLORE_BUILD_DIR) +
                       "' --prefix /usr/local >/dev/null")
                .status,
            0);
  EXPECT_TRUE(IsFile(prefix + "/bin/skimlore"));
  EXPECT_TRUE(IsFile(prefix + "/share/doc/skimlore/samples/tour.txt"));
  EXPECT_TRUE(IsFile(prefix + "/share/doc/skimlore/install_manifest.txt"));
  // Something of another program's beside the installed files stays.
  harness::WriteFile(prefix + "/share/doc/other", "not ours");
  Command uninstall =
      RunCommand("make -s -C '" + std::string(SKIMLORE_SOURCE_DIR) + "' uninstall BUILD='" + directory +
                 "/no-build' PREFIX=/usr/local DESTDIR='" + destination + "' >/dev/null");
  EXPECT_EQ(uninstall.status, 0);
  EXPECT_EQ(RunCommand("cd '" + destination + "' && find . -type f | sort").output,
            "./usr/local/share/doc/other\n");
  EXPECT_EQ(RunCommand("cd '" + destination + "' && find . -path '*skimlore*'").output, "");
  // Nothing left to take away is said, not passed over.
  EXPECT_NE(RunCommand("make -s -C '" + std::string(SKIMLORE_SOURCE_DIR) +
                       "' uninstall PREFIX=/usr/local DESTDIR='" + destination + "' 2>&1")
                .status,
            0);
}

// install-strip puts the program in place without its symbols.
TEST_F(Package, InstallStripInstallsAProgramWithoutSymbols) {
  const std::string destination = directory + "/destination";
  ASSERT_EQ(RunCommand("DESTDIR='" + destination + "' cmake --install '" + std::string(SKIMLORE_BUILD_DIR) +
                       "' --prefix /usr --strip >/dev/null")
                .status,
            0);
  const std::string program = destination + "/usr/bin/skimlore";
  ASSERT_TRUE(IsFile(program));
  EXPECT_EQ(RunCommand("readelf -S '" + program + "' | grep -c -e '\\.symtab' -e '\\.debug_info'").output,
            "0\n");
  EXPECT_NE(RunCommand("readelf -S '" + std::string(SKIMLORE_BUILD_DIR) + "/skimlore' | grep -c '\\.symtab'")
                .output,
            "0\n");
}

}  // namespace
