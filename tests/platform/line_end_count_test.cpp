// The line-end count against what it cannot get: threads refused (by the
// seam, by a process limit for an unprivileged user, by an address-space
// limit) and chunk buffers refused, each giving the count a byte-by-byte
// model gives; a file that shrank; a read that fails ending the program as
// a read error. The whole program's build on the count is tested in
// tests/index/build_seams_test.cpp.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fresh_child.h"
#include "harness.h"
#include "mark_sink.h"
#include "platform/dos.h"
#include "viewer/viewer_fixture.h"

namespace {

using viewertest::Workspace;

constexpr uid_t kNobody = 65534;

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

// The count's figures and the marks it placed.
Counted CountedOf(const shell::LineEndCountResult& result, harness::VectorSink& sink) {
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
  harness::VectorSink sink;
  sink.guessRoom = guessRoom;
  shell::StartLineEndCount(file, file.size, '\r', every, chunk, threads, harness::SinkOf(sink));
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
  void TearDown() override { shell::DosTestSeams = {}; }

  Workspace work_;
  std::string bytes_;
  std::string path_;
};

std::string Printed(const Counted& counted) {
  std::ostringstream out;
  out << counted;
  return out.str();
}

// In a fresh child: the count of words[0] with at most words[1] thread
// starts (-1 any) and words[2] bytes of buffers (-1 any), in chunks of
// words[3], a mark at every words[4]th line end, with room for words[5]
// marks at first (-1 all), held to the model.
std::string CountWithAShortage(const std::vector<std::string>& words) {
  const int threadStarts = std::stoi(words[1]);
  shell::DosTestSeams.threadStartsAllowed = threadStarts;
  shell::DosTestSeams.countBufferLimit = std::stoll(words[2]);
  const int32_t every = std::stoi(words[4]);
  const Counted got = CountFile(words[0], 4, std::stoll(words[3]), every, std::stoll(words[5]));
  std::string report =
      got == ModelCount(harness::ReadFile(words[0]), every) ? "the model's count" : Printed(got);
  // It used the threads it had.
  if (threadStarts > 0 && shell::DosTestSeams.threadStartsAllowed != 0) report += ", starts left";
  if (::testing::Test::HasFailure()) report += ", a check of the waits failed";
  return report;
}
const bool kShortageRegistered = harness::RegisterChildTask("count with a shortage", CountWithAShortage);

struct Shortage {
  const char* what;
  int threadStarts;     // -1 any
  int64_t bufferLimit;  // in chunks with their extra byte; -1 any
};

// Four workers asked for, fewer (or none) had: the same count. Each case
// runs in a fresh child, where the pool starts with no thread kept from an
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
      for (int64_t room : {int64_t{-1}, int64_t{0}, int64_t{7}}) {
        for (const Shortage& shortage : shortages) {
          SCOPED_TRACE(std::string(shortage.what) + ", chunks of " + std::to_string(chunk) + ", every " +
                       std::to_string(every) + ", room " + std::to_string(room));
          const std::string counted = harness::RunInFreshChild(
              "count with a shortage",
              {path_, std::to_string(shortage.threadStarts),
               std::to_string(shortage.bufferLimit < 0 ? -1 : shortage.bufferLimit * (chunk + 1)),
               std::to_string(chunk), std::to_string(every), std::to_string(room)});
          EXPECT_EQ(counted, "the model's count") << "the model: " << model;
        }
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
  shell::DosTestSeams.threadStartsAllowed = 0;
  shell::DosTestSeams.workerStartLimit = 0;  // none of the threads the pool kept, either
  shell::DosFile file;
  shell::OpenForReading(file, work_.File("long.txt"));
  harness::VectorSink sink;
  shell::StartLineEndCount(file, file.size, '\r', 128, 4096, 4, harness::SinkOf(sink));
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
      shell::DosTestSeams.threadStartsAllowed = threadStarts;
      shell::DosTestSeams.workerStartLimit = threadStarts;
      shell::DosFile file;
      shell::OpenForReading(file, path_);
      ASSERT_EQ(::truncate(path_.c_str(), cut), 0);
      harness::VectorSink sink;
      shell::StartLineEndCount(file, file.size, '\r', 1, 1000, 4, harness::SinkOf(sink));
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
      harness::VectorSink sink;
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
                                        return harness::VectorRoom(&it.sink, marks, must);
                                      },
                                      [](void* context, int64_t number, int64_t offset, int16_t following) {
                                        harness::VectorPlace(&static_cast<Changing*>(context)->sink, number,
                                                             offset, following);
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
    shell::DosTestSeams.errorCapture = &error;
    shell::DosTestSeams.finalRowsCapture = &rows;
    const int closesBefore = shell::DosTestSeams.closesWhileCounting;
    shell::DosTestSeams.threadStartsAllowed = threadStarts;
    shell::DosTestSeams.workerStartLimit = threadStarts;  // none of the threads the pool kept, either
    shell::DosTestSeams.failingReadName = path_;
    shell::DosTestSeams.failingReadsFrom = 150000;
    int exitCode = -1;
    try {
      CountFile(path_, 4, 1000, 128);
    } catch (const shell::ProgramEnded& end) {
      exitCode = end.exitCode;
    }
    shell::DosTestSeams.errorCapture = nullptr;
    shell::DosTestSeams.finalRowsCapture = nullptr;
    EXPECT_EQ(exitCode, 100);
    EXPECT_EQ(error, "skimlore: " + path_ + ": Input/output error\n");
    EXPECT_NE(rows.find("Runtime error 100 at 0000:0000."), std::string::npos) << rows;
    EXPECT_EQ(shell::DosTestSeams.closesWhileCounting, closesBefore)
        << "the file was closed under the workers";
  }
}

bool DropToNobodyWithProcesses(rlim_t processes) {
  struct rlimit limit {
    processes, processes
  };
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
         ::setrlimit(RLIMIT_NPROC, &limit) == 0;
}

// In a fresh child: the count of words[0] as the user nobody, with a limit
// of words[1] processes.
std::string CountAsNobody(const std::vector<std::string>& words) {
  if (!DropToNobodyWithProcesses(static_cast<rlim_t>(std::stoul(words[1]))))
    return "the limit could not be set";
  return Printed(CountFile(words[0], 8, 1000, 128));
}
const bool kNobodyRegistered = harness::RegisterChildTask("count as nobody", CountAsNobody);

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
    EXPECT_EQ(harness::RunInFreshChild("count as nobody", {path_, std::to_string(processes)}), model);
  }
}

// In a fresh child: the count of words[0] with words[1] KiB of address
// space above what the child holds.
std::string CountWithSpareAddressSpace(const std::vector<std::string>& words) {
  const rlim_t bytes = static_cast<rlim_t>(VirtualKb() + std::stol(words[1])) * 1024;
  struct rlimit limit {
    bytes, bytes
  };
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return "the limit could not be set";
  return Printed(CountFile(words[0], 15, 65536, 128));
}
const bool kSpareRegistered =
    harness::RegisterChildTask("count with spare address space", CountWithSpareAddressSpace);

TEST_F(LineEndCountTest, AnAddressSpaceLimitGivesTheSameCount) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here allows";
#endif
  const std::string model = Printed(ModelCount(bytes_, 128));
  // Room above what the process holds now for a few thread stacks or none.
  for (long spareKb : {256L, 1024L, 4096L, 65536L}) {
    SCOPED_TRACE(std::to_string(spareKb) + " KiB spare");
    EXPECT_EQ(harness::RunInFreshChild("count with spare address space", {path_, std::to_string(spareKb)}),
              model);
  }
}

}  // namespace
