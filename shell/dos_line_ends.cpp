// Counting the line ends of a large file on every core: chunks read with
// pread by one worker thread per processor, each counted and then, once the
// count of the chunks before it is known, searched for the line ends whose
// number is a multiple of the mark interval. The chunk is still in the
// worker's cache then, so the file is read once.
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/dos.h"

#if defined(__x86_64__)  // where SSE2 is always there
#include <emmintrin.h>
#endif

namespace shell {

namespace {

struct LineEndCount {
  int descriptor = -1;
  std::string name;
  int64_t end = 0;
  uint8_t lineEnd = 13;
  int32_t every = 1;
  int64_t chunkSize = 1;
  int64_t chunks = 0;
  std::vector<std::thread> workers;

  std::mutex lock;
  std::condition_variable changed;
  // Guarded by `lock`: the line ends before each chunk (-1 while unknown;
  // one more entry than chunks), each chunk's results, the workers done.
  std::vector<int64_t> before;
  std::vector<std::vector<LineEndMark>> marks;
  std::vector<int64_t> pastLast;  // per chunk, 0 when it holds no line end
  int64_t shortAt = -1;           // where a read came back short (the file shrank)
  int64_t orderedUpTo = 0;        // the first chunk whose `before` is not yet known
  int finished = 0;
  int failure = 0;  // errno of a failed read
  bool stop = false;
  int64_t nextChunk = 0;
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

int64_t CountByte(const uint8_t* data, int64_t size, uint8_t byte) {
  int64_t count = 0;
  int64_t at = 0;
  for (; at + 64 <= size; at += 64) count += __builtin_popcountll(ByteMask(data + at, byte));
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
    int count = __builtin_popcountll(mask);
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
int64_t ReadFully(int descriptor, uint8_t* buffer, int64_t count, int64_t offset) {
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

void CountChunks() {
  LineEndCount& job = Count;
  // One byte more than the chunk: the byte after a chunk's last line end.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(job.chunkSize + 1)]);
  for (;;) {
    int64_t chunk = 0;
    {
      std::lock_guard<std::mutex> hold(job.lock);
      if (job.stop || job.nextChunk >= job.chunks) break;
      chunk = job.nextChunk++;
    }
    const int64_t start = chunk * job.chunkSize;
    const int64_t want = std::min(job.chunkSize + 1, job.end - start);
    const int64_t got = ReadFully(job.descriptor, buffer.get(), want, start);
    const int error = got < 0 ? errno : 0;
    const int64_t own = got < 0 ? 0 : std::min(got, job.chunkSize);
    const int64_t count = CountByte(buffer.get(), own, job.lineEnd);

    std::unique_lock<std::mutex> hold(job.lock);
    if (error != 0 && job.failure == 0) job.failure = error;
    if (got >= 0 && got < want && (job.shortAt < 0 || start + got < job.shortAt)) job.shortAt = start + got;
    if (error != 0) job.stop = true;
    // Chunks are handed out in file order, so the one before this is being
    // counted already and never waits for this one.
    job.changed.wait(hold, [&] { return job.stop || job.before[static_cast<size_t>(chunk)] >= 0; });
    if (job.stop) break;
    const int64_t before = job.before[static_cast<size_t>(chunk)];
    job.before[static_cast<size_t>(chunk + 1)] = before + count;
    job.changed.notify_all();
    hold.unlock();

    std::vector<LineEndMark> found;
    MarkEvery(buffer.get(), own, job.lineEnd, before, job.every, [&](int64_t at) {
      found.push_back(LineEndMark{start + at, at + 1 < got ? static_cast<int16_t>(buffer[at + 1]) : int16_t{-1}});
    });
    int64_t pastLast = 0;
    if (count > 0) {
      const void* last = ::memrchr(buffer.get(), job.lineEnd, static_cast<size_t>(own));
      pastLast = start + (static_cast<const uint8_t*>(last) - buffer.get()) + 1;
    }
    hold.lock();
    job.marks[static_cast<size_t>(chunk)] = std::move(found);
    job.pastLast[static_cast<size_t>(chunk)] = pastLast;
  }
  std::lock_guard<std::mutex> hold(job.lock);
  ++job.finished;
  job.changed.notify_all();
}

void JoinWorkers() {
  for (std::thread& worker : Count.workers) worker.join();
  Count.workers.clear();
  Count.descriptor = -1;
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
  job.before.assign(static_cast<size_t>(job.chunks + 1), -1);
  job.before[0] = 0;
  job.marks.assign(static_cast<size_t>(job.chunks), {});
  job.pastLast.assign(static_cast<size_t>(job.chunks), 0);
  job.shortAt = -1;
  job.orderedUpTo = 0;
  job.finished = 0;
  job.failure = 0;
  job.stop = false;
  job.nextChunk = 0;
  int64_t workers = std::min<int64_t>(threads > 0 ? threads : 1, job.chunks);
  for (int64_t i = 0; i < workers; ++i) job.workers.emplace_back(CountChunks);
}

bool WaitLineEndCount(int milliseconds, int64_t& countedSoFar) {
  LineEndCount& job = Count;
  std::unique_lock<std::mutex> hold(job.lock);
  const int workers = static_cast<int>(job.workers.size());
  job.changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                       [&] { return job.finished == workers; });
  while (job.orderedUpTo < job.chunks && job.before[static_cast<size_t>(job.orderedUpTo + 1)] >= 0) {
    ++job.orderedUpTo;
  }
  countedSoFar = job.before[static_cast<size_t>(job.orderedUpTo)];
  return job.finished == workers;
}

void FinishLineEndCount(LineEndCountResult& result) {
  JoinWorkers();
  LineEndCount& job = Count;
  if (job.failure != 0) RuntimeError(kErrorRead, job.name + ": " + std::strerror(job.failure));
  result.lineEnds = job.before[static_cast<size_t>(job.chunks)];
  result.scanned = job.shortAt >= 0 ? job.shortAt : job.end;
  result.pastLastLineEnd = 0;
  result.marks.clear();
  for (int64_t chunk = 0; chunk < job.chunks; ++chunk) {
    std::vector<LineEndMark>& marks = job.marks[static_cast<size_t>(chunk)];
    result.marks.insert(result.marks.end(), marks.begin(), marks.end());
    if (job.pastLast[static_cast<size_t>(chunk)] != 0) result.pastLastLineEnd = job.pastLast[static_cast<size_t>(chunk)];
  }
  job.marks.clear();
}

void CancelLineEndCount() {
  {
    std::lock_guard<std::mutex> hold(Count.lock);
    Count.stop = true;
    Count.changed.notify_all();
  }
  JoinWorkers();
}

}  // namespace shell
