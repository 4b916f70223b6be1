// The segment index: its head, the one-pass build with its progress row, its
// extension over what a file gained, the pool its nodes live in, the lookup
// of a segment's node and the release of the chain.
#include "index/segment_index.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "index/line_end_scan.h"
#include "index/page_loader.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/machine_services.h"
#include "platform/program_state.h"
#include "screen/colour_writer.h"
#include "screen/text_helpers.h"

namespace segments {

SegmentIndexRecord SegmentIndex;

namespace {

constexpr uint8_t kProgressAttribute = 127;     // white on light grey
constexpr uint8_t kProgressEndAttribute = 120;  // dark grey on light grey
constexpr uint8_t kNormalAttribute = 7;
constexpr uint8_t kLeftHalfBlock = 0xDD;
constexpr uint8_t kRightHalfBlock = 0xDE;

constexpr int kFigureColumn = 19;  // after "Lines Processed: " from column 2
// While the workers count, the screen and the signals get a look this often
// (the terminal refreshes at most every 40 ms).
constexpr int kCountWaitMilliseconds = 20;

// Width of the figure on the progress row since this build last wrote the
// whole row; 0 before its first progress.
uint8_t shownFigureWidth = 0;

void ShowProgress(int32_t lineCount) {
  shell::ShortText figure = screen::IntToText(lineCount);
  if (figure.length == shownFigureWidth) {
    // Only the figure differs from what the row shows, so only it is written
    // again (the progress of a long build then costs a few cells a time);
    // the row, the cursor and the attribute end as the whole sequence leaves
    // them.
    shell::ShortText text("\003P");
    text.Append(figure);
    screen::WriteColouredAt(25, kFigureColumn, text);
    shell::MoveCursor(25, 80);
    shell::SetTextAttribute(kNormalAttribute);
    return;
  }
  shownFigureWidth = figure.length;
  shell::SetTextAttribute(kProgressAttribute);
  shell::MoveCursor(25, 1);
  shell::WriteChar(kLeftHalfBlock);
  shell::ShortText text("\003OLines Processed: \003P");
  text.Append(figure);
  text.Append("\003O Please Wait...");
  screen::WriteColouredAt(25, 2, text);
  shell::SetTextAttribute(kProgressEndAttribute);
  shell::MoveCursor(25, 79);
  shell::WriteChar(kRightHalfBlock);
  shell::SetTextAttribute(kNormalAttribute);
}

// Appends the node of the next segment after the last one, in the room the
// pool has; its links keep the chain walkable both ways, and its Next
// designates itself as the end.
void AppendNode(int64_t offset) {
  SegmentNodePool& nodes = SegmentIndex.Nodes;
  int32_t number = static_cast<int32_t>(nodes.size());
  SegmentNode node;
  node.Offset = offset;
  node.Prev = number - 1;
  node.Next = number;
  nodes.back().Next = number;
  if (!nodes.push_back(node)) EndForLackOfMemory();
  SegmentIndex.NodeCount = number;
}

// Gives the pool room for every node the arena has room for now.
bool ReserveArenaRoom() {
  SegmentNodePool& nodes = SegmentIndex.Nodes;
  return nodes.reserve(nodes.size() + shell::LargestFreeBlock() / kNodeBytes);
}

}  // namespace

SegmentNodePool::SegmentNodePool(SegmentNodePool&& other) noexcept
    : nodes(other.nodes), count(other.count), capacity(other.capacity) {
  other.nodes = nullptr;
  other.count = 0;
  other.capacity = 0;
}

SegmentNodePool& SegmentNodePool::operator=(SegmentNodePool&& other) noexcept {
  if (this != &other) {
    Release();
    nodes = other.nodes;
    count = other.count;
    capacity = other.capacity;
    other.nodes = nullptr;
    other.count = 0;
    other.capacity = 0;
  }
  return *this;
}

bool SegmentNodePool::reserve(size_t wanted) {
  if (wanted <= capacity) return true;
  void* block = shell::ResizeSystemBlock(nodes, capacity * sizeof(SegmentNode), wanted * sizeof(SegmentNode));
  if (block == nullptr) return false;
  nodes = static_cast<SegmentNode*>(block);
  capacity = wanted;
  return true;
}

void SegmentNodePool::shrink(size_t wanted) {
  wanted = std::max(wanted, count);
  if (wanted >= capacity || wanted == 0) return;
  void* block = shell::ResizeSystemBlock(nodes, capacity * sizeof(SegmentNode), wanted * sizeof(SegmentNode));
  if (block == nullptr) return;
  nodes = static_cast<SegmentNode*>(block);
  capacity = wanted;
}

bool SegmentNodePool::push_back(const SegmentNode& node) {
  if (count == capacity && !reserve(capacity == 0 ? 1 : capacity * 2)) return false;
  nodes[count++] = node;
  return true;
}

void SegmentNodePool::Release() {
  shell::ResizeSystemBlock(nodes, capacity * sizeof(SegmentNode), 0);
  nodes = nullptr;
  count = 0;
  capacity = 0;
}

void CreateSegmentIndexHead() {
  if (!shell::ArenaAllocate(kNodeBytes) || !SegmentIndex.Nodes.reserve(1)) {
    shell::RuntimeError(shell::kErrorHeapOverflow, "out of memory for the segment index");
  }
  SegmentIndex.Nodes.clear();
  SegmentIndex.Nodes.push_back(SegmentNode{0, 0, 0});
  SegmentIndex.Head = 0;
  shell::FatalExitHandOff.freeSegmentIndex = FreeSegmentIndex;  // FatalExit frees it from now on
  SegmentIndex.NodeCount = 0;
  SegmentIndex.ScannedSize = -1;
  SegmentIndex.LinesEnd = 0;
  SegmentIndex.ScannedModified = -1;
  SegmentIndex.ScannedChanged = -1;
}

bool IndexedFromFile(const shell::DosFile& file) {
  return SegmentIndex.ScannedModified >= 0 && file.size == SegmentIndex.ScannedSize &&
         file.device == SegmentIndex.ScannedDevice && file.inode == SegmentIndex.ScannedInode &&
         file.modified == SegmentIndex.ScannedModified && file.changed == SegmentIndex.ScannedChanged;
}

namespace {

// Where a build stands between blocks: the file offset of the next block's
// first byte, and whether the CR that ended the last segment was the last
// byte read, so that whether a CR follows it is learnt only from the next block.
struct BuildPosition {
  int64_t blockStart = 0;
  bool checkFollowingByte = false;
};

// The next segment begins past the CR and the byte after it, unless that
// byte is a CR: it ends an empty line that belongs to the next segment, so
// the segment begins with it.
int64_t SegmentStartAfter(int64_t lineEndOffset, bool followedByLineEnd) {
  return followedByLineEnd ? lineEndOffset + 1 : lineEndOffset + 2;
}

// Appends a node when the heap has room for it. Where it has none, the
// arena grows by a step first (and the pool with it); only an arena at its
// largest, or memory the system refuses, ends the program.
void AppendCheckedNode(int64_t offset) {
  // Node k is due at line 128k, which a line count must be able to hold.
  if ((int64_t{SegmentIndex.NodeCount} + 1) * kSegmentLines > IndexTestSeams.mostLines) EndForLackOfMemory();
  while (shell::LargestFreeBlock() < kNodeBytes) {
    if (!shell::GrowArena()) EndForLackOfMemory();
  }
  SegmentNodePool& nodes = SegmentIndex.Nodes;
  if (nodes.size() == nodes.capacity && !ReserveArenaRoom()) EndForLackOfMemory();
  shell::ArenaAllocate(kNodeBytes);
  AppendNode(offset);
}

// The count of a file with more lines than a line number can hold ends
// before it passes them: `more` lines are about to be added to `lineCount`.
void CheckLineCount(int64_t lineCount, int64_t more) {
  if (lineCount + more > IndexTestSeams.mostLines) EndForLackOfMemory();
}

void PrepareBuild() {
  if (SegmentIndex.Nodes.empty()) CreateSegmentIndexHead();  // the nodes hang off a head
  shownFigureWidth = 0;
  // Room for every node the heap can still take; should the system refuse
  // it now, the first node that finds no room asks again.
  static_cast<void>(ReserveArenaRoom());
}

// Reads blocks from `at` on until a read comes back short. Without the
// progress row (whose writes are where a break takes effect), a break or an
// ending signal is acted on between blocks.
void ScanBlocks(const HeldReadBuffer& buffer, int32_t& lineCount, BuildPosition& at, bool atEnd,
                bool showProgress = true) {
  while (!atEnd) {
    if (!showProgress && shell::EndPending()) shell::ActOnPendingEnd();
    int32_t delivered = shell::BlockRead(ViewedFile, buffer.bytes, buffer.blockSize);
    atEnd = delivered < buffer.blockSize;
    if (delivered <= 0) break;
    const uint8_t* bytes = buffer.bytes;
    const int32_t linesBefore = lineCount;
    if (at.checkFollowingByte && bytes[0] == kernels::kLineEnd) --SegmentIndex.Nodes.back().Offset;
    at.checkFollowingByte = false;

    int32_t position = 0;
    while (position < delivered) {
      int32_t due = kSegmentLines - lineCount % kSegmentLines;
      int32_t seen = 0;
      int32_t found = FindNthLineEnd(bytes + position, delivered - position, due, seen);
      if (found < 0) {
        CheckLineCount(lineCount, seen);
        lineCount += seen;
        break;
      }
      int32_t lineEnd = position + found;
      CheckLineCount(lineCount, due);
      lineCount += due;
      if (showProgress) ShowProgress(lineCount);
      int64_t lineEndOffset = at.blockStart + lineEnd;
      if (lineEnd + 1 < delivered) {
        AppendCheckedNode(SegmentStartAfter(lineEndOffset, bytes[lineEnd + 1] == kernels::kLineEnd));
      } else {
        AppendCheckedNode(SegmentStartAfter(lineEndOffset, false));
        at.checkFollowingByte = true;
      }
      position = lineEnd + 1;
    }
    if (lineCount != linesBefore) {
      const void* lastLineEnd = ::memrchr(bytes, kernels::kLineEnd, static_cast<size_t>(delivered));
      SegmentIndex.LinesEnd = at.blockStart + (static_cast<const uint8_t*>(lastLineEnd) - bytes) + 1;
    }
    at.blockStart += delivered;
  }
  SegmentIndex.ScannedSize = at.blockStart;
  const bool whole = ViewedFile.size == at.blockStart;
  SegmentIndex.ScannedDevice = ViewedFile.device;
  SegmentIndex.ScannedInode = ViewedFile.inode;
  SegmentIndex.ScannedModified = whole ? ViewedFile.modified : -1;
  SegmentIndex.ScannedChanged = whole ? ViewedFile.changed : -1;
}

// Stops the workers however the build ends (Ctrl-C or a signal during the
// count unwinds through here).
struct HeldLineEndCount {
  ~HeldLineEndCount() { shell::CancelLineEndCount(); }
};

// The count's sink: mark n is node `first` + n, written in place by
// whichever thread placed it; the links are set for the chain as it will
// stand, the last one's Next at the end.
struct NodeSink {
  size_t first = 0;  // the node number of mark 1
};

int64_t RoomForMarks(void* context, int64_t marks, bool must) {
  const size_t first = static_cast<NodeSink*>(context)->first;
  SegmentNodePool& nodes = SegmentIndex.Nodes;
  if (must) {
    // As the single pass would end at the first node the heap or the line
    // count has no room for.
    if ((int64_t{SegmentIndex.NodeCount} + marks) * kSegmentLines > IndexTestSeams.mostLines)
      EndForLackOfMemory();
    while (shell::LargestFreeBlock() < static_cast<uint64_t>(marks) * kNodeBytes) {
      if (!shell::GrowArena()) EndForLackOfMemory();
    }
    if (!nodes.reserve(first + static_cast<size_t>(marks))) EndForLackOfMemory();
    return marks;
  }
  // A guess of the most: room that is only address space until a node is
  // written, less where the system refuses that much, none past the
  // largest index the arena holds.
  marks = std::min<int64_t>(marks, IndexTestSeams.mostLines / kSegmentLines + 1);
  if (IndexTestSeams.countRoomGuess >= 0) marks = std::min(marks, IndexTestSeams.countRoomGuess);
  const int64_t wanted = marks;
  while (marks > 0 && !nodes.reserve(first + static_cast<size_t>(marks))) marks /= 2;
  return std::min(wanted, nodes.capacity > first ? static_cast<int64_t>(nodes.capacity - first) : 0);
}

void PlaceMark(void* context, int64_t number, int64_t offset, int16_t following) {
  const size_t first = static_cast<NodeSink*>(context)->first;
  const int32_t node = static_cast<int32_t>(first + static_cast<size_t>(number) - 1);
  SegmentIndex.Nodes.nodes[node] =
      SegmentNode{SegmentStartAfter(offset, following == kernels::kLineEnd), node + 1, node - 1};
}

// The bytes [0, size) counted on `threads` cores while this thread shows the
// rising count and keeps the terminal and the signals served; the workers
// write the nodes of the marks in place, as the single pass would have
// appended them.
void CountOnEveryCore(int64_t size, int threads, int32_t& lineCount, BuildPosition& at) {
  HeldLineEndCount held;
  NodeSink nodes{SegmentIndex.Nodes.size()};
  shell::StartLineEndCount(ViewedFile, size, kernels::kLineEnd, kSegmentLines,
                           IndexTestSeams.parallelChunkSize, threads,
                           shell::LineEndMarkSink{&nodes, RoomForMarks, PlaceMark});
  int64_t shown = 0;
  for (bool done = false; !done;) {
    int64_t counted = 0;
    done = shell::WaitLineEndCount(kCountWaitMilliseconds, counted);
    CheckLineCount(counted, 0);
    const int64_t figure = counted / kSegmentLines * kSegmentLines;
    if (figure > shown) {
      shown = figure;
      ShowProgress(static_cast<int32_t>(figure));
    } else if (shell::KeyWaiting() && shell::BreakPending()) {
      ShowProgress(static_cast<int32_t>(shown));  // a write, where Ctrl-Break takes effect
    }
  }
  shell::LineEndCountResult result;
  shell::FinishLineEndCount(result);
  CheckLineCount(result.lineEnds, 0);
  // The nodes placed are charged to the heap and joined to the chain.
  if (result.marks > 0) {
    RoomForMarks(&nodes, result.marks, true);
    shell::ArenaAllocate(static_cast<uint32_t>(result.marks) * kNodeBytes);
    SegmentNodePool& pool = SegmentIndex.Nodes;
    pool.count = nodes.first + static_cast<size_t>(result.marks);
    pool.nodes[nodes.first - 1].Next = static_cast<int32_t>(nodes.first);
    pool.back().Next = static_cast<int32_t>(pool.count - 1);
    SegmentIndex.NodeCount = static_cast<int32_t>(pool.count - 1);
  }
  // The room guessed for the count was only address space: what the heap
  // cannot take is given back, so that a limit (`ulimit -v`) is left the
  // rest.
  SegmentIndex.Nodes.shrink(SegmentIndex.Nodes.size() + shell::LargestFreeBlock() / kNodeBytes);
  lineCount = static_cast<int32_t>(result.lineEnds);
  if (result.pastLastLineEnd != 0) SegmentIndex.LinesEnd = result.pastLastLineEnd;
  at.blockStart = result.scanned;
  // A mark placed with no byte after it: whether a CR follows is learnt
  // from the bytes read on.
  at.checkFollowingByte = result.lastMarkAtEnd && result.lastMark == result.scanned - 1;
}

}  // namespace

void BuildSegmentIndexSequentially(int32_t& lineCount) {
  PrepareBuild();
  HeldReadBuffer buffer;
  BuildPosition at;
  // A read delivers less than it asked for only at the end of the file, so
  // the end is asked of the file service once, not before every block.
  ScanBlocks(buffer, lineCount, at, shell::AtEndOfFile(ViewedFile));
}

void BuildSegmentIndex(int32_t& lineCount) {
  const int64_t size = shell::FileSizeOf(ViewedFile);
  const int threads =
      IndexTestSeams.buildThreads > 0 ? IndexTestSeams.buildThreads : shell::ThreadsForBytes(size);
  // On two threads the count leaves one worker to read while this thread
  // waits: measured on one and two cores, the single pass took 30 ms where
  // the count took 49 (and wc -l 33), so the count starts at three.
  const int fewest = IndexTestSeams.buildThreads > 0 ? 2 : 3;
  if (threads < fewest || size < IndexTestSeams.parallelBuildThreshold || ViewedFile.position != 0) {
    BuildSegmentIndexSequentially(lineCount);
    return;
  }
  PrepareBuild();
  HeldReadBuffer buffer;  // sized and charged as for the single pass
  BuildPosition at;
  CountOnEveryCore(size, threads, lineCount, at);
  // What the file gained since the open is read on in blocks, as the
  // single pass would, until a read comes back short.
  shell::SeekFile(ViewedFile, at.blockStart);
  ScanBlocks(buffer, lineCount, at, false);
}

bool ExtendSegmentIndex(int32_t& lineCount) {
  if (SegmentIndex.Head < 0 || SegmentIndex.Nodes.empty() || SegmentIndex.ScannedSize < 0) return false;
  const int32_t nodesBefore = SegmentIndex.NodeCount;
  shell::OpenForReading(ViewedFile, shell::CurrentFileName);
  if (shell::FileSizeOf(ViewedFile) > SegmentIndex.ScannedSize) {
    PrepareBuild();
    HeldReadBuffer buffer;
    // The last node is where the build would stand after its line ends:
    // the scan goes on from there as if it had never stopped.
    BuildPosition at;
    at.blockStart = SegmentIndex.Nodes.back().Offset;
    if (at.blockStart > SegmentIndex.ScannedSize) {
      // The build ended on the CR that ends the last segment: whether a CR
      // follows it is learnt only now.
      at.blockStart = SegmentIndex.ScannedSize;
      at.checkFollowingByte = true;
    }
    int32_t counted = SegmentIndex.NodeCount * kSegmentLines;
    shell::SeekFile(ViewedFile, at.blockStart);
    ScanBlocks(buffer, counted, at, false, false);
    lineCount = std::max(lineCount, counted);
  }
  shell::CloseFile(ViewedFile);
  return SegmentIndex.NodeCount > nodesBefore;
}

const SegmentNode& FindSegmentNode(int32_t segment) {
  static const SegmentNode kNoIndex;
  if (SegmentIndex.Head < 0 || SegmentIndex.Nodes.empty()) return kNoIndex;
  if (segment < 0) segment = 0;
  if (segment > SegmentIndex.NodeCount) segment = SegmentIndex.NodeCount;
  return SegmentIndex.Nodes[static_cast<size_t>(segment)];
}

void FreeSegmentIndex() {
  if (SegmentIndex.Head >= 0) {
    shell::ArenaFree(kNodeBytes * static_cast<uint32_t>(SegmentIndex.NodeCount + 1));
  }
  SegmentIndex.Nodes.Release();
  // The file is closed for good: the workers' pages go back with its nodes.
  shell::GiveBackWorkerPages();
  shell::ShrinkArena();  // the next file starts from the arena's first size
  SegmentIndex.Head = -1;
  SegmentIndex.NodeCount = 0;
  SegmentIndex.ScannedSize = -1;
  SegmentIndex.LinesEnd = 0;
  SegmentIndex.ScannedModified = -1;
  SegmentIndex.ScannedChanged = -1;
}

int32_t IndexFile(const std::string& fileName) {
  CreateSegmentIndexHead();
  shell::OpenForReading(ViewedFile, fileName);
  int32_t lineCount = 0;
  BuildSegmentIndex(lineCount);
  shell::CloseFile(ViewedFile);
  return lineCount;
}

}  // namespace segments
