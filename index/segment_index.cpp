// The segment index: its head, the one-pass build with its progress row, the
// lookup of a segment's node and the release of the chain.
#include "index/segment_index.h"

#include <string.h>

#include <algorithm>

#include "index/line_end_scan.h"
#include "index/page_loader.h"
#include "screen/colour_writer.h"
#include "screen/text_helpers.h"
#include "shell/console.h"
#include "shell/dos.h"

namespace segments {

SegmentIndexRecord SegmentIndex;

namespace {

constexpr uint8_t kProgressAttribute = 127;     // white on light grey
constexpr uint8_t kProgressEndAttribute = 120;  // dark grey on light grey
constexpr uint8_t kNormalAttribute = 7;
constexpr uint8_t kLeftHalfBlock = 0xDD;
constexpr uint8_t kRightHalfBlock = 0xDE;
constexpr size_t kMostNodesReserved = 65536;  // a default heap holds at most 54,613

constexpr int kFigureColumn = 19;  // after "Lines Processed: " from column 2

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

// Appends the node of the next segment after the last one; its links keep
// the chain walkable both ways, and its Next designates itself as the end.
void AppendNode(int64_t offset) {
  std::vector<SegmentNode>& nodes = SegmentIndex.Nodes;
  int32_t number = static_cast<int32_t>(nodes.size());
  SegmentNode node;
  node.Offset = offset;
  node.Prev = number - 1;
  node.Next = number;
  nodes.back().Next = number;
  nodes.push_back(node);
  SegmentIndex.NodeCount = number;
}

}  // namespace

void CreateSegmentIndexHead() {
  if (!shell::ArenaAllocate(kNodeBytes)) {
    shell::RuntimeError(shell::kErrorHeapOverflow, "out of memory for the segment index");
  }
  SegmentIndex.Nodes.clear();
  SegmentIndex.Nodes.push_back(SegmentNode{0, 0, 0});
  SegmentIndex.Head = 0;
  SegmentIndex.NodeCount = 0;
  SegmentIndex.ScannedSize = -1;
  SegmentIndex.LinesEnd = 0;
}

void BuildSegmentIndex(int32_t& lineCount) {
  if (SegmentIndex.Nodes.empty()) CreateSegmentIndexHead();  // the nodes hang off a head
  HeldReadBuffer buffer;
  shownFigureWidth = 0;
  // Room for every node the heap can still take, so the pool never moves.
  SegmentIndex.Nodes.reserve(std::min<size_t>(
      SegmentIndex.Nodes.size() + shell::LargestFreeBlock() / kNodeBytes, kMostNodesReserved));
  int64_t blockStart = 0;  // file offset of the block's first byte
  // The CR that ended a segment was the last byte of the previous block, so
  // whether a CR follows it is learnt only from this block.
  bool checkFollowingByte = false;
  // A read delivers less than it asked for only at the end of the file, so
  // the end is asked of the file service once, not before every block.
  bool atEnd = shell::AtEndOfFile(ViewedFile);
  while (!atEnd) {
    int32_t delivered = shell::BlockRead(ViewedFile, buffer.bytes, buffer.blockSize);
    atEnd = delivered < buffer.blockSize;
    if (delivered <= 0) break;
    const uint8_t* bytes = buffer.bytes;
    const int32_t linesBefore = lineCount;
    if (checkFollowingByte && bytes[0] == kLineEnd) --SegmentIndex.Nodes.back().Offset;
    checkFollowingByte = false;

    int32_t position = 0;
    while (position < delivered) {
      int32_t due = kSegmentLines - lineCount % kSegmentLines;
      int32_t seen = 0;
      int32_t found = FindNthLineEnd(bytes + position, delivered - position, due, seen);
      if (found < 0) {
        lineCount += seen;
        break;
      }
      int32_t lineEnd = position + found;
      lineCount += due;
      ShowProgress(lineCount);
      if (shell::LargestFreeBlock() < kNodeBytes) EndForLackOfMemory();
      shell::ArenaAllocate(kNodeBytes);
      // The next segment begins past the CR and the byte after it, unless
      // that byte is a CR: it ends an empty line that belongs to the next
      // segment, so the segment begins with it.
      int64_t lineEndOffset = blockStart + lineEnd;
      if (lineEnd + 1 < delivered) {
        AppendNode(bytes[lineEnd + 1] == kLineEnd ? lineEndOffset + 1 : lineEndOffset + 2);
      } else {
        AppendNode(lineEndOffset + 2);
        checkFollowingByte = true;
      }
      position = lineEnd + 1;
    }
    if (lineCount != linesBefore) {
      const void* lastLineEnd = ::memrchr(bytes, kLineEnd, static_cast<size_t>(delivered));
      SegmentIndex.LinesEnd = blockStart + (static_cast<const uint8_t*>(lastLineEnd) - bytes) + 1;
    }
    blockStart += delivered;
  }
  SegmentIndex.ScannedSize = blockStart;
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
  SegmentIndex.Nodes.clear();
  SegmentIndex.Nodes.shrink_to_fit();
  SegmentIndex.Head = -1;
  SegmentIndex.NodeCount = 0;
  SegmentIndex.ScannedSize = -1;
  SegmentIndex.LinesEnd = 0;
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
