// The segment index: line counts and segment offsets over the line-end
// shapes a file can have, the chain's links, the progress row, the memory
// rules and their end of the program, the extension over what a file gained,
// and the release of the index.
#include "index/segment_index.h"

#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "index_fixture.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace index_test {
namespace {

using segments::SegmentIndex;

std::vector<int64_t> NodeOffsets() {
  std::vector<int64_t> offsets;
  for (int32_t k = 1; k <= SegmentIndex.NodeCount; ++k)
    offsets.push_back(segments::FindSegmentNode(k).Offset);
  return offsets;
}

struct IndexCase {
  const char* name;
  std::string bytes;
  int32_t lineCount;
  std::vector<int64_t> offsets;  // of nodes 1..NodeCount
};

std::vector<IndexCase> IndexCases() {
  std::string lines128 = Repeat("x\r\n", 128);  // 384 bytes
  return {
      {"empty file", "", 0, {}},
      {"fewer than 128 lines", "a\r\nb\r\n", 2, {}},
      {"no final line end", Repeat("ab\r\n", 5) + "tail", 5, {}},
      {"LF-only line ends", Repeat("x\n", 300), 0, {}},
      {"128 CR LF lines: the last segment starts at the size", lines128, 128, {384}},
      {"ending in a bare CR: one past the size", Repeat("x\r\n", 127) + "x\r", 128, {384}},
      {"text after the last CR LF", lines128 + "tail", 128, {384}},
      {"bare CR line ends: one byte into the segment", Repeat("ab\r", 256), 256, {3 * 128 + 1, 3 * 256 + 1}},
      // Line 128 ends at the CR at 382 and a CR follows: the next segment
      // begins with that CR's empty line.
      {"a second CR after the 128th", Repeat("x\r\n", 127) + "y\r\r\nz\r\n", 130, {383}},
      // CR CR LF: line 128 is the empty line of the 64th pair; its LF is skipped.
      {"CR CR LF line ends", Repeat("t\r\r\n", 100), 200, {256}},
  };
}

TEST_F(IndexTest, CountsLinesAndRecordsSegmentStarts) {
  for (uint32_t bufferSize : {segments::kMaxReadBuffer, 256u}) {
    for (const IndexCase& c : IndexCases()) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(bufferSize));
      shell::ArenaSize =
          bufferSize == segments::kMaxReadBuffer ? shell::kDefaultArenaSize : ArenaForBuffer(bufferSize);
      std::string path = WriteFixture(c.bytes);
      EXPECT_EQ(BuildIndexOf(path), c.lineCount);
      EXPECT_EQ(SegmentIndex.NodeCount, c.lineCount / 128);
      EXPECT_EQ(NodeOffsets(), c.offsets);
      EXPECT_EQ(segments::FindSegmentNode(0).Offset, 0);
      // Only the nodes stay charged to the heap; the read buffer is gone.
      EXPECT_EQ(shell::ArenaAllocated,
                segments::kNodeBytes * static_cast<uint32_t>(SegmentIndex.NodeCount + 1));
      segments::FreeSegmentIndex();
      EXPECT_EQ(shell::ArenaAllocated, 0u);
    }
  }
}

