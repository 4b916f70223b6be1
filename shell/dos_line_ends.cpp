// Counting the line ends of a large file on every core: chunks read with
// pread by one worker thread per processor, each counted at once and, once
// the count of the chunks before it is known, searched for the line ends
// whose number is a multiple of the mark interval. A worker holds two
// chunks: it marks the one before while the next is read and counted, by
// when the counts before it are usually in. A chunk whose counts before are
// not in yet is not waited for (on a busy machine one descheduled worker
// would hold up all the others): it is read again and marked once every
// chunk has been counted; and its worker counts the first chunk still
// missing in that chunk's worker's stead, so that one late worker does not
// leave every chunk after its own to be read twice. Whatever the count cannot
// get it does with less: the workers it has buffers and threads for, and
// without any, the single pass on the caller's thread within its waits (so
// that the screen and the signals are still served), into a buffer of its
// own; workers that run out of memory hand the count over to it as well.
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "shell/dos.h"

#if defined(__x86_64__)  // where SSE2 is always there
#include <emmintrin.h>
#endif

namespace shell {

namespace {

// The block of the single pass on the caller's thread: the size the single
// pass of the build reads in, and static, so that no lack of memory can
// refuse it.
constexpr int64_t kCallerBlock = 64 << 10;
std::array<uint8_t, kCallerBlock + 1> callerBlock;

// Where the single pass on the caller's thread stands.
struct CallerPass {
  bool active = false;
  bool done = false;
  int64_t at = 0;  // the next byte to read
  int64_t lineEnds = 0;
  int64_t pastLast = 0;
  int64_t shortAt = -1;
  std::vector<LineEndMark> marks;
};

struct LineEndCount {
  int descriptor = -1;
  std::string name;
  int64_t end = 0;
  uint8_t lineEnd = 13;
  int32_t every = 1;
  int64_t chunkSize = 1;
  int64_t chunks = 0;
  std::vector<pthread_t> workers;
  // The workers' chunk buffers, mapped at the first count and kept for the
  // next (remapped only when a count needs more): pages mapped afresh for
  // each count would cost a page fault each, taken by all the workers at
  // once, and more than the count itself.
  uint8_t* buffers = nullptr;
  size_t buffersSize = 0;
  std::atomic<int> nextBuffer{0};

  std::mutex lock;
  std::condition_variable changed;
  // The line ends before each chunk (-1 while unknown, one more entry than
  // chunks): written under `lock`, read and waited for without it.
  std::unique_ptr<std::atomic<int64_t>[]> before;
  // Guarded by `lock`: the counts, where a read came short, the workers
  // done, the failure.
  std::vector<int64_t> counted;  // per chunk, -1 until counted
  // Each chunk's marks and the end of its last line end (0 when none).
  std::vector<std::vector<LineEndMark>> marks;
  // Set (release) once a chunk's marks are in: from then on they are the
  // caller's thread's to take, so that the marks of a large file need not
  // all be held at once.
  std::unique_ptr<std::atomic<bool>[]> marked;
  int64_t nextToTake = 0;  // the first chunk whose marks the caller has not taken; its thread's alone
  size_t marksTaken = 0;   // the marks the caller has taken so far; its thread's alone
  std::vector<int64_t> pastLast;
  int64_t shortAt = -1;           // where a read came back short (the file shrank)
  int64_t orderedUpTo = 0;        // the first chunk whose `before` is not yet known
  std::vector<int64_t> deferred;  // chunks to read again and mark after the counting
  std::vector<bool> stolen;       // chunks a second worker counts too, as their own is late
  int workerCount = 0;
  int doneCounting = 0;
  int finished = 0;
  int failure = 0;           // errno of a failed read
  bool outOfMemory = false;  // a worker could not get memory: the caller's pass takes over
  std::atomic<bool> stop{false};
  std::atomic<int64_t> nextChunk{0};
  std::atomic<size_t> nextDeferred{0};

