// The worker pool: threads that take numbered work items in order from one
// counter, each with a buffer of its own to read a chunk of a file into
// (pread in full), until the items run out or a stop is asked. Threads start
// with every signal blocked, so handlers run on the main thread only; what
// cannot start (a thread, the buffers) leaves fewer workers, down to none:
// the calling thread can take items too. A stop reaches every worker between
// chunks, and they are joined before the caller goes on (before any file
// they read is closed). The buffers stay mapped between jobs, their pages
// given back at the end of each.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "shell/dos.h"

namespace shell {

int WorkerStartLimit = -1;

namespace {

constexpr int kMostWorkers = 256;

struct WorkerPool {
  std::vector<pthread_t> threads;
  void (*work)(void* context, int worker) = nullptr;
  void* context = nullptr;
  std::atomic<int64_t> nextItem{0};
  int64_t items = 0;
  std::atomic<bool> stop{false};
  // One buffer per worker and one for the calling thread, mapped at the
  // first job that needs them and kept.
  uint8_t* buffers = nullptr;
  int bufferSlots = 0;
};

WorkerPool Pool;

void* RunWorker(void* slot) {
  const int worker = static_cast<int>(reinterpret_cast<intptr_t>(slot));
  Pool.work(Pool.context, worker);
  return nullptr;
}

bool MapBuffers(int slots) {
  if (slots <= Pool.bufferSlots) return true;
  if (Pool.buffers != nullptr)
    ::munmap(Pool.buffers, static_cast<size_t>(Pool.bufferSlots) * kWorkerBufferBytes);
  Pool.buffers = nullptr;
  Pool.bufferSlots = 0;
  void* mapped = ::mmap(nullptr, static_cast<size_t>(slots) * kWorkerBufferBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  Pool.buffers = static_cast<uint8_t*>(mapped);
  Pool.bufferSlots = slots;
  return true;
}

void JoinAll() {
  for (pthread_t thread : Pool.threads) ::pthread_join(thread, nullptr);
  Pool.threads.clear();
}

}  // namespace

int StartWorkers(int threads, int64_t items, void (*work)(void* context, int worker), void* context) {
  StopWorkers();
  Pool.work = work;
  Pool.context = context;
  Pool.items = items;
  Pool.nextItem.store(0);
  Pool.stop.store(false);
  int wanted = threads < 0 ? 0 : threads > kMostWorkers ? kMostWorkers : threads;
  if (WorkerStartLimit >= 0 && wanted > WorkerStartLimit) wanted = WorkerStartLimit;
  // The calling thread's buffer first: without buffers there are no workers.
  int slots = wanted + 1;
  while (slots > 1 && !MapBuffers(slots)) slots = (slots + 1) / 2;
  if (!MapBuffers(slots)) return -1;
  wanted = slots - 1;
  sigset_t all, kept;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &kept);
  for (int worker = 0; worker < wanted; ++worker) {
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, RunWorker,
                         reinterpret_cast<void*>(static_cast<intptr_t>(worker))) != 0) {
      break;  // fewer workers: the items are taken by those that started
    }
    Pool.threads.push_back(thread);
  }
  ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  return static_cast<int>(Pool.threads.size());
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

int64_t ReadChunkAt(int descriptor, uint8_t* buffer, int64_t count, int64_t offset) {
  int64_t total = 0;
  while (total < count) {
    ssize_t got = ::pread(descriptor, buffer + total, static_cast<size_t>(count - total),
                          static_cast<off_t>(offset + total));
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
  Pool.stop.store(true);
  JoinAll();
  if (Pool.buffers != nullptr) {
    ::madvise(Pool.buffers, static_cast<size_t>(Pool.bufferSlots) * kWorkerBufferBytes, MADV_DONTNEED);
  }
}

void FinishWorkers() {
  JoinAll();
  StopWorkers();
}

}  // namespace shell