// A file indexed at any of its lengths and grown to the whole: the index
// extended from its last node is the whole file's, and the line count rises
// to its count. Cut after the 128th CR, whether a CR follows it is learnt
// only from what the file gained.
TEST_F(IndexTest, AnIndexExtendedOverWhatTheFileGainedIsTheWholeFilesIndex) {
  for (const IndexCase& c : IndexCases()) {
    // The ends, the middle, and every length around a segment's start.
    std::vector<size_t> cuts = {0, c.bytes.size() / 2, c.bytes.size()};
    for (int64_t offset : c.offsets) {
      for (int64_t cut = offset - 3; cut <= offset + 1; ++cut) {
        if (cut > 0 && cut < static_cast<int64_t>(c.bytes.size())) cuts.push_back(static_cast<size_t>(cut));
      }
    }
    for (size_t cut : cuts) {
      SCOPED_TRACE(std::string(c.name) + ", indexed at " + std::to_string(cut) + " bytes");
      std::string path = WriteFixture(c.bytes.substr(0, cut));
      int32_t lineCount = BuildIndexOf(path);
      const int32_t nodesBefore = SegmentIndex.NodeCount;
      WriteFixture(c.bytes);
      shell::ResetScreen();
      EXPECT_EQ(segments::ExtendSegmentIndex(lineCount), c.lineCount / 128 > nodesBefore);
      EXPECT_EQ(lineCount, c.lineCount);
      EXPECT_EQ(NodeOffsets(), c.offsets);
      EXPECT_EQ(SegmentIndex.ScannedSize, static_cast<int64_t>(c.bytes.size()));
      EXPECT_EQ(shell::ArenaAllocated,
                segments::kNodeBytes * static_cast<uint32_t>(SegmentIndex.NodeCount + 1))
          << "the read buffer was given back";
      EXPECT_EQ(segments::ViewedFile.descriptor, -1) << "the file was closed";
      EXPECT_EQ(shell::RowText(25), std::string(80, ' ')) << "no progress row";
      segments::FreeSegmentIndex();
    }
  }
}

// The extension writes no progress, where a break would take effect in the
// build: a break or an ending signal is acted on between its blocks instead.
TEST_F(IndexTest, AnEndThatComesDuringAnExtensionIsActedOn) {
  for (int signalNumber : {0, SIGTERM}) {
    SCOPED_TRACE(signalNumber == 0 ? "Ctrl-C" : "SIGTERM");
    std::string path = WriteFixture(Repeat("x\r\n", 100));
    int32_t lineCount = BuildIndexOf(path);
    WriteFixture(Repeat("x\r\n", 1000));
    shell::ResetScreen();
    if (signalNumber == 0) {
      shell::RaiseBreak();
    } else {
      shell::RaiseSignalEnd(signalNumber);
    }
    EXPECT_EQ(ExitCodeOf([&] { segments::ExtendSegmentIndex(lineCount); }),
              signalNumber == 0 ? 255 : 128 + signalNumber);
    EXPECT_EQ(SegmentIndex.NodeCount, 0) << "ended before the scan";
    shell::ResetScreen();
    segments::FreeSegmentIndex();
    shell::ArenaAllocated = 0;
  }
}

// The CR that ends line 128 is the last byte of a 256-byte block; what
// follows it is learnt only from the next block.
TEST_F(IndexTest, LineEndAtTheEndOfABlockGivesTheSameOffsets) {
  std::string head = Repeat("\r\n", 127) + "a\r";  // the 128th CR at offset 255
  ASSERT_EQ(head.size(), 256u);
  struct Case {
    std::string bytes;
    int32_t lineCount;
    int64_t offset;
  } cases[] = {{head + "\nnext\r\n", 129, 257}, {head + "\r\nnext\r\n", 130, 256}};
  for (const Case& c : cases) {
    for (uint32_t arena : {shell::kDefaultArenaSize, ArenaForBuffer(256)}) {
      shell::ArenaSize = arena;
      EXPECT_EQ(BuildIndexOf(WriteFixture(c.bytes)), c.lineCount);
      EXPECT_EQ(NodeOffsets(), std::vector<int64_t>{c.offset}) << "arena " << arena;
      segments::FreeSegmentIndex();
    }
  }
}

