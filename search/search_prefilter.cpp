// The pre-filter of a search. A segment's rows are its bytes cut at each CR
// (the byte after a CR dropped), each row's first 255 bytes, TABs made
// blanks, colour codes stripped: so where the segment holds no byte 3 and no
// TAB every row is a run of the segment's bytes, and a row can hold the text
// only if the bytes do; where it holds one, stripping and TABs only remove
// bytes or make blanks, so a row can hold the text only if the segment holds
// each of the text's two rarest bytes (never a blank). A segment that fails
// its test is cleared; every doubt (a short or failed read) leaves it to the
// walk.
#include "search/search_prefilter.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "index/segment_index.h"
#include "platform/byte_kernels.h"
#include "platform/dos.h"

namespace search {

namespace {

constexpr uint8_t kPending = 0;
constexpr uint8_t kCleared = 1;
constexpr uint8_t kMarked = 2;
constexpr uint8_t kLeftToWalk = 3;

constexpr int64_t kSharedPieceBytes = int64_t{64} << 10;

struct SegmentRun {
  int32_t low = 0, high = 0;  // segments low..high, ascending
};

struct PrefilterJob {
  bool active = false;
  int descriptor = -1;
  std::string name;
  kernels::SpanTarget target;
  bool watchActive = false;
  int32_t first = 0, last = 0;
  std::vector<SegmentRun> items;                   // in the walk's order
  std::unique_ptr<std::atomic<uint8_t>[]> states;  // per segment from first
  int64_t pieceBytes = 0;
  bool forward = true;
  int64_t end = 0;  // where the last segment ends
  shell::WorkerJob job;
};

PrefilterJob Job;

}  // namespace

kernels::SpanTarget SpanTargetOf(const SearchPattern& pattern, bool& watchActive) {
  kernels::SpanTarget target;
  target.length = pattern.length;
  target.foldCase = pattern.foldCase;
  for (int i = 0; i < pattern.length; ++i)
    target.bytes[static_cast<size_t>(i)] = pattern.bytes[static_cast<size_t>(i)];
  target.ends = pattern.ends;
  const kernels::WatchedBytes watch = WatchedBytesOf(pattern);
  watchActive = watch.active;
  target.watchedValues = watch.values;
  target.watchedOrs = watch.orMasks;
  return target;
}

namespace {

bool MayMatch(const kernels::SpanFinding& finding, bool watchActive) {
  if (finding.occurs) return true;
  if (!finding.special) return false;
  return !watchActive || (finding.watched[0] && finding.watched[1]);
}

void Publish(int32_t segment, uint8_t state) {
  Job.states[static_cast<size_t>(segment - Job.first)].store(state, std::memory_order_release);
}

// Where a segment starts, read from its node: the index does not change
// while the pre-filter runs (an extension of it lets the workers go first).
int64_t OffsetOf(int32_t segment) {
  return segments::SegmentIndex.Nodes[static_cast<size_t>(segment)].Offset;
}

// Reads the item's bytes a piece at a time (pieces overlapping by the
// text's length less 1, so an occurrence lies whole in one) and decides each
// of its segments once its last byte has been scanned.
void FilterItem(const shell::WorkerJob& job, int64_t item, int worker) {
  const SegmentRun run = Job.items[static_cast<size_t>(item)];
  uint8_t* buffer = shell::WorkerBuffer(worker);
  if (Job.forward) shell::ReadAhead(job, Job.descriptor, OffsetOf(run.low), Job.end);
  const int64_t end = OffsetOf(run.high + 1);
  const int64_t overlap = Job.target.length - 1;
  int64_t at = OffsetOf(run.low);
  int32_t segment = run.low;
  kernels::SpanFinding finding;
  // The watched bytes are looked for only once a code is seen in the
  // segment; the parts before it in earlier pieces need no look: a line
  // that matches across a code has before its first code only the text's
  // bytes, fewer than the overlap, so they are read again in the piece of
  // the code.
  while (segment <= run.high) {
    const int64_t ask = std::min(Job.pieceBytes, end - at);
    if (shell::ReadChunkAt(Job.name, Job.descriptor, buffer, ask, at) != ask)
      break;  // the walk reads them itself
    const int64_t pieceEnd = at + ask;
    while (segment <= run.high) {
      const int64_t from = std::max(at, OffsetOf(segment));
      const int64_t to = std::min(pieceEnd, OffsetOf(segment + 1));
      if (from < to) {
        kernels::ScanSpan(buffer + (from - at), to - from, Job.target, kernels::KernelTestSeams.scanKind,
                          finding);
      }
      if (OffsetOf(segment + 1) > pieceEnd) break;
      Publish(segment, MayMatch(finding, Job.watchActive) ? kMarked : kCleared);
      finding = kernels::SpanFinding{};
      ++segment;
    }
    if (pieceEnd >= end || shell::WorkersStopping(job)) break;
    at = pieceEnd - overlap;
  }
  for (; segment <= run.high; ++segment) Publish(segment, kLeftToWalk);
}

void Work(void*, const shell::WorkerJob& job, int worker) {
  for (int64_t item = shell::ClaimWorkItem(job); item >= 0; item = shell::ClaimWorkItem(job))
    FilterItem(job, item, worker);
}

// Work items of whole segments in the walk's order, of about the chunk's
// bytes, the first ones smaller.
void CutItems(bool forward) {
  const int32_t segments = Job.last - Job.first + 1;
  Job.items.clear();
  int64_t target = std::min(SearchTestSeams.prefilterFirstChunkBytes, SearchTestSeams.prefilterChunkBytes);
  int64_t bytes = 0;
  SegmentRun run;
  bool open = false;
  for (int32_t k = 0; k < segments; ++k) {
    const int32_t segment = forward ? Job.first + k : Job.last - k;
    if (!open) {
      run.low = run.high = segment;
      open = true;
    }
    run.low = std::min(run.low, segment);
    run.high = std::max(run.high, segment);
    bytes += OffsetOf(segment + 1) - OffsetOf(segment);
    if (bytes >= target || k + 1 == segments) {
      Job.items.push_back(run);
      open = false;
      bytes = 0;
      target = std::min(target * 2, SearchTestSeams.prefilterChunkBytes);
    }
  }
}

}  // namespace

bool StartPrefilter(const shell::DosFile& file, const SearchPattern& pattern, int32_t first, int32_t last,
                    bool forward) {
  StopPrefilter();
  if (pattern.length == 0 || first > last || first < 0 || last >= segments::SegmentIndex.NodeCount)
    return false;
  // A text of blanks alone matches the blank rows past a file's end, which
  // no byte of the file shows.
  bool blanksOnly = true;
  for (int i = 0; i < pattern.length; ++i)
    blanksOnly = blanksOnly && pattern.bytes[static_cast<size_t>(i)] == ' ';
  if (blanksOnly) return false;
  const int64_t covered =
      segments::FindSegmentNode(last + 1).Offset - segments::FindSegmentNode(first).Offset;
  if (covered < SearchTestSeams.prefilterThreshold) return false;

  Job.descriptor = file.descriptor;
  Job.name = file.name;
  Job.target = SpanTargetOf(pattern, Job.watchActive);
  Job.first = first;
  Job.last = last;
  Job.forward = forward;
  Job.end = OffsetOf(last + 1);
  CutItems(forward);
  const size_t segments = static_cast<size_t>(last - first + 1);
  Job.states.reset(new std::atomic<uint8_t>[segments]);
  for (size_t k = 0; k < segments; ++k) Job.states[k].store(kPending, std::memory_order_relaxed);
  const int threads =
      SearchTestSeams.searchThreads > 0 ? SearchTestSeams.searchThreads : shell::ThreadsForBytes(covered);
  // With workers, pieces small enough for a core's cache; alone, fewer
  // reads count for more.
  const int64_t piece = SearchTestSeams.prefilterPieceBytes > 0 ? SearchTestSeams.prefilterPieceBytes
                        : threads > 1                           ? kSharedPieceBytes
                                                                : shell::kWorkerBufferBytes;
  Job.pieceBytes = std::min(std::max(piece, int64_t{2} * pattern.length), shell::kWorkerBufferBytes);
  Job.job = shell::StartWorkers(threads - 1, static_cast<int64_t>(Job.items.size()), Work, nullptr);
  if (Job.job.number == 0) return false;
  Job.active = true;
  return true;
}

bool SegmentCleared(int32_t segment) {
  if (!Job.active || segment < Job.first || segment > Job.last) return false;
  std::atomic<uint8_t>& state = Job.states[static_cast<size_t>(segment - Job.first)];
  uint8_t seen = state.load(std::memory_order_acquire);
  // Until the segment is decided this thread filters the next items itself,
  // as the workers do: in walk order, so without workers it filters up to
  // this segment's item; with them it adds a reader. Once every item is
  // taken it walks the segment as it stands.
  while (seen == kPending) {
    const int64_t claimed = shell::ClaimWorkItem(Job.job);
    if (claimed < 0) break;
    FilterItem(Job.job, claimed, -1);
    seen = state.load(std::memory_order_acquire);
  }
  return seen == kCleared;
}

void StopPrefilter() {
  shell::StopWorkers(Job.job);
  Job.active = false;
}

}  // namespace search