  CallerPass caller;  // the caller's thread only
  // The most a wait has said: the caller's pass that takes over from workers
  // short of memory starts again from 0, and the figure shown never falls.
  int64_t saidSoFar = 0;
};

LineEndCount Count;

// Positions of `byte` in 64 bytes as a bit mask.
inline uint64_t ByteMask(const uint8_t* data, uint8_t byte) {
#if defined(__x86_64__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  auto part = [&](int at) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))));
  };
  return part(0) | (part(16) << 16) | (part(32) << 32) | (part(48) << 48);
#else
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(data[i] == byte) << i;
  return mask;
#endif
}

// The bits of a mask, without the popcnt instruction, which not every
// x86-64 has (the compiler would otherwise call a library routine).
inline int CountBits(uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555ull;
  mask = (mask & 0x3333333333333333ull) + ((mask >> 2) & 0x3333333333333333ull);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((mask * 0x0101010101010101ull) >> 56);
}

int64_t CountByte(const uint8_t* data, int64_t size, uint8_t byte) {
  int64_t count = 0;
  int64_t at = 0;
#if defined(__x86_64__)
  // Each compare adds 1 per match to a byte counter; 255 compares at most
  // before the counters are summed.
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  constexpr int64_t kStep = 255 * 16;
  while (at + 16 <= size) {
    const int64_t stop = std::min(size - 15, at + kStep);
    __m128i counters = _mm_setzero_si128();
    for (; at < stop; at += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, wanted));
    }
    __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
#endif
  for (; at < size; ++at) count += data[at] == byte;
  return count;
}

// Calls `mark` with the position of every occurrence of `byte` whose number,
// counted on from `before`, is a multiple of `every`.
template <typename Mark>
void MarkEvery(const uint8_t* data, int64_t size, uint8_t byte, int64_t before, int32_t every, Mark mark) {
  int64_t due = every - before % every;  // occurrences until the next mark
  int64_t at = 0;
  for (; at + 64 <= size; at += 64) {
    uint64_t mask = ByteMask(data + at, byte);
    int count = CountBits(mask);
    while (count >= due) {
      for (int64_t skip = due; --skip > 0;) mask &= mask - 1;
      mark(at + __builtin_ctzll(mask));
      mask &= mask - 1;
      count -= static_cast<int>(due);
      due = every;
    }
    due -= count;
  }
  for (; at < size; ++at) {
    if (data[at] == byte && --due == 0) {
      mark(at);
      due = every;
    }
  }
}

// Reads count bytes at offset, fewer only at the end of the file; -1 on a
// failed read, with errno set.
int64_t ReadFully(const LineEndCount& job, uint8_t* buffer, int64_t count, int64_t offset) {
  return ReadChunkAt(job.name, job.descriptor, buffer, count, offset);
}

// A chunk read and counted by a worker, waiting for the count before it.
struct HeldChunk {
  uint8_t* bytes = nullptr;
  int64_t number = -1;  // -1: none held
  int64_t start = 0;
  int64_t got = 0;    // bytes read, the byte after the chunk included
  int64_t own = 0;    // the chunk's own bytes among them
  int64_t count = 0;  // line ends among them
};

// Under the lock: the counts known so far carried forward in file order.
void CarryCounts(LineEndCount& job) {
  while (job.orderedUpTo < job.chunks && job.counted[static_cast<size_t>(job.orderedUpTo)] >= 0) {
    const size_t at = static_cast<size_t>(job.orderedUpTo);
    std::atomic<int64_t>& next = job.before[at + 1];
    next.store(job.before[at].load(std::memory_order_relaxed) + job.counted[at], std::memory_order_release);
    ++job.orderedUpTo;
  }
}

// Under the lock: notes a chunk's count (the first of two, when a chunk was
// stolen) and where a read came short.
void NoteCount(LineEndCount& job, const HeldChunk& chunk, int64_t want) {
  if (chunk.got < want && (job.shortAt < 0 || chunk.start + chunk.got < job.shortAt)) {
    job.shortAt = chunk.start + chunk.got;
  }
  if (job.counted[static_cast<size_t>(chunk.number)] < 0) {
    job.counted[static_cast<size_t>(chunk.number)] = chunk.count;
  }
  CarryCounts(job);
}

// Under the lock: every count not yet known becomes -2, so that no worker
// waits for it any longer.
void ReleaseWaiters(LineEndCount& job) {
  for (int64_t at = job.orderedUpTo + 1; at <= job.chunks; ++at) {
    job.before[static_cast<size_t>(at)].store(-2, std::memory_order_release);
  }
}