// Random files of every line-end shape, with the 128th CRs falling
// anywhere against blocks of 256 and 300 bytes.
TEST_F(IndexTest, OffsetsDoNotDependOnTheBlockSize) {
  std::mt19937 random(20240611);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\t', '\r', '\n', '\r'};
  for (int file = 0; file < 20; ++file) {
    std::string bytes;
    int size = 2000 + static_cast<int>(random() % 6000);
    for (int i = 0; i < size; ++i) bytes += alphabet[random() % sizeof alphabet];
    std::string path = WriteFixture(bytes);
    std::vector<std::vector<int64_t>> results;
    for (uint32_t arena : {shell::kDefaultArenaSize, ArenaForBuffer(256), ArenaForBuffer(300)}) {
      shell::ArenaSize = arena;
      int32_t lineCount = BuildIndexOf(path);
      EXPECT_EQ(lineCount, static_cast<int32_t>(std::count(bytes.begin(), bytes.end(), '\r')));
      results.push_back(NodeOffsets());
      segments::FreeSegmentIndex();
    }
    EXPECT_EQ(results[1], results[0]) << "file " << file;
    EXPECT_EQ(results[2], results[0]) << "file " << file;
  }
}

TEST_F(IndexTest, NodesFormAChainBothWays) {
  BuildIndexOf(WriteFixture(Repeat("line\r\n", 128 * 5 + 7)));
  ASSERT_EQ(SegmentIndex.NodeCount, 5);
  const segments::SegmentNodePool& nodes = SegmentIndex.Nodes;
  int32_t at = SegmentIndex.Head;
  EXPECT_EQ(nodes[static_cast<size_t>(at)].Prev, at);  // the head's Prev is the head
  for (int32_t k = 1; k <= 5; ++k) {
    int32_t next = nodes[static_cast<size_t>(at)].Next;
    EXPECT_EQ(nodes[static_cast<size_t>(next)].Prev, at);
    EXPECT_EQ(nodes[static_cast<size_t>(next)].Offset, int64_t{6} * 128 * k);
    EXPECT_EQ(&segments::FindSegmentNode(k), &nodes[static_cast<size_t>(next)]);
    at = next;
  }
  // Past the last node the walk stays there; before the head it is the head.
  EXPECT_EQ(&segments::FindSegmentNode(9), &nodes[5]);
  EXPECT_EQ(&segments::FindSegmentNode(-1), &nodes[0]);
}

TEST_F(IndexTest, HeadAloneIsLinkedToItself) {
  segments::CreateSegmentIndexHead();
  ASSERT_EQ(SegmentIndex.Head, 0);
  EXPECT_EQ(SegmentIndex.NodeCount, 0);
  EXPECT_EQ(SegmentIndex.Nodes[0].Next, 0);
  EXPECT_EQ(SegmentIndex.Nodes[0].Prev, 0);
  EXPECT_EQ(SegmentIndex.Nodes[0].Offset, 0);
  EXPECT_EQ(shell::ArenaAllocated, segments::kNodeBytes);
  segments::FreeSegmentIndex();
  EXPECT_EQ(SegmentIndex.Head, -1);
  segments::FreeSegmentIndex();  // a second free finds nothing to release
  EXPECT_EQ(shell::ArenaAllocated, 0u);
}

