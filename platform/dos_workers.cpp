// The worker pool: threads that take numbered work items in order from one
// counter, each with a buffer of its own to read a chunk of a file into
// (pread in full), until the items run out or a stop is asked. Threads start
// with every signal blocked, so handlers run on the main thread only; what
// cannot start (a thread, the buffers) leaves fewer workers, down to none:
// the calling thread can take items too. The threads are kept between jobs,
// waiting for the next; a stop reaches every worker between chunks, and the
// caller goes on only once none is inside the job any more (so before any
// file they read is closed). The buffers stay mapped between jobs; their
// pages are given back when the user of the pool says its work is over.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/dos.h"

namespace shell {

namespace {

constexpr int kMostWorkers = 256;

// Guarded by `lock`: the threads started, the job they are to take up (its
// number rises with each), whether it is stopping, and how many workers
// are inside it now. The hand-out counter and the stop flag are read
// without the lock inside a job.
struct WorkerPool {
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  int64_t job = 0;
  int wanted = 0;  // workers the job may have, by worker number
  int inside = 0;  // workers running the job's work now
  bool stopped = true;
  void (*work)(void* context, int worker) = nullptr;
  void* context = nullptr;
  std::atomic<int64_t> nextItem{0};
  int64_t items = 0;
  std::atomic<bool> stop{true};
  // One buffer per worker and one for the calling thread, mapped at the
  // first job that needs them and kept.
  uint8_t* buffers = nullptr;
  int bufferSlots = 0;
};

// Never destroyed: its threads wait on it until the process ends.
WorkerPool& Pool = *new WorkerPool;

// A worker keeps to one of the processors the process may use, a different
// one for each: threads woken together were otherwise seen stacked by the
// scheduler onto a few processors, a third of them starting 2-5 ms late
// while the others stood idle (a virtual machine that packs its work onto
// few processors); the hand-out of items evens out a processor that is
// busy with something else.
void KeepToOneProcessor(int worker) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::pthread_getaffinity_np(::pthread_self(), sizeof allowed, &allowed) != 0) return;
  const int count = CPU_COUNT(&allowed);
  if (count < 2) return;
  int wanted = (worker + 1) % count;  // the first is left to the calling thread, if it can
  for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed) || wanted-- > 0) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
    return;
  }
}

void* RunWorker(void* slot) {
  const int worker = static_cast<int>(reinterpret_cast<intptr_t>(slot));
  KeepToOneProcessor(worker);
  int64_t done = 0;  // the last job this worker took up or passed
  std::unique_lock<std::mutex> hold(Pool.lock);
  for (;;) {
    Pool.changed.wait(hold, [&] { return Pool.job != done; });
    done = Pool.job;
    // A job already stopped or stopping (a worker woken late must not keep
    // the stop waiting), or one that wants fewer workers, is passed.
    if (Pool.stopped || Pool.stop.load(std::memory_order_relaxed) || worker >= Pool.wanted) continue;
    ++Pool.inside;
    hold.unlock();
    Pool.work(Pool.context, worker);
    hold.lock();
    --Pool.inside;
    Pool.changed.notify_all();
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

}  // namespace

int StartWorkers(int threads, int64_t items, void (*work)(void* context, int worker), void* context) {
  StopWorkers();
  static const bool forkNoted = ::pthread_atfork(nullptr, nullptr, ForgetThreadsInChild) == 0;
  (void)forkNoted;
  int wanted = threads < 0 ? 0 : threads > kMostWorkers ? kMostWorkers : threads;
  if (DosTestSeams.workerStartLimit >= 0 && wanted > DosTestSeams.workerStartLimit)
    wanted = DosTestSeams.workerStartLimit;
  // The calling thread's buffer first: without buffers there are no workers.
  int slots = wanted + 1;
  while (slots > 1 && !MapBuffers(slots)) slots = (slots + 1) / 2;
  if (!MapBuffers(slots)) return -1;
  wanted = slots - 1;
  StartThreads(wanted);
  std::lock_guard<std::mutex> hold(Pool.lock);
  Pool.work = work;
  Pool.context = context;
  Pool.items = items;
  Pool.nextItem.store(0);
  Pool.stop.store(false);
  Pool.stopped = false;
  Pool.wanted = wanted < Pool.started ? wanted : Pool.started;
  ++Pool.job;
  Pool.changed.notify_all();
  return Pool.wanted;
}

int64_t ClaimWorkItem() {
  if (Pool.stop.load(std::memory_order_relaxed)) return -1;
  const int64_t item = Pool.nextItem.fetch_add(1, std::memory_order_relaxed);
  return item < Pool.items ? item : -1;
}

int64_t WorkItemsClaimed() { return Pool.nextItem.load(std::memory_order_relaxed); }

bool WorkersStopping() { return Pool.stop.load(std::memory_order_relaxed); }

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

void StopWorkers() {
  {
    std::unique_lock<std::mutex> hold(Pool.lock);
    if (Pool.stopped) return;
    Pool.stop.store(true);
    Pool.changed.wait(hold, [] { return Pool.inside == 0; });
    // Workers that wake for this job from now on pass it.
    Pool.stopped = true;
    Pool.stop.store(true);
  }
}

void GiveBackWorkerPages() {
  StopWorkers();
  if (Pool.buffers != nullptr) {
    ::madvise(Pool.buffers, static_cast<size_t>(Pool.bufferSlots) * kWorkerBufferBytes, MADV_DONTNEED);
  }
}

}  // namespace shell
