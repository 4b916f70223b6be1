// The worker pool: every item is taken once, by the workers or the calling
// thread; a limit on the threads that can start leaves fewer workers, down to
// none, with the same work done; a stop reaches every worker, and none is
// inside the job once it returns; a job is its starter's; workers run with
// every signal blocked and are never pinned; their number follows the work;
// pages stay between jobs; chunks are read in full and read ahead.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/dos.h"
#include "seam_guard.h"

namespace {

struct Tally {
  std::unique_ptr<std::atomic<int>[]> taken;
  std::atomic<int> workersSeen{0};
  std::atomic<bool> signalsOpen{false};
  std::atomic<bool> inside{false};
  std::atomic<int64_t> afterStop{0};
  std::atomic<bool> stopped{false};
  bool slow = false;
};

void TakeItems(void* context, const shell::WorkerJob& job, int worker) {
  Tally& tally = *static_cast<Tally*>(context);
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH, SIGCONT}) {
    if (::sigismember(&mask, signal) != 1) tally.signalsOpen = true;
  }
  ++tally.workersSeen;
  tally.inside = true;
  for (int64_t item = shell::ClaimWorkItem(job); item >= 0; item = shell::ClaimWorkItem(job)) {
    ++tally.taken[static_cast<size_t>(item)];
    // Each worker writes its own buffer whole: they never overlap.
    uint8_t* buffer = shell::WorkerBuffer(worker);
    buffer[0] = static_cast<uint8_t>(worker);
    buffer[shell::kWorkerBufferBytes - 1] = static_cast<uint8_t>(worker);
    if (tally.stopped) ++tally.afterStop;
    if (tally.slow) ::usleep(200);
  }
  tally.inside = false;
}

void ResetTally(Tally& tally, int64_t items) {
  tally.taken.reset(new std::atomic<int>[static_cast<size_t>(items)]);
  for (int64_t k = 0; k < items; ++k) tally.taken[static_cast<size_t>(k)] = 0;
}

TEST(WorkerPool, EveryItemIsTakenOnceWhateverNumberOfThreadsCanStart) {
  constexpr int64_t kItems = 5000;
  for (int limit : {-1, 0, 1, 3}) {
    for (int threads : {0, 1, 6}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", " + std::to_string(threads) + " threads");
      harness::SeamGuard startLimit(shell::DosTestSeams.workerStartLimit, limit);
      Tally tally;
      ResetTally(tally, kItems);
      shell::WorkerJob job = shell::StartWorkers(threads, kItems, TakeItems, &tally);
      const int most = limit >= 0 && limit < threads ? limit : threads;
      EXPECT_EQ(job.workers, most);
      // The calling thread takes what is left.
      for (int64_t item = shell::ClaimWorkItem(job); item >= 0; item = shell::ClaimWorkItem(job)) {
        ++tally.taken[static_cast<size_t>(item)];
      }
      const shell::WorkerJob held = job;
      shell::StopWorkers(job);
      EXPECT_EQ(job.number, 0) << "a stopped job's handle is none";
      EXPECT_FALSE(tally.inside);
      EXPECT_LE(tally.workersSeen, most);
      EXPECT_FALSE(tally.signalsOpen) << "a worker ran with signals unblocked";
      for (int64_t k = 0; k < kItems; ++k) ASSERT_EQ(tally.taken[static_cast<size_t>(k)], 1) << "item " << k;
      EXPECT_EQ(shell::ClaimWorkItem(held), -1);
    }
  }
}

TEST(WorkerPool, AStopReachesEveryWorkerAndNoneIsInsideOnceItReturns) {
  constexpr int64_t kItems = 1000000;
  Tally tally;
  tally.slow = true;
  ResetTally(tally, kItems);
  shell::WorkerJob job = shell::StartWorkers(4, kItems, TakeItems, &tally);
  ASSERT_EQ(job.workers, 4);
  while (shell::WorkItemsClaimed(job) < 40) ::usleep(100);
  const shell::WorkerJob old = job;
  shell::StopWorkers(job);
  EXPECT_TRUE(shell::WorkersStopping(old));
  EXPECT_FALSE(tally.inside);
  tally.stopped = true;
  ::usleep(5000);
  EXPECT_EQ(tally.afterStop, 0);
  EXPECT_EQ(shell::ClaimWorkItem(old), -1);
  // The pool takes the next job with the same threads; the old job's
  // handle neither claims in it nor stops it, and its wait returns at once.
  Tally next;
  next.slow = true;
  ResetTally(next, 2000);
  shell::WorkerJob second = shell::StartWorkers(4, 2000, TakeItems, &next);
  ASSERT_EQ(second.workers, 4);
  shell::WorkerJob stale = old;
  shell::StopWorkers(stale);
  EXPECT_EQ(shell::ClaimWorkItem(old), -1);
  EXPECT_FALSE(shell::WorkersStopping(second)) << "a stale handle stopped the job of another";
  while (shell::ClaimWorkItem(second) >= 0) {
  }
  shell::StopWorkers(second);
  int total = 0;
  for (int k = 0; k < 2000; ++k) total += next.taken[static_cast<size_t>(k)];
  EXPECT_LT(total, 2000) << "the calling thread's claims went uncounted, so workers took some";
}

