// Counting the line ends of a large file on every core, on the worker pool:
// each chunk is read and its line ends counted (and where its last one
// stands); the counts before each chunk follow from the chunks before it,
// summed in file order as they come in under one short lock. A chunk whose
// count before is known once it is counted has its marks (the line ends
// whose number is a multiple of the mark interval) placed at once from the
// buffer that still holds it, straight into the caller's sink at their
// numbers; one that is not, or whose marks the sink has no room for yet, is
// read again in a second pass once every chunk is counted (from the page
// cache), never waited for. The caller's thread only waits, in short steps,
// so that the screen and the signals are served. Without workers (no thread
// or buffer could be had) it does the chunks itself within its waits, in
// order, into a buffer of its own: one read each.
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/byte_kernels.h"
#include "platform/dos.h"

namespace shell {

namespace {

// What one chunk gives. Its counter writes `got` and `pastLast`, then
// `count` (released); `before` is written under the prefix lock once every
// chunk before it is counted; whoever places its marks writes `placed` and
// `lastMark`, then `marked` (released).
struct ChunkRecord {
  std::atomic<int64_t> count{-1};   // line ends in the chunk, -1 until counted
  int64_t got = 0;                  // bytes read: fewer than the chunk's where the file shrank
  int64_t pastLast = 0;             // offset just past its last line end, 0 when none
  int64_t before = -1;              // line ends in the chunks before it, -1 until known
  int64_t placed = 0;               // marks placed
  int64_t lastMark = -1;            // offset of its last mark placed
  bool lastMarkAtEnd = false;       // and whether no byte followed it
  std::atomic<bool> marked{false};  // its marks are placed (or it holds none)
};

enum class Pass { kIdle, kCounting, kMarking, kDone };

struct LineEndCount {
  // Set by the start (or between the passes), read by the workers after it.
  int descriptor = -1;
  std::string name;
  int64_t end = 0;
  uint8_t lineEnd = 13;
  int32_t every = 1;
  int64_t chunkSize = 1;
  int64_t chunks = 0;
  int workers = 0;  // asked of the pool for each pass
  Pass pass = Pass::kIdle;
  std::unique_ptr<ChunkRecord[]> records;
  std::vector<int64_t> marking;  // the chunks left to place: the marking pass's items
  int64_t items = 0;             // of the pass under way
  WorkerJob job;                 // the pass's job on the pool
  LineEndMarkSink sink;
  std::atomic<int64_t> room{0};  // marks the sink has room for, numbered from 1
  std::mutex prefixLock;         // for `prefixAt` and the records' `before`
  int64_t prefixAt = 0;          // the first chunk whose `before` is known and count is not

  // Read and written by the workers during a pass.
  std::atomic<int64_t> itemsDone{0};
  std::atomic<int> failure{0};  // errno of the first failed read
  std::atomic<bool> outOfMemory{false};
  std::mutex lock;  // for `changed` only: the end of a pass, a failure
  std::condition_variable changed;