// Finds the held chunk's marks when the count before it is known; gives
// false, having marked nothing, when it is not.
bool MarkHeldChunk(LineEndCount& job, HeldChunk& chunk) {
  const int64_t before = job.before[static_cast<size_t>(chunk.number)].load(std::memory_order_acquire);
  if (before == -1) return false;
  if (before < 0) return true;  // the count was stopped
  const uint8_t* bytes = chunk.bytes;
  std::vector<LineEndMark> found;
  MarkEvery(bytes, chunk.own, job.lineEnd, before, job.every, [&](int64_t at) {
    found.push_back(LineEndMark{chunk.start + at,
                                at + 1 < chunk.got ? static_cast<int16_t>(bytes[at + 1]) : int16_t{-1}});
  });
  // Each chunk's slots are written by its worker alone, and read by the
  // caller's thread only once `marked` says they are in.
  job.marks[static_cast<size_t>(chunk.number)] = std::move(found);
  job.marked[static_cast<size_t>(chunk.number)].store(true, std::memory_order_release);
  return true;
}

// Reads the chunk and counts its line ends; gives the errno of a failed read,
// or 0. Only the chunk's own worker notes where its last line end stands.
int ReadChunk(LineEndCount& job, HeldChunk& chunk, int64_t& want, bool own = true) {
  chunk.start = chunk.number * job.chunkSize;
  want = std::min(job.chunkSize + 1, job.end - chunk.start);
  chunk.got = ReadFully(job, chunk.bytes, want, chunk.start);
  const int error = chunk.got < 0 ? errno : 0;
  if (chunk.got < 0) chunk.got = 0;
  chunk.own = std::min(chunk.got, job.chunkSize);
  chunk.count = CountByte(chunk.bytes, chunk.own, job.lineEnd);
  if (chunk.count > 0 && own) {
    const void* last = ::memrchr(chunk.bytes, job.lineEnd, static_cast<size_t>(chunk.own));
    job.pastLast[static_cast<size_t>(chunk.number)] =
        chunk.start + (static_cast<const uint8_t*>(last) - chunk.bytes) + 1;
  }
  return error;
}

void NoteFailure(LineEndCount& job, int error) {
  if (job.failure == 0) job.failure = error;
  job.stop = true;
  ReleaseWaiters(job);
  job.changed.notify_all();
}

// Reads and counts the chunk, by its own worker or by another in its stead,
// and notes the count and any failure.
void CountChunk(LineEndCount& job, HeldChunk& chunk, bool own) {
  int64_t want = 0;
  const int error = ReadChunk(job, chunk, want, own);
  std::lock_guard<std::mutex> hold(job.lock);
  if (error != 0) NoteFailure(job, error);
  NoteCount(job, chunk, want);
}

void CountChunks() {
  LineEndCount& job = Count;
  // One byte more than the chunk: the byte after a chunk's last line end.
  HeldChunk held[2];
  for (HeldChunk& chunk : held) {
    chunk.bytes =
        job.buffers + static_cast<size_t>(job.nextBuffer++) * static_cast<size_t>(job.chunkSize + 1);
  }
  for (int turn = 0;; turn ^= 1) {
    HeldChunk& chunk = held[turn];
    HeldChunk& previous = held[turn ^ 1];
    chunk.number = job.stop.load(std::memory_order_relaxed) ? -1 : job.nextChunk.fetch_add(1);
    if (chunk.number >= job.chunks) chunk.number = -1;
    if (chunk.number >= 0) {
      CountChunk(job, chunk, true);
    }
    if (previous.number >= 0 && !MarkHeldChunk(job, previous)) {
      int64_t late = -1;
      {
        std::lock_guard<std::mutex> hold(job.lock);
        job.deferred.push_back(previous.number);
        // The first chunk not counted yet holds up every mark after it: its
        // worker is late (on a busy machine, not run for a while), so this
        // one counts it too, into the buffer it no longer needs. Not for a
        // chunk without line ends, which is never read again anyway.
        const int64_t first = job.orderedUpTo;
        if (previous.count > 0 && first < job.chunks && !job.stolen[static_cast<size_t>(first)] &&
            !job.stop) {
          job.stolen[static_cast<size_t>(first)] = true;
          late = first;
        }
      }
      if (late >= 0) {
        HeldChunk stolen = previous;
        stolen.number = late;
        CountChunk(job, stolen, false);
      }
    }
    previous.number = -1;
    if (chunk.number < 0) break;
  }
  {
    // Every chunk counted: every count before is known.
    std::unique_lock<std::mutex> hold(job.lock);
    ++job.doneCounting;
    job.changed.notify_all();
    job.changed.wait(hold, [&] { return job.stop || job.doneCounting == job.workerCount; });
  }
  HeldChunk& chunk = held[0];
  for (size_t next = job.nextDeferred++; next < job.deferred.size() && !job.stop; next = job.nextDeferred++) {
    chunk.number = job.deferred[next];
    // Read again only when a mark falls in it.
    const int64_t before = job.before[static_cast<size_t>(chunk.number)].load(std::memory_order_acquire);
    if ((before + job.counted[static_cast<size_t>(chunk.number)]) / job.every == before / job.every) {
      job.marked[static_cast<size_t>(chunk.number)].store(true, std::memory_order_release);  // none
      continue;
    }
    int64_t want = 0;
    const int error = ReadChunk(job, chunk, want);
    if (error != 0) {
      std::lock_guard<std::mutex> hold(job.lock);
      NoteFailure(job, error);
      break;
    }
    MarkHeldChunk(job, chunk);
  }
}

