// The line-end count and the whole program's build against what they cannot
// get: threads refused (by the seam, by a process limit for an unprivileged
// user, by an address-space limit) and chunk buffers refused, each giving the
// count a byte-by-byte model gives and the view the single pass gives; a read
// that fails ending the program as a read error. And the count's workers
// against the program's end: they run with every signal blocked, and every
// end joins them before it closes the file they read.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fault_checks.h"
#include "harness.h"
#include "index/page_loader.h"
#include "index/segment_index.h"
#include "key_actions.h"
#include "shell/dos.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_state.h"

namespace {

using harness::Char;
using harness::Extended;
using harness::RunOptions;
using harness::RunResult;
using viewertest::Workspace;

constexpr uid_t kNobody = 65534;
constexpr uint8_t kF4 = 62;  // not in the key table: it only brings the status line

// What a count gives, in a form that compares and prints.
struct Counted {
  int64_t lineEnds = 0;
  int64_t pastLast = 0;
  int64_t scanned = 0;
  std::vector<std::pair<int64_t, int>> marks;  // offset, following byte (-1 none)
  friend bool operator==(const Counted&, const Counted&) = default;
};

std::ostream& operator<<(std::ostream& out, const Counted& counted) {
  out << counted.lineEnds << " line ends, past the last " << counted.pastLast << ", scanned "
      << counted.scanned << ", " << counted.marks.size() << " marks:";
  for (size_t i = 0; i < counted.marks.size() && i < 12; ++i)
    out << " " << counted.marks[i].first << "/" << counted.marks[i].second;
  return out;
}

// Byte by byte: every CR, and a mark at each `every`th.
Counted ModelCount(const std::string& bytes, int32_t every) {
  Counted counted;
  counted.scanned = static_cast<int64_t>(bytes.size());
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != '\r') continue;
    counted.pastLast = static_cast<int64_t>(at) + 1;
    if (++counted.lineEnds % every == 0) {
      counted.marks.emplace_back(static_cast<int64_t>(at),
                                 at + 1 < bytes.size() ? static_cast<uint8_t>(bytes[at + 1]) : -1);
    }
  }
  return counted;
}

// A sink of marks in a vector at their numbers. Its guess of room is at
// most `guessRoom` marks (-1: all it is asked for): the marks it has no room
// for at first are placed by a second read of their chunks.
struct VectorSink {
  std::vector<std::pair<int64_t, int>> marks;
  int64_t guessRoom = -1;
  int roomsAsked = 0;
};

int64_t VectorRoom(void* context, int64_t marks, bool must) {
  VectorSink& sink = *static_cast<VectorSink*>(context);
  ++sink.roomsAsked;
  if (!must && sink.guessRoom >= 0) marks = std::min(marks, sink.guessRoom);
  if (static_cast<int64_t>(sink.marks.size()) < marks)
    sink.marks.resize(static_cast<size_t>(marks), {-7, -7});
  return static_cast<int64_t>(sink.marks.size());
}

void VectorPlace(void* context, int64_t number, int64_t offset, int16_t following) {
  static_cast<VectorSink*>(context)->marks[static_cast<size_t>(number - 1)] = {offset, following};
}

shell::LineEndMarkSink SinkOf(VectorSink& sink) {
  return shell::LineEndMarkSink{&sink, VectorRoom, VectorPlace};
}

// The count's figures and the marks it placed.
Counted CountedOf(const shell::LineEndCountResult& result, VectorSink& sink) {
  Counted counted{result.lineEnds, result.pastLastLineEnd, result.scanned, sink.marks};
  counted.marks.resize(static_cast<size_t>(result.marks));
  return counted;
}

// A count of the whole file through the interface as the build uses it:
// waits in short steps, the figure never falling.
Counted CountFile(const std::string& path, int threads, int64_t chunk, int32_t every,
                  int64_t guessRoom = -1) {
  shell::DosFile file;
  shell::OpenForReading(file, path);
  VectorSink sink;
  sink.guessRoom = guessRoom;
  shell::StartLineEndCount(file, file.size, '\r', every, chunk, threads, SinkOf(sink));
  int64_t shown = 0;
  for (bool done = false; !done;) {
    int64_t counted = 0;
    done = shell::WaitLineEndCount(20, counted);
    EXPECT_GE(counted, shown);
    shown = counted;
  }
  shell::LineEndCountResult result;
  shell::FinishLineEndCount(result);
  shell::CloseFile(file);
  return CountedOf(result, sink);
}