  // The caller's thread only.
  bool onPool = false;       // a pass of the count is a job of the pool
  bool callerTakes = false;  // the caller's thread does the items itself
  int64_t callerNext = 0;    // the next item the caller looks at
  int64_t orderedUpTo = 0;   // the first chunk whose count is not yet summed for the figure
  int64_t countedInOrder = 0;
  int64_t lineEnds = 0;    // the sum, once counted
  int64_t shortAt = -1;    // where the first short chunk ends (the file shrank)
  int64_t nextToTake = 0;  // the first chunk whose marks have not been taken
};

LineEndCount Count;

// The caller's own buffer: static, so that no lack of memory can refuse it.
alignas(4096) std::array<uint8_t, kWorkerBufferBytes> callerBuffer;
bool callerBufferUsed = false;

// The scan kind the count's kernels use: the processor's, or a test's.
kernels::ScanKind ScanKind() { return kernels::KernelTestSeams.scanKind; }

// Calls `mark` with the position of every occurrence of `byte` whose number,
// counted on from `before`, is a multiple of `every`: from one to the next
// with the kernel that finds the nth occurrence.
template <typename Mark>
void MarkEvery(const uint8_t* data, int64_t size, uint8_t byte, int64_t before, int32_t every, Mark mark) {
  int64_t due = every - before % every;  // occurrences until the next mark
  for (int64_t at = 0; at < size;) {
    const int32_t part = static_cast<int32_t>(std::min<int64_t>(size - at, INT32_MAX));
    int32_t seen = 0;
    const int32_t found =
        kernels::FindNthByte(data + at, part, byte, static_cast<int32_t>(due), seen, ScanKind());
    if (found < 0) {
      due -= seen;
      at += part;
      continue;
    }
    mark(at + found);
    at += found + 1;
    due = every;
  }
}

void Notify() {
  std::lock_guard<std::mutex> hold(Count.lock);
  Count.changed.notify_all();
}

void NoteFailure(int error) {
  int none = 0;
  Count.failure.compare_exchange_strong(none, error != 0 ? error : EIO);
  Notify();
}

// Reads chunk k into `buffer`; -1 on a failed read (noted).
int64_t ReadChunk(int64_t chunk, uint8_t* buffer) {
  const int64_t start = chunk * Count.chunkSize;
  const int64_t got =
      ReadChunkAt(Count.name, Count.descriptor, buffer, std::min(Count.chunkSize, Count.end - start), start);
  if (got < 0) NoteFailure(errno);
  return got;
}

// The byte at `offset`, or -1 at the end of the range or the file.
int16_t ByteAt(int64_t offset) {
  if (offset >= Count.end) return -1;
  uint8_t byte = 0;
  const int64_t got = ReadChunkAt(Count.name, Count.descriptor, &byte, 1, offset);
  if (got < 0) NoteFailure(errno);
  return got == 1 ? int16_t{byte} : int16_t{-1};
}

// The marks the chunk holds, by the counts before and in it.
int64_t MarksIn(int64_t before, int64_t count) {
  return (before + count) / Count.every - before / Count.every;
}

// Places the marks of the chunk in `buffer` (its `got` bytes) into the
// sink, `before` line ends before it; only within the bytes counted, and no
// more than it was counted for (a chunk rewritten since). A worker
// allocates nothing here: a thread's first malloc would reserve an arena of
// 64 MiB of address space.
void PlaceMarks(int64_t chunk, const uint8_t* buffer, int64_t got, int64_t before, int64_t count) {
  ChunkRecord& record = Count.records[static_cast<size_t>(chunk)];
  const int64_t start = chunk * Count.chunkSize;
  const int64_t most = MarksIn(before, count);
  int64_t number = before / Count.every;
  int64_t placed = 0;
  MarkEvery(buffer, got, Count.lineEnd, before, Count.every, [&](int64_t at) {
    if (placed == most) return;
    const int16_t following = at + 1 < got ? int16_t{buffer[at + 1]} : ByteAt(start + got);
    Count.sink.place(Count.sink.context, ++number, start + at, following);
    record.lastMark = start + at;
    record.lastMarkAtEnd = following < 0;
    ++placed;
  });
  record.placed = placed;
  record.marked.store(true, std::memory_order_release);
}

// Once chunk k is counted: the counts before the chunks after it that this
// makes known; whether chunk k's own is known, and then what it is.
bool NoteCount(int64_t chunk, int64_t count, int64_t& before) {
  std::lock_guard<std::mutex> hold(Count.prefixLock);
  ChunkRecord* records = Count.records.get();
  records[chunk].count.store(count, std::memory_order_release);
  while (Count.prefixAt < Count.chunks) {
    const int64_t counted = records[Count.prefixAt].count.load(std::memory_order_acquire);
    if (counted < 0) break;
    if (Count.prefixAt + 1 < Count.chunks)
      records[Count.prefixAt + 1].before = records[Count.prefixAt].before + counted;
    ++Count.prefixAt;
  }
  before = records[chunk].before;
  return before >= 0;
}

// Reads again a chunk counted before the count before it was known, and
// places its marks.
void MarkChunk(int64_t chunk, uint8_t* buffer) {
  ChunkRecord& record = Count.records[static_cast<size_t>(chunk)];
  const int64_t got = std::min(ReadChunk(chunk, buffer), record.got);
  if (got < 0) return;
  PlaceMarks(chunk, buffer, got, record.before, record.count.load(std::memory_order_acquire));
}

// Counts chunk k; places its marks from the same buffer when the count
// before it is known by then and the sink has room for them.
void CountChunk(int64_t chunk, uint8_t* buffer) {
  const int64_t got = ReadChunk(chunk, buffer);
  if (got < 0) return;
  ChunkRecord& record = Count.records[static_cast<size_t>(chunk)];
  record.got = got;
  const int64_t count = kernels::CountByte(buffer, got, Count.lineEnd, ScanKind());
  if (count > 0) {
    const void* last = ::memrchr(buffer, Count.lineEnd, static_cast<size_t>(got));
    record.pastLast = chunk * Count.chunkSize + (static_cast<const uint8_t*>(last) - buffer) + 1;
  }
  int64_t before = 0;
  if (!NoteCount(chunk, count, before)) return;
  if (MarksIn(before, count) == 0) {
    record.marked.store(true, std::memory_order_release);
  } else if ((before + count) / Count.every <= Count.room.load(std::memory_order_relaxed)) {
    PlaceMarks(chunk, buffer, got, before, count);
  }
}

bool ItemDone(int64_t item) {
  if (Count.pass == Pass::kCounting) {
    return Count.records[static_cast<size_t>(item)].count.load(std::memory_order_acquire) >= 0;
  }
  return Count.records[static_cast<size_t>(Count.marking[static_cast<size_t>(item)])].marked.load(
      std::memory_order_acquire);
}

// One item of the pass under way; false when a read failed.
bool DoItem(int64_t item, uint8_t* buffer) {
  if (Count.pass == Pass::kCounting) {
    CountChunk(item, buffer);
  } else {
    MarkChunk(Count.marking[static_cast<size_t>(item)], buffer);
  }
  return Count.failure.load(std::memory_order_relaxed) == 0;
}

bool Stopping() {
  return Count.failure.load(std::memory_order_relaxed) != 0 ||
         Count.outOfMemory.load(std::memory_order_relaxed);
}

// A worker of the pool: items until they run out or the count stops. No
// exception may leave a thread: memory it cannot get leaves the rest of the
// pass to the caller's thread.
void Work(void*, const WorkerJob& job, int worker) {
  uint8_t* buffer = WorkerBuffer(worker);
  try {
    for (int64_t item = ClaimWorkItem(job); item >= 0 && !Stopping(); item = ClaimWorkItem(job)) {
      if (Count.pass == Pass::kCounting) ReadAhead(job, Count.descriptor, item * Count.chunkSize, Count.end);
      if (!DoItem(item, buffer)) return;
      if (Count.itemsDone.fetch_add(1, std::memory_order_acq_rel) + 1 == Count.items) Notify();
    }
  } catch (const std::bad_alloc&) {
    Count.outOfMemory.store(true);
    Notify();
  }
}

bool PassOver() { return Count.itemsDone.load(std::memory_order_acquire) >= Count.items || Stopping(); }

// What the count leaves of the address space, at the least, for the rest of
// the program (the terminal's take-over, the pages, the nodes) when a limit
// (`ulimit -v`) is near: the workers' buffers and threads are only a
// speed-up.
constexpr size_t kRoomToSpare = size_t{4} << 20;

void StopPool() {
  if (Count.onPool) StopWorkers(Count.job);
  Count.onPool = false;
}

// Starts the pass under way: on the pool, with kRoomToSpare of address space
// held meanwhile, so that the buffers and threads the pool takes leave that
// much; by the caller's thread when no worker could be had.
void StartPass(int64_t items) {
  Count.items = items;
  Count.itemsDone = 0;
  Count.callerNext = 0;
  if (Count.callerTakes || Count.workers == 0) {
    Count.callerTakes = true;
    return;
  }
  void* room = ::mmap(nullptr, kRoomToSpare, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) {
    Count.callerTakes = true;
    return;
  }
  Count.job = StartWorkers(Count.workers, items, Work, nullptr);
  ::munmap(room, kRoomToSpare);
  Count.onPool = Count.job.number != 0;
  if (Count.job.workers <= 0) {
    StopPool();
    Count.callerTakes = true;
  }
}

// The caller's thread does the items not done yet, at least one, until
// `until`.
void CallerItems(std::chrono::steady_clock::time_point until) {
  callerBufferUsed = true;
  while (Count.callerNext < Count.items) {
    const int64_t item = Count.callerNext++;
    if (ItemDone(item)) continue;  // done by workers before they ran short of memory
    if (!DoItem(item, callerBuffer.data())) return;
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

// Once every chunk is counted: the sum, where the file came short, room in
// the sink for every mark, and the chunks left to place, whose marking pass
// starts (none, often).
void SumCounts() {
  Count.marking.clear();
  for (int64_t chunk = 0; chunk < Count.chunks; ++chunk) {
    ChunkRecord& record = Count.records[static_cast<size_t>(chunk)];
    const int64_t start = chunk * Count.chunkSize;
    if (Count.shortAt < 0 && record.got < std::min(Count.chunkSize, Count.end - start)) {
      Count.shortAt = start + record.got;
    }
    if (record.marked.load(std::memory_order_acquire)) continue;
    if (MarksIn(record.before, record.count.load(std::memory_order_acquire)) == 0) {
      record.marked.store(true, std::memory_order_relaxed);  // nothing to place: no second read
    } else {
      Count.marking.push_back(chunk);
    }
  }
  if (Count.chunks > 0) {
    const ChunkRecord& last = Count.records[static_cast<size_t>(Count.chunks - 1)];
    Count.lineEnds = last.before + last.count.load(std::memory_order_acquire);
  }
  // No worker runs now: the sink may move its room.
  if (!Count.marking.empty())
    Count.room = Count.sink.room(Count.sink.context, Count.lineEnds / Count.every, true);
  Count.pass = Pass::kMarking;
  StartPass(static_cast<int64_t>(Count.marking.size()));
}

// The figure of the waits: the line ends of the leading chunks counted.
int64_t CountedInOrder() {
  if (Count.pass != Pass::kCounting) return Count.lineEnds;
  while (Count.orderedUpTo < Count.chunks) {
    const int64_t count =
        Count.records[static_cast<size_t>(Count.orderedUpTo)].count.load(std::memory_order_acquire);
    if (count < 0) break;
    Count.countedInOrder += count;
    ++Count.orderedUpTo;
  }
  return Count.countedInOrder;
}

void ForgetCount() {
  // Workers left inside at the end of the program may still use all of it.
  if (WorkersAbandoned()) return;
  Count.pass = Pass::kIdle;
  Count.descriptor = -1;
  Count.sink = LineEndMarkSink{};
  Count.room = 0;
  Count.records.reset();
  Count.chunks = 0;
  Count.items = 0;
  std::vector<int64_t>().swap(Count.marking);
  if (callerBufferUsed) ::madvise(callerBuffer.data(), callerBuffer.size(), MADV_DONTNEED);
  callerBufferUsed = false;
}

}  // namespace

void StartLineEndCount(DosFile& file, int64_t end, uint8_t lineEnd, int32_t every, int64_t chunkSize,
                       int threads, const LineEndMarkSink& sink) {
  CancelLineEndCount();
  LineEndCount& job = Count;
  job.descriptor = file.descriptor;
  job.name = file.name;
  job.end = end;
  job.lineEnd = lineEnd;
  job.every = every > 0 ? every : 1;
  job.chunkSize = std::clamp<int64_t>(chunkSize, 1, kWorkerBufferBytes);
  job.chunks = end > 0 ? (end + job.chunkSize - 1) / job.chunkSize : 0;
  job.records.reset(new ChunkRecord[static_cast<size_t>(job.chunks)]);
  if (job.chunks > 0) job.records[0].before = 0;
  job.prefixAt = 0;
  job.sink = sink;
  // Room for as many marks as the range could hold, if the sink has it: the
  // marks are then placed as the chunks are counted.
  job.room = sink.room(sink.context, end / job.every, false);
  int64_t workers = std::min<int64_t>(threads > 0 ? threads : 1, job.chunks);
  if (DosTestSeams.countBufferLimit >= 0)
    workers = std::min(workers, DosTestSeams.countBufferLimit / (job.chunkSize + 1));
  job.workers = static_cast<int>(workers);
  job.failure = 0;
  job.outOfMemory = false;
  job.callerTakes = false;
  job.orderedUpTo = 0;
  job.countedInOrder = 0;
  job.lineEnds = 0;
  job.shortAt = -1;
  job.nextToTake = 0;
  job.pass = Pass::kCounting;
  StartPass(job.chunks);
}

bool WaitLineEndCount(int milliseconds, int64_t& countedSoFar) {
  LineEndCount& job = Count;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (job.pass == Pass::kCounting || job.pass == Pass::kMarking) {
    if (job.callerTakes) {
      CallerItems(until);
      if (job.callerNext < job.items && job.failure == 0) break;
    } else {
      {
        std::unique_lock<std::mutex> hold(job.lock);
        job.changed.wait_until(hold, until, PassOver);
      }
      if (!PassOver()) break;
      StopPool();
      if (job.outOfMemory && job.failure == 0) {
        // The caller's thread does what the workers left, in the same pass.
        job.callerTakes = true;
        job.callerNext = 0;
        continue;
      }
    }
    if (job.failure != 0 || job.pass == Pass::kMarking) {
      job.pass = Pass::kDone;
    } else {
      SumCounts();
    }
  }
  countedSoFar = CountedInOrder();
  return job.pass == Pass::kDone;
}

void FinishLineEndCount(LineEndCountResult& result) {
  LineEndCount& job = Count;
  for (int64_t ignored = 0; job.pass != Pass::kDone && job.pass != Pass::kIdle;) {
    WaitLineEndCount(1000, ignored);
  }
  StopPool();
  const int failure = job.failure;
  if (failure != 0) {
    ForgetCount();
    RuntimeError(kErrorRead, job.name + ": " + std::strerror(failure));
  }
  result.lineEnds = job.lineEnds;
  result.scanned = job.shortAt >= 0 ? job.shortAt : job.end;
  result.pastLastLineEnd = 0;
  result.marks = 0;
  result.lastMark = -1;
  result.lastMarkAtEnd = false;
  for (int64_t chunk = 0; chunk < job.chunks; ++chunk) {
    const ChunkRecord& record = job.records[static_cast<size_t>(chunk)];
    const int64_t start = chunk * job.chunkSize;
    const int64_t count = record.count.load(std::memory_order_acquire);
    if (record.placed < MarksIn(record.before, count) || start >= result.scanned) {
      // A chunk that came short when read again (the file shrank between
      // the passes), or past where the file came short: the count ends
      // where it starts, as a single pass would stand there, and the rest
      // is read on from there.
      if (start < result.scanned) {
        result.scanned = start;
        result.lineEnds = record.before;
      }
      break;
    }
    result.marks += record.placed;
    if (record.lastMark >= 0) {
      result.lastMark = record.lastMark;
      result.lastMarkAtEnd = record.lastMarkAtEnd;
    }
    if (record.pastLast != 0) result.pastLastLineEnd = record.pastLast;
  }
  ForgetCount();
}

void CancelLineEndCount() {
  StopPool();
  ForgetCount();
}

bool LineEndCountReads(int descriptor) {
  return descriptor >= 0 && Count.onPool && Count.descriptor == descriptor;
}

}  // namespace shell