// A worker: counts until the chunks run out or the count stops. Memory it
// cannot get (a chunk's marks) stops the workers and leaves the count to the
// caller's pass; no exception may leave a thread.
void* CountingWorker(void*) {
  LineEndCount& job = Count;
  bool outOfMemory = false;
  try {
    CountChunks();
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  std::lock_guard<std::mutex> hold(job.lock);
  if (outOfMemory) {
    job.outOfMemory = true;
    job.stop = true;
    ReleaseWaiters(job);
  }
  ++job.finished;
  job.changed.notify_all();
  return nullptr;
}

void JoinWorkers() {
  for (pthread_t worker : Count.workers) ::pthread_join(worker, nullptr);
  Count.workers.clear();
  // The buffers stay mapped for the next count, their pages given back.
  if (Count.buffers != nullptr) ::madvise(Count.buffers, Count.buffersSize, MADV_DONTNEED);
}

// What the count leaves of the address space, at the least, for the rest of
// the program (the terminal's take-over, the pages, the nodes) when a limit
// (`ulimit -v`) is near: the count's buffers and threads are only a speed-up.
constexpr size_t kRoomToSpare = size_t{4} << 20;

// Whether kRoomToSpare could still be mapped: a reservation of address
// space only, given back at once.
bool RoomToSpare() {
  void* room = ::mmap(nullptr, kRoomToSpare, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  ::munmap(room, kRoomToSpare);
  return true;
}

void ReleaseBuffers(LineEndCount& job) {
  if (job.buffers != nullptr) ::munmap(job.buffers, job.buffersSize);
  job.buffers = nullptr;
  job.buffersSize = 0;
}

// Does `step`, on the caller's thread, and when it finds no memory, once more
// without the workers' buffers (kept for the next count otherwise): the
// memory they hold may be what the count's result lacks.
template <typename Step>
void WithRoomOfTheBuffers(LineEndCount& job, Step step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    if (job.buffers == nullptr) throw;
    ReleaseBuffers(job);
    step();
  }
}

// The chunk buffers of `workers` workers, two chunks and a byte each,
// mapped when the ones kept are too small; false when they cannot be had, or
// not with room to spare.
bool HoldBuffers(LineEndCount& job, int64_t workers) {
  const size_t needed = static_cast<size_t>(workers) * 2 * static_cast<size_t>(job.chunkSize + 1);
  if (Seams.countBufferLimit >= 0 && needed > static_cast<size_t>(Seams.countBufferLimit)) return false;
  if (needed <= job.buffersSize) return true;
  ReleaseBuffers(job);
  void* buffers = ::mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (buffers == MAP_FAILED) return false;
  job.buffers = static_cast<uint8_t*>(buffers);
  job.buffersSize = needed;
  if (RoomToSpare()) return true;
  ReleaseBuffers(job);
  return false;
}

// Starts up to `workers` workers; gives how many started.
int StartWorkers(LineEndCount& job, int64_t workers) {
  job.nextBuffer = 0;
  {
    // A worker that has counted waits for all the others: until every start
    // has been tried, it waits for as many as were planned.
    std::lock_guard<std::mutex> hold(job.lock);
    job.workerCount = static_cast<int>(workers);
  }
  for (int64_t i = 0; i < workers; ++i) {
    pthread_t worker{};
    if (!RoomToSpare() || !StartWorkerThread(worker, CountingWorker, nullptr)) break;
    job.workers.push_back(worker);
  }
  std::lock_guard<std::mutex> hold(job.lock);
  job.workerCount = static_cast<int>(job.workers.size());
  job.changed.notify_all();
  return job.workerCount;
}

void BeginCallerPass(LineEndCount& job) {
  job.caller = CallerPass{};
  job.caller.active = true;
  job.caller.done = job.end <= 0;
}

// One block of the caller's pass, read and counted and its marks found, as
// a worker does for a chunk; the pass is done at the range's end, at a short
// read (the file shrank) or a failed one.
void CallerStep(LineEndCount& job) {
  CallerPass& pass = job.caller;
  uint8_t* bytes = callerBlock.data();
  const int64_t want = std::min(kCallerBlock + 1, job.end - pass.at);
  const int64_t got = ReadFully(job, bytes, want, pass.at);
  if (got < 0) {
    job.failure = errno;
    pass.done = true;
    return;
  }
  const int64_t own = std::min(got, kCallerBlock);
  MarkEvery(bytes, own, job.lineEnd, pass.lineEnds, job.every, [&](int64_t at) {
    const LineEndMark mark{pass.at + at, at + 1 < got ? static_cast<int16_t>(bytes[at + 1]) : int16_t{-1}};
    WithRoomOfTheBuffers(job, [&] { pass.marks.push_back(mark); });
  });
  const int64_t count = CountByte(bytes, own, job.lineEnd);
  if (count > 0) {
    const void* last = ::memrchr(bytes, job.lineEnd, static_cast<size_t>(own));
    pass.pastLast = pass.at + (static_cast<const uint8_t*>(last) - bytes) + 1;
  }
  pass.lineEnds += count;
  if (got < want) pass.shortAt = pass.at + got;
  pass.at += own;
  pass.done = got < want || pass.at >= job.end;
}

// On the caller's thread, once the workers are done: when they ran out of
// memory, the count starts again as the caller's pass.
void TakeOverFromWorkers(LineEndCount& job) {
  bool outOfMemory = false;
  {
    std::lock_guard<std::mutex> hold(job.lock);
    outOfMemory = job.outOfMemory && job.failure == 0;
  }
  if (!outOfMemory || job.caller.active) return;
  JoinWorkers();
  // Their buffers go too: the memory the workers lacked is what the pass
  // needs for its marks.
  ReleaseBuffers(job);
  BeginCallerPass(job);
}

}  // namespace

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