void ClaimSlowly(void*, const shell::WorkerJob& job, int) {
  while (shell::ClaimWorkItem(job) >= 0) ::usleep(1000);
}

// A job is stopped only by its starter: a second start while one runs is a
// programming error that ends the program at once, never a silent stop.
TEST(WorkerPoolDeathTest, ASecondStartWhileAJobRunsIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        shell::WorkerJob first = shell::StartWorkers(2, 100000, ClaimSlowly, nullptr);
        shell::StartWorkers(2, 10, ClaimSlowly, nullptr);
        shell::StopWorkers(first);
      },
      "started while another runs");
  // Once the first is over, the next starts.
  shell::WorkerJob first = shell::StartWorkers(2, 10, ClaimSlowly, nullptr);
  shell::StopWorkers(first);
  shell::WorkerJob second = shell::StartWorkers(2, 10, ClaimSlowly, nullptr);
  EXPECT_NE(second.number, 0);
  shell::StopWorkers(second);
}

// The kernel places the workers: each may run wherever the process may.
std::mutex AffinityLock;
std::vector<int> AllowedCounts;  // per worker: the processors it may run on

void NoteAffinity(void*, const shell::WorkerJob& job, int worker) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int count = ::pthread_getaffinity_np(::pthread_self(), sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
  {
    std::lock_guard<std::mutex> hold(AffinityLock);
    AllowedCounts[static_cast<size_t>(worker)] = count;
  }
  while (shell::ClaimWorkItem(job) >= 0) ::usleep(1000);
}

TEST(WorkerPool, WorkersAreNotPinned) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int processors = CPU_COUNT(&allowed);
  if (processors < 2) GTEST_SKIP() << "a pin shows only with 2 processors or more";
  constexpr int kWorkers = 6;
  AllowedCounts.assign(kWorkers, -2);
  shell::WorkerJob job = shell::StartWorkers(kWorkers, 200, NoteAffinity, nullptr);
  ASSERT_EQ(job.workers, kWorkers);
  while (shell::ClaimWorkItem(job) >= 0) ::usleep(1000);
  shell::StopWorkers(job);
  int seen = 0;
  for (int count : AllowedCounts) {
    if (count == -2) continue;  // a worker that woke after the items ran out
    EXPECT_EQ(count, processors) << "a worker keeps to fewer processors than the process";
    ++seen;
  }
  EXPECT_GE(seen, 1);
}

// Threads follow the work: one per few MiB, at most the processors the
// process may use and its cgroup's quota allows, and the pool's cap.
TEST(WorkerPool, TheThreadsFollowTheWorkTheProcessorsAndTheQuota) {
  const int processors = shell::UsableProcessors();
  ASSERT_GE(processors, 1);
  EXPECT_EQ(shell::ThreadsForBytes(0), 1);
  EXPECT_EQ(shell::ThreadsForBytes(shell::kBytesPerWorker), 1);
  EXPECT_EQ(shell::ThreadsForBytes(2 * shell::kBytesPerWorker), std::min(2, processors));
  const int large = shell::ThreadsForBytes(int64_t{1} << 40);
  EXPECT_EQ(large, std::min(processors, shell::kMostThreads));
  for (int64_t bytes = 1; bytes < (int64_t{1} << 34); bytes *= 3) {
    EXPECT_LE(shell::ThreadsForBytes(bytes), shell::ThreadsForBytes(bytes * 3)) << bytes;
  }

  const std::string directory = harness::MakeTempDirectory();
  const std::string quota = directory + "/cpu.max";
  shell::DosTestSeams.cpuMaxFile = quota;
  struct Case {
    std::string text;
    int allowed;  // 0: the affinity's
  };
  for (const Case& c : {Case{"150000 100000\n", 2}, Case{"100000 100000\n", 1}, Case{"50000 100000\n", 1},
                        Case{"max 100000\n", 0}, Case{"garbage\n", 0}, Case{"", 0}}) {
    SCOPED_TRACE(c.text);
    harness::WriteFile(quota, c.text);
    const int expected = c.allowed == 0 ? processors : std::min(c.allowed, processors);
    EXPECT_EQ(shell::UsableProcessors(), expected);
    EXPECT_EQ(shell::ThreadsForBytes(int64_t{1} << 40), std::min(expected, shell::kMostThreads));
  }
  shell::DosTestSeams.cpuMaxFile = directory + "/absent";
  EXPECT_EQ(shell::UsableProcessors(), processors);
  shell::DosTestSeams.cpuMaxFile.clear();
  harness::RemoveTree(directory);
}

// How many of a buffer's pages are resident.
int ResidentPages(const uint8_t* buffer) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(static_cast<size_t>(shell::kWorkerBufferBytes) / page);
  if (::mincore(const_cast<uint8_t*>(buffer), static_cast<size_t>(shell::kWorkerBufferBytes),
                resident.data()) != 0)
    return -1;
  int count = 0;
  for (unsigned char bits : resident) count += bits & 1;
  return count;
}

