// Standard input viewed as a file that grows, the program on a pty and its
// input from a pipe: the view starts before the input ends, takes in what
// arrives, leaves nothing behind in the temporary folder, and stops the
// copy of an endless input before the temporary file system fills.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"
#include "support/pty_harness.h"

namespace {

const std::vector<std::string> kTerminal = {"TERM=xterm-256color", "LC_ALL=C.UTF-8"};
const std::string kEnd = "\033[F";

class StandardInput : public ::testing::Test {
 protected:
  void SetUp() override { directory = harness::MakeTempDirectory(); }
  void TearDown() override { harness::RemoveTree(directory); }

  // `producer | skimlore ARGUMENTS`, the temporary folder TMPDIR (the test's
  // own), standard error into a file.
  bool Start(ptyharness::PtyProcess& process, const std::string& producer, const std::string& arguments,
             const std::string& temporary = "") {
    std::vector<std::string> environment = kTerminal;
    environment.push_back("TMPDIR=" + (temporary.empty() ? directory + "/tmp" : temporary));
    harness::WriteFile(directory + "/producer.sh", producer);
    ::mkdir((directory + "/tmp").c_str(), 0700);
    // Through a FIFO, so that the pty's process is the program itself.
    ::mkfifo((directory + "/fifo").c_str(), 0600);
    return ptyharness::StartInPty(
        process,
        {"/bin/sh", "-c",
         "cd \"$1\" && { sh producer.sh >fifo & } && exec \"$0\" " + arguments + " <fifo 2>stderr",
         SKIMLORE_BINARY, directory},
        environment);
  }
  std::string Err() { return harness::ReadFile(directory + "/stderr"); }

  std::string directory;
};

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* list = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(list)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(list);
  }
  return names;
}

// Lines the producer writes, "Prefix 1" to "Prefix n" with CR LF.
std::string Lines(const std::string& prefix, int n) {
  return "i=1; while [ $i -le " + std::to_string(n) + " ]; do printf '" + prefix +
         " %d\\r\\n' $i; i=$((i+1)); done\n";
}

TEST_F(StandardInput, AViewOfASlowPipeTakesInWhatArrivesAfterItStarted) {
  ptyharness::PtyProcess process;
  const std::string producer = Lines("Early", 10) + "sleep 1\n" + Lines("Late", 300) +
                               "printf 'needle here\\r\\n'\nsleep 1\n" + Lines("Tail", 5) + "sleep 30\n";
  ASSERT_TRUE(Start(process, producer, "-"));
  // The view starts while the producer sleeps, named as standard input.
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Early 10", 10000)) << process.output;
  ASSERT_TRUE(ptyharness::ReadUntil(process, "(STANDARD INPUT)", 5000)) << process.output;
  EXPECT_EQ(process.output.find("Late 1"), std::string::npos);
  // The lines that arrive are shown without a key.
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Late 13", 10000)) << process.output;
  size_t from = process.output.size();
  ptyharness::SendBytes(process, "s");
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Search", 5000, from)) << process.output;
  ptyharness::SendBytes(process, "needle\r");
  ASSERT_TRUE(ptyharness::ReadUntil(process, " here", 10000, from)) << process.output;
  // End takes in the tail that came after the view's page filled.
  ptyharness::SendBytes(process, "\033[H");
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Early 1", 10000, from)) << process.output;
  ::sleep(2);  // the tail has arrived
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  from = process.output.size();
  ptyharness::SendBytes(process, kEnd);
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Tail 5", 10000, from)) << process.output;
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  ptyharness::SendBytes(process, "\033");
  // Esc ends at once, the producer still sleeping.
  EXPECT_EQ(ptyharness::WaitForExit(process, 5000), 0) << process.output;
  EXPECT_EQ(Err(), "");
}