void StartLineEndCount(DosFile& file, int64_t end, uint8_t lineEnd, int32_t every, int64_t chunkSize,
                       int threads) {
  CancelLineEndCount();
  LineEndCount& job = Count;
  job.descriptor = file.descriptor;
  job.name = file.name;
  job.end = end;
  job.lineEnd = lineEnd;
  job.every = every > 0 ? every : 1;
  job.chunkSize = chunkSize > 0 ? chunkSize : 1;
  job.chunks = end > 0 ? (end + job.chunkSize - 1) / job.chunkSize : 0;
  job.shortAt = -1;
  job.orderedUpTo = 0;
  job.deferred.clear();
  job.nextDeferred = 0;
  job.doneCounting = 0;
  job.finished = 0;
  job.failure = 0;
  job.outOfMemory = false;
  job.stop = false;
  job.nextChunk = 0;
  job.caller = CallerPass{};
  job.saidSoFar = 0;
  job.nextToTake = 0;
  job.marksTaken = 0;
  int64_t workers = std::min<int64_t>(threads > 0 ? threads : 1, job.chunks);
  job.before.reset();
  try {
    job.before.reset(new std::atomic<int64_t>[static_cast<size_t>(job.chunks + 1)]);
    for (int64_t at = 0; at <= job.chunks; ++at) job.before[static_cast<size_t>(at)].store(at == 0 ? 0 : -1);
    job.counted.assign(static_cast<size_t>(job.chunks), -1);
    job.stolen.assign(static_cast<size_t>(job.chunks), false);
    job.marks.assign(static_cast<size_t>(job.chunks), {});
    job.marked.reset(new std::atomic<bool>[static_cast<size_t>(job.chunks)]);
    for (int64_t at = 0; at < job.chunks; ++at) job.marked[static_cast<size_t>(at)].store(false);
    job.pastLast.assign(static_cast<size_t>(job.chunks), 0);
    job.workers.reserve(static_cast<size_t>(std::max<int64_t>(workers, 0)));
  } catch (const std::bad_alloc&) {
    job.before.reset();
    job.marked.reset();
    workers = 0;  // no room for the chunks' records: the caller's pass needs none
  }
  // Half as many workers each time their buffers cannot be had.
  while (workers > 0 && !HoldBuffers(job, workers)) workers /= 2;
  if (workers == 0 || StartWorkers(job, workers) == 0) BeginCallerPass(job);
}

