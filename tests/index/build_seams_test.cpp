// The whole program's build on the line-end count, through the index's
// seams: a view without the threads or buffers it asked for is the single
// pass's, the count's workers run with every signal blocked, and every end
// of the program joins them before it closes the file they read.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fault_checks.h"
#include "harness.h"
#include "index/index_seams.h"
#include "index/page_loader.h"
#include "index/segment_index.h"
#include "key_actions.h"
#include "mark_sink.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_state.h"

namespace {

using harness::Char;
using harness::Extended;
using harness::RunOptions;
using harness::RunResult;
using viewertest::Workspace;

using harness::kF4;

// The build's seams set for counting on four workers in small chunks, and
// put back.
class BuildSeams : public ::testing::Test {
 protected:
  void SetUp() override {
    segments::IndexTestSeams.parallelBuildThreshold = 0;
    segments::IndexTestSeams.parallelChunkSize = 1000;
    segments::IndexTestSeams.buildThreads = 4;
  }
  void TearDown() override { segments::IndexTestSeams = {}; }

  Workspace work_;
};

struct Viewed {
  int32_t lineCount = 0;
  std::vector<int64_t> offsets;
  std::vector<std::string> firstScreen;
  std::vector<std::string> lastScreen;
  friend bool operator==(const Viewed&, const Viewed&) = default;
};

// Views the file to its end (End), then leaves it (Q): its index and the
// two screens.
Viewed ViewToTheEnd(const Workspace& work, RunOptions options) {
  Viewed viewed;
  harness::KeyActions actions;
  actions.At(1, [&] {
    viewed.lineCount = viewer::View.LineCount;
    for (int32_t k = 1; k <= segments::SegmentIndex.NodeCount; ++k)
      viewed.offsets.push_back(segments::FindSegmentNode(k).Offset);
    viewed.firstScreen = viewertest::TextRows();
  });
  actions.At(2, [&] { viewed.lastScreen = viewertest::TextRows(); });
  options.directory = work.path;
  options.arguments = {"numbers.txt"};
  options.keys = {Extended(harness::kEnd), Char('q')};
  faults::ExpectNormalEnd(harness::RunProgram(options));
  return viewed;
}

TEST_F(BuildSeams, AViewWithoutTheThreadsOrBuffersItAskedForIsTheSinglePass) {
  harness::WriteFile(work_.File("numbers.txt"), harness::NumberedLines(5000));
  segments::IndexTestSeams.buildThreads = 1;
  const Viewed single = ViewToTheEnd(work_, RunOptions{});
  ASSERT_EQ(single.lineCount, 5000);
  ASSERT_EQ(single.offsets.size(), 39u);
  EXPECT_EQ(single.lastScreen, viewertest::NumberedRows(5000, 5000));
  segments::IndexTestSeams.buildThreads = 4;
  struct Case {
    const char* what;
    int threadStarts;
    int64_t bufferLimit;
  } cases[] = {{"every thread", -1, -1}, {"no thread", 0, -1}, {"one thread", 1, -1}, {"no buffer", -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.threadStartsAllowed = c.threadStarts;
    options.countBufferLimit = c.bufferLimit;
    EXPECT_EQ(ViewToTheEnd(work_, options), single);
  }
}

// ---- The workers and the program's end ------------------------------------------------

// A file of 1 GiB without a line end, sparse: in chunks of 4 KiB the count
// runs long enough for an end to come in its middle, and the figure it shows
// stays 0, so every wait of the build asks for a key.
std::string SparseGigabyte(const Workspace& work) {
  const std::string path = work.File("sparse.txt");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, int64_t{1} << 30), 0);
  ::close(fd);
  return path;
}

