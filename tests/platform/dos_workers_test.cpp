// The worker pool: every item is taken once, by the workers or the calling
// thread; a limit on the threads that can start leaves fewer workers, down to
// none, with the same work done; a stop reaches every worker, and none is
// inside the job once it returns; workers run with every signal blocked;
// chunks are read in full.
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
#include <set>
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

void TakeItems(void* context, int worker) {
  Tally& tally = *static_cast<Tally*>(context);
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH, SIGCONT}) {
    if (::sigismember(&mask, signal) != 1) tally.signalsOpen = true;
  }
  ++tally.workersSeen;
  tally.inside = true;
  for (int64_t item = shell::ClaimWorkItem(); item >= 0; item = shell::ClaimWorkItem()) {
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

TEST(WorkerPool, EveryItemIsTakenOnceWhateverNumberOfThreadsCanStart) {
  constexpr int64_t kItems = 5000;
  for (int limit : {-1, 0, 1, 3}) {
    for (int threads : {0, 1, 6}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", " + std::to_string(threads) + " threads");
      harness::SeamGuard startLimit(shell::DosTestSeams.workerStartLimit, limit);
      Tally tally;
      tally.taken.reset(new std::atomic<int>[kItems]);
      for (int64_t k = 0; k < kItems; ++k) tally.taken[static_cast<size_t>(k)] = 0;
      const int started = shell::StartWorkers(threads, kItems, TakeItems, &tally);
      const int most = limit >= 0 && limit < threads ? limit : threads;
      EXPECT_EQ(started, most);
      // The calling thread takes what is left.
      for (int64_t item = shell::ClaimWorkItem(); item >= 0; item = shell::ClaimWorkItem()) {
        ++tally.taken[static_cast<size_t>(item)];
      }
      shell::StopWorkers();
      EXPECT_FALSE(tally.inside);
      EXPECT_LE(tally.workersSeen, most);
      EXPECT_FALSE(tally.signalsOpen) << "a worker ran with signals unblocked";
      for (int64_t k = 0; k < kItems; ++k) ASSERT_EQ(tally.taken[static_cast<size_t>(k)], 1) << "item " << k;
      EXPECT_EQ(shell::ClaimWorkItem(), -1);
    }
  }
}

TEST(WorkerPool, AStopReachesEveryWorkerAndNoneIsInsideOnceItReturns) {
  constexpr int64_t kItems = 1000000;
  Tally tally;
  tally.slow = true;
  tally.taken.reset(new std::atomic<int>[kItems]);
  for (int64_t k = 0; k < kItems; ++k) tally.taken[static_cast<size_t>(k)] = 0;
  ASSERT_EQ(shell::StartWorkers(4, kItems, TakeItems, &tally), 4);
  while (shell::WorkItemsClaimed() < 40) ::usleep(100);
  shell::StopWorkers();
  EXPECT_TRUE(shell::WorkersStopping());
  EXPECT_FALSE(tally.inside);
  const int64_t claimed = shell::WorkItemsClaimed();
  EXPECT_LT(claimed, kItems);
  tally.stopped = true;
  ::usleep(5000);
  EXPECT_EQ(tally.afterStop, 0);
  EXPECT_EQ(shell::ClaimWorkItem(), -1);
  // The pool takes the next job with the same threads.
  Tally next;
  next.taken.reset(new std::atomic<int>[10]);
  for (int k = 0; k < 10; ++k) next.taken[static_cast<size_t>(k)] = 0;
  ASSERT_EQ(shell::StartWorkers(4, 10, TakeItems, &next), 4);
  while (shell::ClaimWorkItem() >= 0) {
  }
  shell::StopWorkers();
  int total = 0;
  for (int k = 0; k < 10; ++k) total += next.taken[static_cast<size_t>(k)];
  EXPECT_LE(total, 10);
}

// Each worker runs on one processor of those allowed, each on its own.
std::mutex PinsLock;
std::vector<int> Pins;  // per worker: its one processor, or -1

void NotePin(void*, int worker) {
  cpu_set_t set;
  CPU_ZERO(&set);
  int pin = -1;
  if (::pthread_getaffinity_np(::pthread_self(), sizeof set, &set) == 0 && CPU_COUNT(&set) == 1) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(static_cast<size_t>(cpu), &set)) pin = cpu;
    }
  }
  std::lock_guard<std::mutex> hold(PinsLock);
  Pins[static_cast<size_t>(worker)] = pin;
  while (shell::ClaimWorkItem() >= 0) ::usleep(1000);
}

TEST(WorkerPool, EachWorkerKeepsToAProcessorOfItsOwn) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int processors = CPU_COUNT(&allowed);
  if (processors < 3) GTEST_SKIP() << "one processor for each worker needs 3";
  const int workers = std::min(processors - 1, 6);
  Pins.assign(static_cast<size_t>(workers), -2);
  ASSERT_EQ(shell::StartWorkers(workers, 200, NotePin, nullptr), workers);
  while (shell::ClaimWorkItem() >= 0) ::usleep(1000);
  shell::StopWorkers();
  std::set<int> seen;
  for (int pin : Pins) {
    if (pin == -2) continue;  // a worker that woke after the items ran out
    ASSERT_GE(pin, 0) << "a worker runs on more than one processor";
    EXPECT_TRUE(CPU_ISSET(static_cast<size_t>(pin), &allowed));
    EXPECT_TRUE(seen.insert(pin).second) << "two workers on processor " << pin;
  }
  EXPECT_GE(seen.size(), 1u);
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

// The buffers keep their pages from one job to the next of the same work
// (the passes of a count), and give them back only when told its work is
// over.
TEST(WorkerPool, PagesStayBetweenJobsAndAreGivenBackAtTheEnd) {
  constexpr int64_t kItems = 64;
  Tally tally;
  tally.taken.reset(new std::atomic<int>[kItems]);
  for (int64_t k = 0; k < kItems; ++k) tally.taken[static_cast<size_t>(k)] = 0;
  ASSERT_GE(shell::StartWorkers(2, kItems, TakeItems, &tally), 0);
  uint8_t* mine = shell::WorkerBuffer(-1);
  std::memset(mine, 1, static_cast<size_t>(shell::kWorkerBufferBytes));
  while (shell::ClaimWorkItem() >= 0) {
  }
  shell::StopWorkers();
  EXPECT_EQ(ResidentPages(mine), static_cast<int>(shell::kWorkerBufferBytes / ::sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(mine[12345], 1) << "a stop alone must not wipe a buffer";
  shell::GiveBackWorkerPages();
  EXPECT_EQ(ResidentPages(mine), 0);
  EXPECT_EQ(mine[12345], 0);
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
