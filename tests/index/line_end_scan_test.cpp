// The block scan for line ends, in every kind the processor supports,
// against a plain byte count: positions of the n-th CR across and inside the
// 64-byte steps, and the count of a block that holds fewer.
#include "index/line_end_scan.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index/segment_index.h"
#include "index_fixture.h"
#include "seam_guard.h"

namespace index_test {
namespace {

using kernels::ScanKind;

TEST(LineEndScanTest, FindsTheNthLineEndAsAByteCountDoes) {
  std::mt19937 random(4242);
  for (ScanKind kind : SupportedScans()) {
    harness::SeamGuard scan(kernels::KernelTestSeams.scanKind, kind);
    for (int trial = 0; trial < 3000; ++trial) {
      int size = static_cast<int>(random() % 400);
      int density = 1 + static_cast<int>(random() % 40);  // one CR in `density` bytes
      std::vector<uint8_t> data(static_cast<size_t>(size));
      for (uint8_t& byte : data)
        byte = random() % static_cast<unsigned>(density) == 0 ? 13 : static_cast<uint8_t>('a' + random() % 3);
      int32_t wanted = 1 + static_cast<int32_t>(random() % 130);
      int32_t expected = -1, count = 0;
      for (int32_t i = 0; i < size; ++i) {
        if (data[static_cast<size_t>(i)] == 13 && ++count == wanted) {
          expected = i;
          break;
        }
      }
      int32_t seen = -7;
      int32_t found = segments::FindNthLineEnd(data.data(), size, wanted, seen);
      ASSERT_EQ(found, expected) << "kind " << static_cast<int>(kind) << " trial " << trial;
      if (expected < 0) {
        ASSERT_EQ(seen, count) << "kind " << static_cast<int>(kind) << " trial " << trial;
      }
    }
  }
}

// A block of nothing but CRs: the 64th, 65th and 128th are at the step edges.
TEST(LineEndScanTest, LineEndsAtTheStepEdges) {
  std::vector<uint8_t> data(200, 13);
  for (ScanKind kind : SupportedScans()) {
    harness::SeamGuard scan(kernels::KernelTestSeams.scanKind, kind);
    int32_t seen = 0;
    for (int32_t wanted : {1, 63, 64, 65, 128, 129, 200}) {
      EXPECT_EQ(segments::FindNthLineEnd(data.data(), 200, wanted, seen), wanted - 1);
    }
    EXPECT_EQ(segments::FindNthLineEnd(data.data(), 200, 201, seen), -1);
    EXPECT_EQ(seen, 200);
  }
}

TEST_F(IndexTest, EveryScanBuildsTheSameIndex) {
  std::mt19937 random(99);
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += random() % 9 == 0 ? (random() % 2 ? "\r\n" : "\r") : "x";
  std::string path = WriteFixture(bytes);
  std::vector<int64_t> reference;
  for (ScanKind kind : SupportedScans()) {
    harness::SeamGuard scan(kernels::KernelTestSeams.scanKind, kind);
    int32_t lineCount = BuildIndexOf(path);
    EXPECT_EQ(lineCount, static_cast<int32_t>(std::count(bytes.begin(), bytes.end(), '\r')));
    std::vector<int64_t> offsets;
    for (int32_t k = 0; k <= segments::SegmentIndex.NodeCount; ++k)
      offsets.push_back(segments::FindSegmentNode(k).Offset);
    if (reference.empty()) reference = offsets;
    EXPECT_EQ(offsets, reference) << "kind " << static_cast<int>(kind);
    EXPECT_GT(offsets.size(), 100u);
    segments::FreeSegmentIndex();
  }
}

// The page split in every kind, with TABs rare or absent (a page that saw
// none skips the TAB scan) and lines of every length against the 64-byte
// steps, read in blocks of 256 bytes and of the largest size.
TEST_F(IndexTest, EveryScanLoadsThePagesOfTheModel) {
  std::mt19937 random(777);
  for (int file = 0; file < 6; ++file) {
    std::string bytes;
    const bool tabs = file % 2 == 1;
    for (int line = 0; line < 700; ++line) {
      const int length = static_cast<int>(random() % (file < 2 ? 20 : 300));
      for (int i = 0; i < length; ++i) {
        bytes += tabs && random() % 97 == 0 ? '\t' : static_cast<char>('a' + random() % 26);
      }
      bytes += random() % 7 == 0 ? "\r" : (random() % 9 == 0 ? "\r\r\n" : "\r\n");
    }
    const std::string path = WriteFixture(bytes);
    const std::vector<std::string> lines = ModelLines(bytes);
    for (uint32_t bufferSize : {segments::kMaxReadBuffer, 256u}) {
      for (ScanKind kind : SupportedScans()) {
        harness::SeamGuard scan(kernels::KernelTestSeams.scanKind, kind);
        segments::FreeSegmentIndex();
        shell::ArenaAllocated = 0;
        shell::ArenaSize = shell::kDefaultArenaSize;
        BuildIndexOf(path);
        SetReadBufferSize(bufferSize);
        for (int32_t segment = 0; segment <= segments::SegmentIndex.NodeCount; ++segment) {
          SCOPED_TRACE("file " + std::to_string(file) + " kind " + std::to_string(static_cast<int>(kind)) +
                       " buffer " + std::to_string(bufferSize));
          ExpectPageMatchesModel(lines, segment, segments::ReadSegmentPage(segment));
        }
      }
    }
  }
}

}  // namespace
}  // namespace index_test