// The row after the build, also where the figure grew by a digit on the way.
TEST_F(IndexTest, ProgressRowShowsTheLastMultipleOf128) {
  auto attributeOf = [](uint8_t code) {
    const screen::ColourEntry& entry = screen::ColourTable[code];
    return static_cast<uint8_t>(entry.Background << 4 | entry.Foreground);
  };
  struct Case {
    int lines;
    std::string figure;
  } cases[] = {{128, "128"}, {300, "256"}, {1000, "896"}, {1100, "1024"}, {12900, "12800"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    shell::ResetScreen();
    BuildIndexOf(WriteFixture(Repeat("x\r\n", c.lines)));
    std::string text = "Lines Processed: " + c.figure + " Please Wait...";
    std::string row = shell::RowText(25);
    EXPECT_EQ(row, "\xDD" + text + std::string(77 - text.size(), ' ') + "\xDE ");
    EXPECT_EQ(shell::CellAt(25, 1).attribute, 127);
    EXPECT_EQ(shell::CellAt(25, 79).attribute, 120);
    EXPECT_EQ(shell::CellAt(25, 80).attribute, 7);
    int figureEnd = 19 + static_cast<int>(c.figure.size());
    for (int column = 2; column <= static_cast<int>(text.size()) + 1; ++column) {
      uint8_t code = column >= 19 && column < figureEnd ? 'P' : 'O';
      ASSERT_EQ(shell::CellAt(25, column).attribute, attributeOf(code)) << column;
    }
    EXPECT_EQ(shell::CellAt(25, static_cast<int>(text.size()) + 2).attribute, 7);
    EXPECT_EQ(shell::TextAttribute(), 7);
    EXPECT_EQ(shell::CursorRow(), 25);
    EXPECT_EQ(shell::CursorColumn(), 80);
    segments::FreeSegmentIndex();
  }
}

TEST_F(IndexTest, NoProgressBelow128Lines) {
  BuildIndexOf(WriteFixture(Repeat("x\r\n", 127)));
  EXPECT_EQ(shell::RowText(25), std::string(80, ' '));
}

// The end of the program for lack of memory: a cleared screen with the
// message, the index freed, exit code 203.
void ExpectInsufficientMemoryEnd(int exitCode, const std::string& finalRows) {
  EXPECT_EQ(exitCode, shell::kErrorHeapOverflow);
  EXPECT_EQ(shell::RowText(1), "*** ERROR: Insufficient Memory." + std::string(80 - 31, ' '));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(shell::RowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(SegmentIndex.Head, -1);
  EXPECT_EQ(SegmentIndex.NodeCount, 0);
  EXPECT_EQ(shell::ArenaAllocated, 0u);
  EXPECT_NE(finalRows.find("*** ERROR: Insufficient Memory."), std::string::npos);
}

TEST_F(IndexTest, HeapTooSmallForTheReadBufferEndsTheProgram) {
  // The buffer is sized even for an empty file, so it too ends.
  for (std::string bytes : {std::string(), Repeat("x\r\n", 10)}) {
    shell::ArenaSize = ArenaForBuffer(256) - 1;
    std::string path = WriteFixture(bytes);
    int code = ExitCodeOf([&] { BuildIndexOf(path); });
    ExpectInsufficientMemoryEnd(code, finalRows_);
    shell::ResetScreen();
  }
}

TEST_F(IndexTest, ReadBufferIsSizedFromTheLargestFreeBlock) {
  struct Case {
    uint32_t largestFree;
    uint32_t size;
  } cases[] = {{655360, 65528}, {65528, 65528}, {65527, 64503}, {4000, 2976}, {1280, 256}};
  for (const Case& c : cases) {
    shell::ArenaSize = c.largestFree;
    uint32_t size = segments::AllocateReadBuffer();
    EXPECT_EQ(size, c.size) << c.largestFree;
    EXPECT_EQ(shell::ArenaAllocated, c.size);
    segments::ReadBufferBytes()[size - 1] = 1;  // the whole block is there
    segments::ReleaseReadBuffer(size);
    EXPECT_EQ(shell::ArenaAllocated, 0u);
  }
  shell::ArenaSize = 1279;
  EXPECT_EQ(ExitCodeOf([] { segments::AllocateReadBuffer(); }), shell::kErrorHeapOverflow);
  EXPECT_EQ(shell::RowText(1).substr(0, 31), "*** ERROR: Insufficient Memory.");
}

// With a small heap 1024 bytes stay free beside the buffer: room for 85
// nodes, so the 86th segment end finds less than 12 bytes.
TEST_F(IndexTest, HeapFullOfNodesEndsTheProgram) {
  shell::ArenaSize = ArenaForBuffer(4000);
  shell::DosTestSeams.largestArenaSize = shell::ArenaSize;  // one that cannot grow
  EXPECT_EQ(BuildIndexOf(WriteFixture(Repeat("\r\n", 85 * 128 + 127))), 85 * 128 + 127);
  EXPECT_EQ(SegmentIndex.NodeCount, 85);
  segments::FreeSegmentIndex();

  std::string path = WriteFixture(Repeat("\r\n", 86 * 128));
  int code = ExitCodeOf([&] { BuildIndexOf(path); });
  ExpectInsufficientMemoryEnd(code, finalRows_);
}

}  // namespace
}  // namespace index_test