// Bytes where the count could part from the model: CR LF and bare CRs at
// random, CR CR LF, a CR LF astride each 64 KiB block of the caller's pass,
// and a CR as the very last byte.
std::string AwkwardBytes() {
  std::mt19937 random(20);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\t', '\r', 'c', 'd', 'e', 'f'};
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += alphabet[random() % sizeof alphabet];
  for (size_t block = 65536; block < bytes.size(); block += 65536) {
    bytes[block - 1] = '\r';
    bytes[block] = '\n';
  }
  bytes += "\r\r\nlast\r";
  return bytes;
}

class LineEndCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = AwkwardBytes();
    harness::WriteFile(work_.File("awkward.txt"), bytes_);
    path_ = work_.File("awkward.txt");
  }
  void TearDown() override { shell::Seams = {}; }

  Workspace work_;
  std::string bytes_;
  std::string path_;
};

// Runs `count` in a child set up by `limit` (false: it could not be) and
// gives what the child wrote back; a child that crashed or aborted gives
// its signal, one that ended with an exception or a program end says so.
std::string InChild(const std::function<bool()>& limit, const std::function<std::string()>& count) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string report;
    try {
      report = limit() ? count() : "the limit could not be set";
    } catch (const std::exception& error) {
      report = std::string("exception: ") + error.what();
    } catch (const shell::ProgramEnded& end) {
      report = "ended with " + std::to_string(end.exitCode);
    }
    size_t done = 0;
    while (done < report.size()) {
      ssize_t wrote = ::write(channel[1], report.data() + done, report.size() - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status)) + ": " + report;
  return report;
}

std::string Printed(const Counted& counted) {
  std::ostringstream out;
  out << counted;
  return out.str();
}

struct Shortage {
  const char* what;
  int threadStarts;     // -1 any
  int64_t bufferLimit;  // in chunks with their extra byte; -1 any
};

// Four workers asked for, fewer (or none) had: the same count. Each case
// runs in a child, where the pool starts with no thread kept from an
// earlier count, so that a refused start leaves the count without it.
TEST_F(LineEndCountTest, WhatTheCountCannotGetItDoesWithLessAndCountsTheSame) {
  const Shortage shortages[] = {
      {"every thread", -1, -1},           {"no thread at all", 0, -1},
      {"one thread of four", 1, -1},      {"three threads of four", 3, -1},
      {"no buffer at all", -1, 0},        {"buffers for one worker", -1, 2},
      {"buffers for two workers", -1, 5}, {"one thread, buffers for one", 1, 2},
  };
  for (int32_t every : {1, 128}) {
    const Counted model = ModelCount(bytes_, every);
    for (int64_t chunk : {int64_t{1000}, int64_t{65536}}) {
      // Room for every mark at once, for none, or for a few: the marks of
      // a chunk placed from its one read, or from a second one.
      for (int64_t room : {int64_t{-1}, int64_t{0}, int64_t{7}})
        for (const Shortage& shortage : shortages) {
          SCOPED_TRACE(std::string(shortage.what) + ", chunks of " + std::to_string(chunk) + ", every " +
                       std::to_string(every) + ", room " + std::to_string(room));
          const std::string counted = InChild(
              [&] {
                shell::Seams.threadStartsAllowed = shortage.threadStarts;
                shell::Seams.countBufferLimit =
                    shortage.bufferLimit < 0 ? -1 : shortage.bufferLimit * (chunk + 1);
                return true;
              },
              [&] {
                const Counted got = CountFile(path_, 4, chunk, every, room);
                std::string report = got == model ? "the model's count" : Printed(got);
                // It used the threads it had.
                if (shortage.threadStarts > 0 && shell::Seams.threadStartsAllowed != 0)
                  report += ", starts left";
                if (::testing::Test::HasFailure()) report += ", a check of the waits failed";
                return report;
              });
          EXPECT_EQ(counted, "the model's count") << "the model: " << model;
        }
    }
  }
}

