// Space typed on a real terminal while a search walks a large file: the
// search ends as cancelled with the walk stopped far before the end. That
// the walk has begun, and how far it went, are read from the bytes the
// program's main thread has read (its rchar in /proc), not from a clock:
// the pre-filter's workers read ahead on threads of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "harness.h"
#include "support/pty_harness.h"

namespace {

using ptyharness::PtyProcess;

// Bytes the main thread has read so far, by every read and pread.
long long BytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/io");
  std::string name;
  long long value = -1;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return -1;
}

TEST(SearchOnPty, SpaceDuringALongSearchCancelsItFarBeforeTheEnd) {
  const std::string directory = harness::MakeTempDirectory();
  const std::string path = directory + "/big.txt";
  // Short lines: many pages for the bytes, so the walk takes long enough that
  // a busy machine's delay in typing the Space still stops it early. A TAB
  // in each and a text whose bytes every segment holds, though no line holds
  // the text: the pre-filter clears nothing, so the walk tests every line.
  constexpr int kLines = 3000000;
  const std::string line = "\tof the big file";
  std::string bytes;
  for (int n = 1; n <= kLines; ++n) bytes += "Line " + std::to_string(n) + line + "\r\n";
  harness::WriteFile(path, bytes);
  const long long fileSize = static_cast<long long>(bytes.size());

  PtyProcess process;
  ASSERT_TRUE(
      ptyharness::StartInPty(process, {SKIMLORE_BINARY, path}, {"TERM=xterm-256color", "LC_ALL=C.UTF-8"}));
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Line 23", 20000)) << process.output;
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process, 20000)) << process.output;
  ptyharness::SendBytes(process, "s");
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Search:")) << process.output;
  ptyharness::SendBytes(process, "file of");
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process)) << "the prompt has the text";
  const long long before = BytesRead(process.pid);
  EXPECT_GT(before, 0);
  const size_t seen = process.output.size();
  ptyharness::SendBytes(process, "\r");
  // Pages of the walk being read: the search is under way.
  long long now = before;
  for (int look = 0; look < 200000 && now < before + 65536; ++look) {
    ::usleep(50);
    now = BytesRead(process.pid);
  }
  ASSERT_GE(now, before + 65536) << "the search never started";
  ptyharness::SendBytes(process, " ");
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Cancelled", 20000)) << process.output.substr(seen);
  const long long walked = BytesRead(process.pid) - before;
  // The walk read pages (a page is a little more than its segment) up to
  // where it stopped: far less than the file. How far it gets before the
  // Space is seen depends on the machine's load (a third of the file was
  // seen once under `stress -c 15`), so the bound is half.
  EXPECT_GT(walked, 0);
  EXPECT_LT(walked, fileSize / 2) << "the walk read " << walked << " of " << fileSize << " bytes";
  EXPECT_EQ(process.output.find("Not Found", seen), std::string::npos);
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process)) << "the message waits for a key";
  ptyharness::SendBytes(process, "q");  // closes the message; then Q leaves the file
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  ptyharness::SendBytes(process, "q");
  EXPECT_EQ(ptyharness::WaitForExit(process), 0);
  harness::RemoveTree(directory);
}

}  // namespace