bool WaitLineEndCount(int milliseconds, int64_t& countedSoFar) {
  LineEndCount& job = Count;
  if (!job.caller.active) {
    std::unique_lock<std::mutex> hold(job.lock);
    const int workers = static_cast<int>(job.workers.size());
    job.changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                         [&] { return job.finished == workers; });
    job.saidSoFar = std::max(job.saidSoFar, job.before[static_cast<size_t>(job.orderedUpTo)].load());
    countedSoFar = job.saidSoFar;
    if (job.finished != workers) return false;
    hold.unlock();
    TakeOverFromWorkers(job);
    if (!job.caller.active) return true;
  }
  // The caller's pass, block by block until the time is up.
  CallerPass& pass = job.caller;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!pass.done) {
    CallerStep(job);
    if (std::chrono::steady_clock::now() >= until) break;
  }
  job.saidSoFar = std::max(job.saidSoFar, pass.lineEnds);
  countedSoFar = job.saidSoFar;
  return pass.done;
}

void TakeLineEndMarks(std::vector<LineEndMark>& marks) {
  LineEndCount& job = Count;
  marks.clear();
  // The caller's pass hands its marks over at the end.
  if (job.caller.active || !job.marked) return;
  while (job.nextToTake < job.chunks &&
         job.marked[static_cast<size_t>(job.nextToTake)].load(std::memory_order_acquire)) {
    std::vector<LineEndMark>& chunkMarks = job.marks[static_cast<size_t>(job.nextToTake)];
    marks.insert(marks.end(), chunkMarks.begin(), chunkMarks.end());
    job.marksTaken += chunkMarks.size();
    std::vector<LineEndMark>().swap(chunkMarks);
    ++job.nextToTake;
  }
}

void FinishLineEndCount(LineEndCountResult& result) {
  LineEndCount& job = Count;
  JoinWorkers();
  TakeOverFromWorkers(job);
  CallerPass& pass = job.caller;
  while (pass.active && !pass.done) CallerStep(job);
  job.descriptor = -1;
  if (job.failure != 0) RuntimeError(kErrorRead, job.name + ": " + std::strerror(job.failure));
  result.marks.clear();
  if (pass.active) {
    result.lineEnds = pass.lineEnds;
    result.scanned = pass.shortAt >= 0 ? pass.shortAt : job.end;
    result.pastLastLineEnd = pass.pastLast;
    result.marks.swap(pass.marks);
    // A pass that took over from workers short of memory counted from the
    // start: the marks the caller already took are not given twice.
    result.marks.erase(
        result.marks.begin(),
        result.marks.begin() + static_cast<std::ptrdiff_t>(std::min(job.marksTaken, result.marks.size())));
    job.caller = CallerPass{};
    return;
  }
  result.lineEnds = job.before[static_cast<size_t>(job.chunks)].load();
  result.scanned = job.shortAt >= 0 ? job.shortAt : job.end;
  result.pastLastLineEnd = 0;
  size_t total = 0;
  for (const std::vector<LineEndMark>& marks : job.marks) total += marks.size();
  WithRoomOfTheBuffers(job, [&] { result.marks.reserve(total); });
  for (int64_t chunk = 0; chunk < job.chunks; ++chunk) {
    std::vector<LineEndMark>& marks = job.marks[static_cast<size_t>(chunk)];
    if (chunk >= job.nextToTake) result.marks.insert(result.marks.end(), marks.begin(), marks.end());
    if (job.pastLast[static_cast<size_t>(chunk)] != 0)
      result.pastLastLineEnd = job.pastLast[static_cast<size_t>(chunk)];
  }
  job.marks.clear();
}

void CancelLineEndCount() {
  {
    std::lock_guard<std::mutex> hold(Count.lock);
    Count.stop = true;
    if (Count.before) ReleaseWaiters(Count);
    Count.changed.notify_all();
  }
  JoinWorkers();
  Count.descriptor = -1;
  Count.caller = CallerPass{};
}

bool LineEndCountReads(int descriptor) {
  return descriptor >= 0 && !Count.workers.empty() && Count.descriptor == descriptor;
}

}  // namespace shell