// Without a worker the caller's own pass counts within the waits: a wait
// returns after its time however large the file, the figure rising.
TEST_F(LineEndCountTest, TheCallersPassKeepsToItsWaits) {
  std::string lines;
  for (int line = 0; line < 400000; ++line) lines += "x\r\n";
  harness::WriteFile(work_.File("long.txt"), lines);
  shell::Seams.threadStartsAllowed = 0;
  shell::Seams.workerStartLimit = 0;  // none of the threads the pool kept, either
  shell::DosFile file;
  shell::OpenForReading(file, work_.File("long.txt"));
  VectorSink sink;
  shell::StartLineEndCount(file, file.size, '\r', 128, 4096, 4, SinkOf(sink));
  int64_t counted = 0;
  int waits = 0;
  std::vector<int64_t> figures;
  for (bool done = false; !done; ++waits) {
    done = shell::WaitLineEndCount(0, counted);  // a wait of no time still counts a block
    figures.push_back(counted);
    ASSERT_LT(waits, 100000);
  }
  shell::LineEndCountResult result;
  shell::FinishLineEndCount(result);
  shell::CloseFile(file);
  EXPECT_GT(waits, 10) << "a block a wait at the least";
  EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end()));
  EXPECT_EQ(result.lineEnds, 400000);
  EXPECT_EQ(figures.back(), 400000);
}

// A file cut after its open: the count stops where the file now ends,
// with the model's count of what is left, by the workers and by the
// caller's thread.
TEST_F(LineEndCountTest, AFileThatShrankIsCountedToWhereItNowEnds) {
  for (int threadStarts : {-1, 0}) {
    for (int64_t cut : {int64_t{150001}, int64_t{299999}, int64_t{0}}) {
      SCOPED_TRACE(std::string(threadStarts < 0 ? "workers" : "the caller's thread") + ", cut to " +
                   std::to_string(cut));
      harness::WriteFile(path_, bytes_);
      shell::Seams.threadStartsAllowed = threadStarts;
      shell::Seams.workerStartLimit = threadStarts;
      shell::DosFile file;
      shell::OpenForReading(file, path_);
      ASSERT_EQ(::truncate(path_.c_str(), cut), 0);
      VectorSink sink;
      shell::StartLineEndCount(file, file.size, '\r', 1, 1000, 4, SinkOf(sink));
      int64_t counted = 0;
      while (!shell::WaitLineEndCount(20, counted)) {
      }
      shell::LineEndCountResult result;
      shell::FinishLineEndCount(result);
      shell::CloseFile(file);
      EXPECT_EQ(CountedOf(result, sink), ModelCount(bytes_.substr(0, static_cast<size_t>(cut)), 1));
    }
  }
}

// A file cut or grown between the count of its chunks and the second read
// of those whose marks had no room yet: the count ends at the start of the
// first chunk that came short, with the model's count of the bytes before
// it (the build reads on from there); what was added is not counted.
TEST_F(LineEndCountTest, AFileChangedBeforeTheSecondReadCountsWhatStayed) {
  struct Change {
    int64_t size;  // the file's size for the second read
    bool cut;
  };
  for (const Change& change : {Change{150500, true}, Change{1, true}, Change{400000, false}}) {
    SCOPED_TRACE((change.cut ? "cut to " : "grown to ") + std::to_string(change.size));
    harness::WriteFile(path_, bytes_);
    shell::DosFile file;
    shell::OpenForReading(file, path_);
    struct Changing {
      VectorSink sink;
      std::string path;
      int64_t size;
    } changing{{}, path_, change.size};
    changing.sink.guessRoom = 0;
    const shell::LineEndMarkSink sink{&changing,
                                      [](void* context, int64_t marks, bool must) {
                                        Changing& it = *static_cast<Changing*>(context);
                                        if (must) {
                                          EXPECT_EQ(::truncate(it.path.c_str(), it.size), 0);
                                        }
                                        return VectorRoom(&it.sink, marks, must);
                                      },
                                      [](void* context, int64_t number, int64_t offset, int16_t following) {
                                        VectorPlace(&static_cast<Changing*>(context)->sink, number, offset,
                                                    following);
                                      }};
    shell::StartLineEndCount(file, file.size, '\r', 128, 1000, 4, sink);
    int64_t counted = 0;
    while (!shell::WaitLineEndCount(20, counted)) {
    }
    shell::LineEndCountResult result;
    shell::FinishLineEndCount(result);
    shell::CloseFile(file);
    const Counted got = CountedOf(result, changing.sink);
    if (change.cut) {
      EXPECT_LE(got.scanned, change.size);
      EXPECT_EQ(got.scanned % 1000, 0);
    } else {
      EXPECT_EQ(got.scanned, static_cast<int64_t>(bytes_.size()));
    }
    Counted model = ModelCount(bytes_.substr(0, static_cast<size_t>(got.scanned)), 128);
    model.scanned = got.scanned;
    // A mark on the last byte before the cut was placed with the byte after it.
    if (!model.marks.empty() && model.marks.back().second < 0 &&
        got.scanned < static_cast<int64_t>(bytes_.size())) {
      model.marks.back().second = static_cast<uint8_t>(bytes_[static_cast<size_t>(got.scanned)]);
    }
    EXPECT_EQ(got, model);
  }
}

