// The worker pool: threads kept between jobs, a buffer each, that take the
// numbered items of one job at a time. Its protocol:
// - A job is its starter's: StartWorkers gives the handle that claims, stops
//   and asks; a start while a job runs aborts; a stale handle gets nothing.
// - The starter writes the job's record, then wakes each wanted worker on a
//   futex word of its own; no worker is pinned: the kernel places them.
// - A worker counts itself inside, then enters only if the job it was woken
//   for is still open; inside, it and the starter claim from one counter.
// - A stop closes the job (open = 0), waits until no worker is inside, and
//   only then is the job over (jobOver) and its record free for the next.
// - Buffers keep their pages between jobs: given back at the file's close or
//   after a few idle seconds (worker 0 watches the time).
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/dos.h"

namespace shell {

namespace {

// What StartWorkers ever starts: 14 buffers (13 workers and the calling
// thread) stay within 4 MiB.
constexpr int kMostWorkers = kMostThreads - 1;
// Idle buffers are given back after this long without a job.
constexpr int kIdleSeconds = 3;

struct alignas(64) WorkerSlot {
  std::atomic<uint32_t> wake{0};  // the low bits of the last job this worker is woken for
};

struct WorkerPool {
  // The job's record: written by its starter before `current` is raised,
  // read by the workers inside it.
  void (*work)(void* context, const WorkerJob& job, int worker) = nullptr;
  void* context = nullptr;
  int64_t items = 0;
  int wanted = 0;
  std::atomic<int64_t> current{0};  // the number of the job now or last run
  std::atomic<int64_t> open{0};     // the job workers may enter and claim in; 0 once a stop is asked
  std::atomic<int64_t> nextItem{0};
  std::atomic<bool> jobOver{true};
  std::atomic<uint32_t> inside{0};     // workers inside the job: a futex word
  std::atomic<bool> abandoned{false};  // the end of the program left workers inside
  std::atomic<int64_t> advisedTo{0};   // the read-ahead asked of the current job so far
  int started = 0;
  WorkerSlot slots[kMostWorkers];
  // One buffer per worker and one for the calling thread, mapped at the
  // first job that needs them and kept. `pagesLock` keeps an idle give-back
  // from a start.
  std::mutex pagesLock;
  uint8_t* buffers = nullptr;
  int bufferSlots = 0;
  std::atomic<bool> pagesHeld{false};
  int64_t lastEnd = 0;  // monotonic seconds at the last job's end
};

// Never destroyed: its threads wait on it until the process ends.
WorkerPool& Pool = *new WorkerPool;

// Waits while `word` holds `seen`, at most `milliseconds` (-1: no bound).
void FutexWait(std::atomic<uint32_t>& word, uint32_t seen, int milliseconds) {
  timespec bound{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen,
            milliseconds < 0 ? nullptr : &bound, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

int64_t Seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec;
}

void GiveBackPagesHeld() {
  if (Pool.buffers != nullptr && Pool.pagesHeld) {
    ::madvise(Pool.buffers, static_cast<size_t>(Pool.bufferSlots) * kWorkerBufferBytes, MADV_DONTNEED);
  }
  Pool.pagesHeld = false;
}

// Worker 0 gives the idle pool's pages back once no job came for a while.
void GiveBackIfIdle() {
  std::lock_guard<std::mutex> hold(Pool.pagesLock);
  if (Pool.pagesHeld && Pool.jobOver.load() && Seconds() - Pool.lastEnd >= kIdleSeconds) GiveBackPagesHeld();
}

void Leave() {
  if (Pool.inside.fetch_sub(1) == 1) FutexWake(Pool.inside);
}

void* RunWorker(void* slot) {
  const int worker = static_cast<int>(reinterpret_cast<intptr_t>(slot));
  WorkerSlot& mine = Pool.slots[worker];
  uint32_t seen = 0;
  for (;;) {
    const uint32_t now = mine.wake.load(std::memory_order_acquire);
    if (now == seen) {
      const bool watch = worker == 0 && Pool.pagesHeld;
      FutexWait(mine.wake, seen, watch ? kIdleSeconds * 1000 + 100 : -1);
      if (watch && mine.wake.load() == seen) GiveBackIfIdle();
      continue;
    }
    seen = now;
    // Inside first, then the look: a stop that finds nobody inside is never
    // followed by a worker entering its job.
    Pool.inside.fetch_add(1);
    const WorkerJob job{Pool.open.load(), 0};
    if (job.number != 0 && static_cast<uint32_t>(job.number) == seen && worker < Pool.wanted) {
      Pool.work(Pool.context, job, worker);
    }
    Leave();
  }
  return nullptr;
}

bool MapBuffers(int slots) {
  if (slots <= Pool.bufferSlots) return true;
  if (Pool.buffers != nullptr) {
    ::munmap(Pool.buffers, static_cast<size_t>(Pool.bufferSlots) * kWorkerBufferBytes);
  }
  Pool.buffers = nullptr;
  Pool.bufferSlots = 0;
  void* mapped = ::mmap(nullptr, static_cast<size_t>(slots) * kWorkerBufferBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  Pool.buffers = static_cast<uint8_t*>(mapped);
  Pool.bufferSlots = slots;
  return true;
}

// Starts threads up to `wanted` (through the one start, with every signal
// blocked in them); stops at the first that cannot start.
void StartThreads(int wanted) {
  while (Pool.started < wanted) {
    pthread_t thread{};
    if (!StartWorkerThread(thread, RunWorker, reinterpret_cast<void*>(static_cast<intptr_t>(Pool.started))))
      break;
    ::pthread_detach(thread);
    ++Pool.started;
  }
}

// A child of fork has none of the threads: it starts afresh.
void ForgetThreadsInChild() { new (&Pool) WorkerPool; }

bool Current(const WorkerJob& job) { return job.number != 0 && Pool.current.load() == job.number; }

int64_t Milliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Waits until no worker is inside, at most `milliseconds` (-1: no bound),
// calling `poll` every few milliseconds of a bounded wait; whether none is.
bool WaitUntilNoneInside(int milliseconds, void (*poll)() = nullptr) {
  const int64_t until = milliseconds < 0 ? 0 : Milliseconds() + milliseconds;
  for (;;) {
    const uint32_t inside = Pool.inside.load();
    if (inside == 0) return true;
    // A bounded wait looks around every millisecond (a second Ctrl-C).
    int step = -1;
    if (milliseconds >= 0) {
      step = 1;
      const int64_t left = until - Milliseconds();
      if (left <= 0) return false;
      step = static_cast<int>(std::min<int64_t>(left, step));
    }
    FutexWait(Pool.inside, inside, step);
    if (poll != nullptr) poll();
  }
}

void EndJob() {
  Pool.jobOver.store(true);
  std::lock_guard<std::mutex> hold(Pool.pagesLock);
  Pool.lastEnd = Seconds();
}

}  // namespace

WorkerJob StartWorkers(int threads, int64_t items,
                       void (*work)(void* context, const WorkerJob& job, int worker), void* context) {
  if (!Pool.jobOver.load()) {
    std::fputs("skimlore: a job of the worker pool started while another runs\n", stderr);
    std::abort();
  }
  static const bool forkNoted = ::pthread_atfork(nullptr, nullptr, ForgetThreadsInChild) == 0;
  (void)forkNoted;
  int wanted = std::clamp(threads, 0, kMostWorkers);
  if (DosTestSeams.workerStartLimit >= 0 && wanted > DosTestSeams.workerStartLimit)
    wanted = DosTestSeams.workerStartLimit;
  std::lock_guard<std::mutex> hold(Pool.pagesLock);
  // The calling thread's buffer first: without buffers there are no workers.
  int slots = wanted + 1;
  while (slots > 1 && !MapBuffers(slots)) slots = (slots + 1) / 2;
  if (!MapBuffers(slots)) return WorkerJob{};
  wanted = slots - 1;
  StartThreads(wanted);
  Pool.pagesHeld = true;
  Pool.work = work;
  Pool.context = context;
  Pool.items = items;
  Pool.wanted = std::min(wanted, Pool.started);
  Pool.nextItem.store(0);
  Pool.advisedTo.store(0);
  Pool.jobOver.store(false);
  const int64_t number = Pool.current.load() + 1;
  Pool.current.store(number);
  Pool.open.store(number);
  for (int worker = 0; worker < Pool.wanted; ++worker) {
    Pool.slots[worker].wake.store(static_cast<uint32_t>(number), std::memory_order_release);
    FutexWake(Pool.slots[worker].wake);
  }
  return WorkerJob{number, Pool.wanted};
}

int64_t ClaimWorkItem(const WorkerJob& job) {
  if (job.number == 0 || Pool.open.load(std::memory_order_relaxed) != job.number) return -1;
  const int64_t item = Pool.nextItem.fetch_add(1, std::memory_order_relaxed);
  return item < Pool.items ? item : -1;
}

int64_t WorkItemsClaimed(const WorkerJob& job) {
  return Current(job) ? Pool.nextItem.load(std::memory_order_relaxed) : 0;
}

bool WorkersStopping(const WorkerJob& job) {
  return job.number == 0 || Pool.open.load(std::memory_order_relaxed) != job.number;
}

uint8_t* WorkerBuffer(int worker) {
  // The calling thread's is the last slot.
  const int slot = worker < 0 ? Pool.bufferSlots - 1 : worker;
  return Pool.buffers + static_cast<size_t>(slot) * kWorkerBufferBytes;
}

int64_t ReadChunkAt(const std::string& name, int descriptor, uint8_t* buffer, int64_t count, int64_t offset) {
  int64_t total = 0;
  while (total < count) {
    const int64_t got = ReadFileAt(name, descriptor, buffer + total, count - total, offset + total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

void ReadAhead(const WorkerJob& job, int descriptor, int64_t from, int64_t end) {
  // In steps of a quarter of the window, so a file read in order costs one
  // advice every few MiB.
  const int64_t window = DosTestSeams.readAheadBytes;
  if (window <= 0) return;
  const int64_t kStep = window / 4;
  const int64_t wanted = std::min(from + window, end);
  int64_t advised = Pool.advisedTo.load(std::memory_order_relaxed);
  const int64_t first = std::max(advised, from);
  if (wanted - first < kStep && (wanted != end || first >= end)) return;
  if (WorkersStopping(job) || !Pool.advisedTo.compare_exchange_strong(advised, wanted)) return;
  if (DosTestSeams.readAdvice != nullptr) {
    static std::mutex adviceLock;
    std::lock_guard<std::mutex> hold(adviceLock);
    DosTestSeams.readAdvice->push_back({first, wanted - first});
  }
  ::posix_fadvise(descriptor, first, wanted - first, POSIX_FADV_WILLNEED);
}

void StopWorkers(WorkerJob& job) {
  if (Current(job) && !Pool.jobOver.load() && !Pool.abandoned.load()) {
    Pool.open.store(0);
    WaitUntilNoneInside(-1);
    EndJob();
  }
  job = WorkerJob{};
}

bool StopAllWorkersWithin(int milliseconds, void (*poll)()) {
  if (Pool.jobOver.load()) return !Pool.abandoned.load();
  Pool.open.store(0);
  if (!WaitUntilNoneInside(milliseconds, poll)) {
    Pool.abandoned.store(true);
    return false;
  }
  EndJob();
  return true;
}

bool WorkersAbandoned() { return Pool.abandoned.load(); }

bool WorkersLeftAfterAbandon(int milliseconds) {
  if (!Pool.abandoned.load()) return true;
  if (!WaitUntilNoneInside(milliseconds)) return false;
  Pool.abandoned.store(false);
  EndJob();
  return true;
}

void GiveBackWorkerPages() {
  std::lock_guard<std::mutex> hold(Pool.pagesLock);
  if (Pool.jobOver.load()) GiveBackPagesHeld();
}

int WorkerThreadsStarted() { return Pool.started; }

namespace {

// The processors a cgroup's cpu.max ("max" or "quota period") allows, or 0
// for no quota.
int QuotaIn(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return 0;
  char quota[32] = {};
  long long period = 0;
  const int got = std::fscanf(file, "%31s %lld", quota, &period);
  std::fclose(file);
  if (got != 2 || period <= 0 || std::strcmp(quota, "max") == 0) return 0;
  const long long allowed = std::atoll(quota);
  if (allowed <= 0) return 0;
  return static_cast<int>(std::max<long long>(1, (allowed + period - 1) / period));
}

// The least quota of the process's cgroup and those above it (cgroup v2).
int OwnCgroupQuota() {
  FILE* file = std::fopen("/proc/self/cgroup", "re");
  if (file == nullptr) return 0;
  char line[4096];
  std::string path;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "0::", 3) == 0) {
      path = line + 3;
      while (!path.empty() && (path.back() == '\n' || path.back() == '/')) path.pop_back();
    }
  }
  std::fclose(file);
  int least = 0;
  for (;;) {
    const int quota = QuotaIn("/sys/fs/cgroup" + path + "/cpu.max");
    if (quota > 0 && (least == 0 || quota < least)) least = quota;
    const size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos) break;
    path.resize(slash);
  }
  return least;
}

}  // namespace

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int count = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  // The quota does not change while the program runs: read once, unless a
  // test names the file.
  static const int ownQuota = OwnCgroupQuota();
  const int quota = DosTestSeams.cpuMaxFile.empty() ? ownQuota : QuotaIn(DosTestSeams.cpuMaxFile);
  if (quota > 0 && quota < count) count = quota;
  return count > 0 ? count : 1;
}

int ThreadsForBytes(int64_t bytes) {
  const int64_t byWork = std::max<int64_t>(1, (bytes + kBytesPerWorker - 1) / kBytesPerWorker);
  return static_cast<int>(std::min<int64_t>({byWork, UsableProcessors(), kMostThreads}));
}

}  // namespace shell