namespace index_test {
namespace {

bool Holds(const std::string& row, uint8_t value, uint8_t orMask) {
  return std::any_of(row.begin(), row.end(),
                     [&](char c) { return (static_cast<uint8_t>(c) | orMask) == value; });
}

// Loads under a watch, in every kind and read size: a row marked as lacking
// a watched byte never holds both (after tabs are expanded), the rows past
// the count and every row without a watch stay marked, and most rows that
// lack one are told (a watch that marks every row would pass the rest).
TEST_F(IndexTest, WatchedRowsNeverHideARowHoldingBothBytes) {
  struct Watch {
    const char* name;
    kernels::WatchedBytes bytes;
  };
  const Watch watches[] = {
      {"q and z exactly", {true, {'q', 'z'}, {0, 0}}},
      {"q and z, either case", {true, {'q', 'z'}, {0x20, 0x20}}},
      {"one byte twice", {true, {'Q', 'Q'}, {0, 0}}},
      {"a high byte and a code character", {true, {0xC4, 'B'}, {0, 0}}},
  };
  std::mt19937 random(4242);
  const char alphabet[] = {'a', 'q', 'Q', 'z', 'Z', '\t', '\003', 'B', '\xC4', ' ', 'e', 'e', 'e', 'e'};
  for (int file = 0; file < 6; ++file) {
    std::string bytes;
    for (int line = 0; line < 600; ++line) {
      const int length = static_cast<int>(random() % (file % 3 == 2 ? 400 : 90));
      for (int i = 0; i < length; ++i)
        bytes += random() % 4 == 0 ? alphabet[random() % sizeof alphabet] : 'x';
      bytes += random() % 7 == 0 ? "\r" : (random() % 9 == 0 ? "\r\r\n" : "\r\n");
    }
    const std::string path = WriteFixture(bytes);
    for (ScanKind kind : SupportedScans()) {
      harness::SeamGuard scan(kernels::KernelTestSeams.scanKind, kind);
      for (uint32_t bufferSize : {segments::kMaxReadBuffer, 256u, 300u}) {
        shell::ArenaSize =
            bufferSize == segments::kMaxReadBuffer ? shell::kDefaultArenaSize : ArenaForBuffer(bufferSize);
        BuildIndexOf(path);
        SetReadBufferSize(bufferSize);
        for (const Watch& watch : watches) {
          SCOPED_TRACE(std::string(watch.name) + ", file " + std::to_string(file) + ", kind " +
                       std::to_string(static_cast<int>(kind)) + ", buffer " + std::to_string(bufferSize));
          int lacking = 0, told = 0;
          for (int32_t segment = 0; segment <= segments::SegmentIndex.NodeCount; ++segment) {
            segments::PageWatch = watch.bytes;
            const int32_t count = segments::ReadSegmentPage(segment);
            segments::PageWatch = kernels::WatchedBytes{};
            for (int row = 1; row <= segments::kPageRows; ++row) {
              const std::string text = Row(row);
              const bool both = Holds(text, watch.bytes.values[0], watch.bytes.orMasks[0]) &&
                                Holds(text, watch.bytes.values[1], watch.bytes.orMasks[1]);
              const bool marked = segments::WatchedRows[static_cast<size_t>(row)];
              if (both || row > count) {
                ASSERT_TRUE(marked) << "segment " << segment << " row " << row;
              }
              if (!both && row <= count) {
                ++lacking;
                told += marked ? 0 : 1;
              }
            }
          }
          EXPECT_GT(told * 2, lacking);
          segments::ReadSegmentPage(0);  // without a watch
          for (int row = 1; row <= segments::kPageRows; ++row) {
            ASSERT_TRUE(segments::WatchedRows[static_cast<size_t>(row)]) << "row " << row;
          }
        }
        segments::FreeSegmentIndex();
      }
    }
  }
}

}  // namespace
}  // namespace index_test