// A read that fails in the middle of the count, by a worker or by the
// caller's pass, ends the program with runtime error 100 on the caller's
// thread, the workers joined.
TEST_F(LineEndCountTest, AReadThatFailsEndsWithRuntimeError100) {
  for (int threadStarts : {-1, 0}) {
    SCOPED_TRACE(threadStarts < 0 ? "workers" : "the caller's pass");
    std::string error;
    std::string rows;
    shell::Seams.errorCapture = &error;
    shell::Seams.finalRowsCapture = &rows;
    const int closesBefore = shell::Seams.closesWhileCounting;
    shell::Seams.threadStartsAllowed = threadStarts;
    shell::Seams.workerStartLimit = threadStarts;  // none of the threads the pool kept, either
    shell::Seams.failingReadName = path_;
    shell::Seams.failingReadsFrom = 150000;
    int exitCode = -1;
    try {
      CountFile(path_, 4, 1000, 128);
    } catch (const shell::ProgramEnded& end) {
      exitCode = end.exitCode;
    }
    shell::Seams.errorCapture = nullptr;
    shell::Seams.finalRowsCapture = nullptr;
    EXPECT_EQ(exitCode, 100);
    EXPECT_EQ(error, "skimlore: " + path_ + ": Input/output error\n");
    EXPECT_NE(rows.find("Runtime error 100 at 0000:0000."), std::string::npos) << rows;
    EXPECT_EQ(shell::Seams.closesWhileCounting, closesBefore) << "the file was closed under the workers";
  }
}

bool DropToNobodyWithProcesses(rlim_t processes) {
  struct rlimit limit {
    processes, processes
  };
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
         ::setrlimit(RLIMIT_NPROC, &limit) == 0;
}

long VirtualKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return -1;
}

TEST_F(LineEndCountTest, AProcessLimitOfAnUnprivilegedUserGivesTheSameCount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  ASSERT_EQ(::chmod(work_.path.c_str(), 0755), 0);
  const std::string model = Printed(ModelCount(bytes_, 128));
  // One process is the child itself: no thread can start, then one, two.
  for (rlim_t processes : {rlim_t{1}, rlim_t{2}, rlim_t{3}}) {
    SCOPED_TRACE("ulimit -u " + std::to_string(processes));
    EXPECT_EQ(InChild([&] { return DropToNobodyWithProcesses(processes); },
                      [&] { return Printed(CountFile(path_, 8, 1000, 128)); }),
              model);
  }
}

TEST_F(LineEndCountTest, AnAddressSpaceLimitGivesTheSameCount) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here allows";
#endif
  const std::string model = Printed(ModelCount(bytes_, 128));
  // Room above what the process holds now for a few thread stacks or none.
  for (long spareKb : {256L, 1024L, 4096L, 65536L}) {
    SCOPED_TRACE(std::to_string(spareKb) + " KiB spare");
    EXPECT_EQ(InChild(
                  [&] {
                    const rlim_t bytes = static_cast<rlim_t>(VirtualKb() + spareKb) * 1024;
                    struct rlimit limit {
                      bytes, bytes
                    };
                    return ::setrlimit(RLIMIT_AS, &limit) == 0;
                  },
                  [&] { return Printed(CountFile(path_, 15, 65536, 128)); }),
              model);
  }
}

// ---- The whole program ----------------------------------------------------------------

// The build's seams set for counting on four workers in small chunks, and
// put back.
class BuildSeams : public ::testing::Test {
 protected:
  void SetUp() override {
    segments::Seams.parallelBuildThreshold = 0;
    segments::Seams.parallelChunkSize = 1000;
    segments::Seams.buildThreads = 4;
  }
  void TearDown() override { segments::Seams = {}; }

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
  segments::Seams.buildThreads = 1;
  const Viewed single = ViewToTheEnd(work_, RunOptions{});
  ASSERT_EQ(single.lineCount, 5000);
  ASSERT_EQ(single.offsets.size(), 39u);
  EXPECT_EQ(single.lastScreen, viewertest::NumberedRows(5000, 5000));
  segments::Seams.buildThreads = 4;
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
  VectorSink sink;
  shell::StartLineEndCount(file, file.size, '\r', 128, 4096, 4, SinkOf(sink));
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
  segments::Seams.parallelChunkSize = 4096;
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