// The buffers keep their pages from one job to the next (the count and the
// searches of a file) and give them back when the file is closed, or by
// themselves after a few idle seconds.
TEST(WorkerPool, PagesStayBetweenJobsAndAreGivenBackAtTheCloseOrWhenIdle) {
  const int all = static_cast<int>(shell::kWorkerBufferBytes / ::sysconf(_SC_PAGESIZE));
  for (bool idle : {false, true}) {
    SCOPED_TRACE(idle ? "idle" : "the close");
    Tally tally;
    ResetTally(tally, 64);
    shell::WorkerJob job = shell::StartWorkers(2, 64, TakeItems, &tally);
    ASSERT_NE(job.number, 0);
    uint8_t* mine = shell::WorkerBuffer(-1);
    std::memset(mine, 1, static_cast<size_t>(shell::kWorkerBufferBytes));
    while (shell::ClaimWorkItem(job) >= 0) {
    }
    shell::StopWorkers(job);
    ResetTally(tally, 64);
    job = shell::StartWorkers(2, 64, TakeItems, &tally);
    while (shell::ClaimWorkItem(job) >= 0) {
    }
    shell::StopWorkers(job);
    EXPECT_EQ(ResidentPages(mine), all);
    EXPECT_EQ(mine[12345], 1) << "a job's end must not wipe a buffer";
    if (idle) {
      for (int waited = 0; waited < 60 && ResidentPages(mine) != 0; ++waited) ::usleep(100000);
    } else {
      shell::GiveBackWorkerPages();
    }
    EXPECT_EQ(ResidentPages(mine), 0);
    EXPECT_EQ(mine[12345], 0);
  }
}

// Items handed out in order ask the kernel to read ahead of the last one, a
// window at a time in steps, each byte once.
void ReadAheadItems(void* context, const shell::WorkerJob& job, int) {
  const int64_t end = *static_cast<int64_t*>(context);
  for (int64_t item = shell::ClaimWorkItem(job); item >= 0; item = shell::ClaimWorkItem(job)) {
    shell::ReadAhead(job, -1, item * shell::kWorkerBufferBytes, end);
  }
}

TEST(WorkerPool, ItemsHandedOutReadAheadOfTheLast) {
  std::vector<std::pair<int64_t, int64_t>> advice;
  shell::DosTestSeams.readAdvice = &advice;
  shell::DosTestSeams.readAheadBytes = shell::kReadAheadBytes;
  for (int threads : {0, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " workers");
    advice.clear();
    int64_t end = 100 * shell::kWorkerBufferBytes + 12345;
    shell::WorkerJob job = shell::StartWorkers(threads, 101, ReadAheadItems, &end);
    ReadAheadItems(&end, job, -1);
    shell::StopWorkers(job);
    std::sort(advice.begin(), advice.end());
    ASSERT_FALSE(advice.empty());
    EXPECT_EQ(advice.front().first, 0);
    int64_t covered = 0;
    for (const auto& [offset, length] : advice) {
      EXPECT_EQ(offset, covered) << "a gap or an overlap in the advice";
      EXPECT_GT(length, 0);
      EXPECT_LE(length, shell::kReadAheadBytes);
      covered = offset + length;
    }
    EXPECT_EQ(covered, end);
    EXPECT_LE(advice.size(), static_cast<size_t>(4 * end / shell::kReadAheadBytes + 2))
        << "an advice for every item";
  }
  // None asked where the read-ahead is off.
  shell::DosTestSeams.readAheadBytes = 0;
  advice.clear();
  int64_t end = 100 * shell::kWorkerBufferBytes;
  shell::WorkerJob job = shell::StartWorkers(2, 100, ReadAheadItems, &end);
  ReadAheadItems(&end, job, -1);
  shell::StopWorkers(job);
  EXPECT_TRUE(advice.empty());
  shell::DosTestSeams = {};
}

TEST(WorkerPool, AChunkIsReadInFullAndShortOnlyAtTheEnd) {
  const std::string directory = harness::MakeTempDirectory();
  const std::string path = directory + "/chunk.txt";
  std::string bytes(300000, 'x');
  for (size_t at = 0; at < bytes.size(); at += 7) bytes[at] = static_cast<char>('a' + at % 26);
  harness::WriteFile(path, bytes);
  shell::DosFile file;
  shell::OpenForReading(file, path);
  std::vector<uint8_t> buffer(bytes.size());
  EXPECT_EQ(shell::ReadChunkAt(file.name, file.descriptor, buffer.data(), 200000, 50000), 200000);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 200000), bytes.substr(50000, 200000));
  EXPECT_EQ(shell::ReadChunkAt(file.name, file.descriptor, buffer.data(), 200000, 250000), 50000);
  EXPECT_EQ(shell::ReadChunkAt(file.name, -1, buffer.data(), 10, 0), -1);
  EXPECT_TRUE(shell::NameStillNamesFile(file));
  harness::WriteFile(path, bytes + "more");
  EXPECT_FALSE(shell::NameStillNamesFile(file));
  shell::CloseFile(file);
  harness::RemoveTree(directory);
}

}  // namespace