TEST_F(StandardInput, NamedTwiceItIsViewedOnceThenRefused) {
  ptyharness::PtyProcess process;
  ASSERT_TRUE(Start(process, "printf 'Only once\\r\\n'\n", "- -"));
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Only once", 10000)) << process.output;
  ptyharness::SendBytes(process, "q");
  EXPECT_EQ(ptyharness::WaitForExit(process, 5000), 2) << process.output;
  EXPECT_NE(process.output.find("File not found! - (STANDARD INPUT)"), std::string::npos) << process.output;
  EXPECT_EQ(Err(), "skimlore: -: file not found (standard input was read to its end before)\n");
}

TEST_F(StandardInput, WithoutANameAPipeIsViewedAndATerminalIsRefused) {
  ptyharness::PtyProcess piped;
  ASSERT_TRUE(Start(piped, "printf 'From a pipe\\r\\n'\n", ""));
  ASSERT_TRUE(ptyharness::ReadUntil(piped, "From a pipe", 10000)) << piped.output;
  ptyharness::SendBytes(piped, "\033");
  EXPECT_EQ(ptyharness::WaitForExit(piped, 5000), 0);

  ptyharness::PtyProcess terminal;
  ASSERT_TRUE(ptyharness::StartInPty(terminal, {SKIMLORE_BINARY}, kTerminal));
  EXPECT_EQ(ptyharness::WaitForExit(terminal, 5000), 1);
  EXPECT_NE(terminal.output.find("At least one filename must be specified!"), std::string::npos);
  // Named, the terminal is still not a file: its bytes are the keys.
  ptyharness::PtyProcess named;
  ASSERT_TRUE(ptyharness::StartInPty(named, {SKIMLORE_BINARY, "-"}, kTerminal));
  EXPECT_EQ(ptyharness::WaitForExit(named, 5000), 2);
  EXPECT_NE(named.output.find("File not found! - (STANDARD INPUT)"), std::string::npos) << named.output;
}

TEST_F(StandardInput, AKilledViewLeavesNoFileInTheTemporaryFolder) {
  ptyharness::PtyProcess process;
  ASSERT_TRUE(Start(process, Lines("Row", 200) + "sleep 30\n", "-"));
  const std::vector<std::string> before = Listing(directory + "/tmp");
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Row 23", 10000)) << process.output;
  EXPECT_EQ(Listing(directory + "/tmp"), before) << "the spool has no name while it is used";
  ::kill(process.pid, SIGKILL);
  ptyharness::WaitForExit(process, 5000);
  EXPECT_EQ(Listing(directory + "/tmp"), before);
}

// An endless producer on a temporary file system of 4 MiB, which the test
// mounts (CI runs as root; elsewhere the test is skipped).
TEST_F(StandardInput, AnEndlessInputStopsBeforeTheTemporaryFileSystemIsFull) {
  const std::string small = directory + "/small";
  ::mkdir(small.c_str(), 0700);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
  // Unmounted however the test ends, so that a failed assertion leaves no
  // mount behind (nor a test folder that cannot be removed).
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  {
    ptyharness::PtyProcess process;
    ASSERT_TRUE(Start(process, "yes \"$(printf 'yes\\r')\"\n", "-", small));
    ASSERT_TRUE(ptyharness::ReadUntil(process, "yes", 10000)) << process.output;
    ::sleep(2);  // long enough to fill 4 MiB many times over
    ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
    size_t from = process.output.size();
    ptyharness::SendBytes(process, kEnd);
    // The last line at the top: the rows below it blank.
    ASSERT_TRUE(ptyharness::ReadUntil(process, "\033[24d\033[K", 10000, from)) << process.output;
    ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
    ptyharness::SendBytes(process, "\033");
    EXPECT_EQ(ptyharness::WaitForExit(process, 5000), 0) << process.output;
    const std::string err = Err();
    EXPECT_EQ(err.rfind("skimlore: standard input: the spooling stopped after ", 0), 0u) << err;
    EXPECT_NE(err.find(" bytes: the temporary file system would fall under 5 % free\n"), std::string::npos)
        << err;
  }
}

}  // namespace