// The signals blocked in the thread `task` of this process.
uint64_t BlockedSignals(const std::string& task) {
  std::ifstream status("/proc/self/task/" + task + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

std::vector<std::string> OtherThreads() {
  std::vector<std::string> tasks;
  DIR* directory = ::opendir("/proc/self/task");
  if (directory == nullptr) return tasks;
  while (struct dirent* entry = ::readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != std::to_string(::getpid())) tasks.push_back(name);
  }
  ::closedir(directory);
  return tasks;
}

TEST_F(BuildSeams, WorkersRunWithEverySignalBlocked) {
  const std::string path = SparseGigabyte(work_);
  shell::DosFile file;
  shell::OpenForReading(file, path);
  harness::VectorSink sink;
  shell::StartLineEndCount(file, file.size, '\r', 128, 4096, 4, harness::SinkOf(sink));
  // The C library blocks every signal in a thread until it is set up: the
  // mask looked at is the one the workers then count under.
  ::usleep(20000);
  const std::vector<std::string> workers = OtherThreads();
  std::vector<uint64_t> masks;
  for (const std::string& task : workers) masks.push_back(BlockedSignals(task));
  shell::CancelLineEndCount();
  shell::CloseFile(file);
  ASSERT_FALSE(workers.empty()) << "the count had ended before its workers were looked at";
  for (uint64_t mask : masks) {
    for (int signalNumber :
         {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH, SIGUSR1, SIGALRM, SIGPIPE}) {
      EXPECT_NE(mask & (uint64_t{1} << (signalNumber - 1)), 0u)
          << "signal " << signalNumber << " in " << std::hex << mask;
    }
  }
}

struct EndCase {
  const char* what;
  std::vector<harness::ScriptKey> keys;
  std::function<void()> atFirstKey;  // as the first key becomes typed
  int exitCode;
  bool failingRead;  // the count itself ends the program, with no key
};

// Ctrl-C, SIGTERM and a failed read in the middle of a count: the workers
// are stopped and joined before the file they read is closed, and the run
// ends as that end must.
TEST_F(BuildSeams, AnEndInTheMiddleOfACountJoinsTheWorkersBeforeTheFileIsClosed) {
  const std::string path = SparseGigabyte(work_);
  segments::IndexTestSeams.parallelChunkSize = 4096;
  bool counting = false;
  auto stillCounting = [&] { counting = shell::LineEndCountReads(segments::ViewedFile.descriptor); };
  const EndCase cases[] = {
      {"Ctrl-C", {harness::DuringWork(harness::Break(), 1)}, stillCounting, 255, false},
      {"SIGTERM",
       {harness::DuringWork(Extended(kF4), 1)},
       [&] {
         stillCounting();
         shell::RaiseSignalEnd(SIGTERM);  // as its handler does
       },
       128 + SIGTERM,
       false},
      {"a failed read", {}, nullptr, 100, true},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    counting = c.failingRead;
    harness::KeyActions actions;
    if (c.atFirstKey) actions.At(1, c.atFirstKey);
    RunOptions options;
    options.directory = work_.path;
    options.arguments = {"sparse.txt"};
    options.keys = c.keys;
    if (c.failingRead) {
      options.failingReadName = "sparse.txt";  // as the directory search names it
      options.failingReadsFrom = int64_t{1} << 29;
    }
    RunResult result = harness::RunProgram(options);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_FALSE(result.scriptRanOut);
    EXPECT_TRUE(counting) << "the end came after the count";
    EXPECT_EQ(result.closesWhileCounting, 0) << "the file was closed under the workers";
    EXPECT_FALSE(result.viewedFileOpen);
    if (c.failingRead) {
      EXPECT_EQ(result.errorText, "skimlore: sparse.txt: Input/output error\n");
    }
  }
}

// A worker stuck in a read that never returns (a hung network file) does
// not hold an end: a Ctrl-C ends the run about a second later with its code
// and the final rows, the file left open under the worker; a second Ctrl-C
// during that second ends it at once.
TEST_F(BuildSeams, AnEndWhileAWorkerIsStuckInAReadEndsWithinABound) {
#if defined(__SANITIZE_THREAD__)
  // The worker the end leaves inside its read has read the run's seams,
  // which the harness then resets: a race by design of the test alone.
  GTEST_SKIP() << "the stuck worker reads seams the harness resets";
#endif
  harness::WriteFile(work_.File("hung.txt"), harness::NumberedLines(20000));
  std::atomic<bool> held{true};
  RunOptions options;
  options.directory = work_.path;
  options.arguments = {"hung.txt"};
  options.keys = {harness::DuringWork(harness::Break(), 3)};
  options.blockingReadName = "hung.txt";
  options.readsHeld = &held;
  const auto start = std::chrono::steady_clock::now();
  RunResult result = harness::RunProgram(options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_FALSE(result.scriptRanOut);
  EXPECT_GE(seconds, 0.9) << "the end did not give the workers their second";
  EXPECT_LT(seconds, 5.0);
  EXPECT_NE(result.finalRows.find("^C"), std::string::npos) << result.finalRows;
  EXPECT_TRUE(shell::WorkersAbandoned());
  EXPECT_EQ(result.closesWhileCounting, 0) << "the file was closed under the stuck worker";
  held = false;
  EXPECT_TRUE(shell::WorkersLeftAfterAbandon(5000));

  // The second Ctrl-C, as the terminal's input gives it, in a child: its
  // end is the emergency one, which leaves from where it stands.
  held = true;
  const pid_t child = ::fork();
  if (child == 0) {
    std::thread second([] {
      ::usleep(300000);
      shell::RaiseBreak();
    });
    second.detach();
    harness::RunProgram(options);
    ::_exit(1);  // the emergency end never comes back here
  }
  const auto forked = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const double childSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - forked).count();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_LT(childSeconds, 0.9) << "the second Ctrl-C waited for the workers";
  held = false;
}

}  // namespace
