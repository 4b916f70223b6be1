// The build that counts on every core against the single pass: the same
// line count, node offsets, end of the last line and scanned size over
// random files and the line-end shapes where they could part (bare CR,
// CR CR LF, a CR LF cut by a chunk edge, counts that are multiples of 128),
// a file that grows after the open, a file over 2 GiB, an arena that grows
// for the nodes, and the same end when the heap cannot hold the nodes or a
// file has more lines than a 32-bit count holds.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "index/segment_index.h"
#include "index_fixture.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace index_test {
namespace {

using segments::SegmentIndex;

struct BuiltIndex {
  int32_t lineCount = 0;
  std::vector<int64_t> offsets;  // of nodes 1..NodeCount
  int64_t linesEnd = 0;
  int64_t scannedSize = 0;
  friend bool operator==(const BuiltIndex&, const BuiltIndex&) = default;
};

std::ostream& operator<<(std::ostream& out, const BuiltIndex& built) {
  out << built.lineCount << " lines, linesEnd " << built.linesEnd << ", scanned " << built.scannedSize
      << ", offsets";
  for (int64_t offset : built.offsets) out << " " << offset;
  return out;
}

BuiltIndex Collect(int32_t lineCount) {
  BuiltIndex built;
  built.lineCount = lineCount;
  for (int32_t k = 1; k <= SegmentIndex.NodeCount; ++k)
    built.offsets.push_back(segments::FindSegmentNode(k).Offset);
  built.linesEnd = SegmentIndex.LinesEnd;
  built.scannedSize = SegmentIndex.ScannedSize;
  return built;
}

// The build's seams are put back by IndexTest.
class ParallelBuildTest : public IndexTest {
 protected:
  // One build of `path` by the single pass or on `threads` cores in chunks
  // of `chunk` bytes; the index is freed again.
  BuiltIndex Build(const std::string& path, int threads, int64_t chunk) {
    segments::IndexTestSeams.parallelBuildThreshold = threads > 1 ? 0 : INT64_MAX;
    segments::IndexTestSeams.parallelChunkSize = chunk;
    segments::IndexTestSeams.buildThreads = threads;
    shell::CurrentFileName = path;
    segments::CreateSegmentIndexHead();
    shell::OpenForReading(segments::ViewedFile, path);
    int32_t lineCount = 0;
    if (threads > 1) {
      segments::BuildSegmentIndex(lineCount);
    } else {
      segments::BuildSegmentIndexSequentially(lineCount);
    }
    shell::CloseFile(segments::ViewedFile);
    BuiltIndex built = Collect(lineCount);
    builtArenaSize_ = shell::ArenaSize;
    builtArenaAllocated_ = shell::ArenaAllocated;
    directLookups_ = true;
    for (int32_t k = 0; k <= SegmentIndex.NodeCount; ++k) {
      directLookups_ =
          directLookups_ && &segments::FindSegmentNode(k) == &SegmentIndex.Nodes[static_cast<size_t>(k)];
    }
    segments::FreeSegmentIndex();
    return built;
  }

  void ExpectSameAsSinglePass(const std::string& bytes, const std::string& what) {
    const std::string path = WriteFixture(bytes);
    const BuiltIndex reference = Build(path, 1, 0);
    for (int threads : {2, 3, 7}) {
      for (int64_t chunk : {1, 2, 3, 5, 64, 127, 128, 129, 1000}) {
        // Room for every node before the count, for none (every chunk
        // with a mark read twice), or for one.
        for (int64_t room : {-1, 0, 1}) {
          segments::IndexTestSeams.countRoomGuess = room;
          ASSERT_EQ(Build(path, threads, chunk), reference)
              << what << ": " << threads << " threads, chunks of " << chunk << ", room " << room;
        }
        segments::IndexTestSeams.countRoomGuess = -1;
      }
    }
  }

  // The arena as the last Build left it before the index was freed, and
  // whether every node was where its segment number says.
  uint32_t builtArenaSize_ = 0;
  uint32_t builtArenaAllocated_ = 0;
  bool directLookups_ = false;
};

TEST_F(ParallelBuildTest, LineEndShapesGiveTheSameIndex) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no line end at all", std::string(300, 'x')},
      {"LF only", Repeat("ab\n", 400)},
      {"CR LF, 128 lines exactly", Repeat("x\r\n", 128)},
      {"CR LF, 384 lines and a tail", Repeat("xy\r\n", 384) + "tail"},
      {"bare CR, 256 lines exactly", Repeat("ab\r", 256)},
      {"ending in a bare CR on a segment's end", Repeat("x\r\n", 127) + "x\r"},
      {"CR CR LF", Repeat("t\r\r\n", 300)},
      {"a second CR after the 128th", Repeat("x\r\n", 127) + "y\r\r\nz\r\n" + Repeat("w\r\n", 200)},
      {"only CRs", std::string(1000, '\r')},
      {"CR LF pairs only", Repeat("\r\n", 700)},
  };
  for (const Case& c : cases) ExpectSameAsSinglePass(c.bytes, c.name);
}

TEST_F(ParallelBuildTest, RandomFilesGiveTheSameIndex) {
  std::mt19937 random(20261221);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\t', '\r', '\n', '\r', 'c', '\r'};
  for (int file = 0; file < 12; ++file) {
    std::string bytes;
    const int size = 500 + static_cast<int>(random() % 4000);
    for (int i = 0; i < size; ++i) bytes += alphabet[random() % sizeof alphabet];
    ExpectSameAsSinglePass(bytes, "random file " + std::to_string(file));
  }
}

// The counting stops at the size the open found; what was added since is
// read on in blocks, as the single pass reads a file to its end.
TEST_F(ParallelBuildTest, AFileThatGrewAfterTheOpenIsReadToItsEnd) {
  const std::string start = Repeat("first\r\n", 200) + "half";
  const std::string added = "\r\n" + Repeat("more\r\n", 300);
  for (bool parallel : {false, true}) {
    const std::string path = WriteFixture(start);
    segments::IndexTestSeams.parallelBuildThreshold = parallel ? 0 : INT64_MAX;
    segments::IndexTestSeams.parallelChunkSize = 100;
    segments::IndexTestSeams.buildThreads = 4;
    shell::CurrentFileName = path;
    segments::CreateSegmentIndexHead();
    shell::OpenForReading(segments::ViewedFile, path);
    {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out << added;
    }
    int32_t lineCount = 0;
    segments::BuildSegmentIndex(lineCount);
    shell::CloseFile(segments::ViewedFile);
    const BuiltIndex built = Collect(lineCount);
    segments::FreeSegmentIndex();
    EXPECT_EQ(built, Build(WriteFixture(start + added, "whole.txt"), 1, 0)) << "parallel " << parallel;
  }
}

// Sparse: the lines lie at the start, across the 2 GiB mark and at the end.
TEST_F(ParallelBuildTest, AFileOverTwoGibGivesTheOffsetsPastIt) {
  const std::string path = directory_ + "/sparse.txt";
  const int64_t twoGib = int64_t{1} << 31;
  const std::string lines = Repeat("line\r\n", 100);  // 600 bytes
  struct Piece {
    int64_t at;
  } pieces[] = {{0}, {twoGib - 300}, {twoGib + 4096 * 3 + 1}};
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (const Piece& piece : pieces) {
      ASSERT_EQ(::pwrite(fd, lines.data(), lines.size(), piece.at), static_cast<ssize_t>(lines.size()));
    }
    ASSERT_EQ(::ftruncate(fd, twoGib + (int64_t{64} << 20)), 0);
    ::close(fd);
  }
  // The 128th CR of the whole file is the 28th of the second piece, and so on.
  std::vector<int64_t> expected;
  int lineNumber = 0;
  for (const Piece& piece : pieces) {
    for (int line = 1; line <= 100; ++line) {
      if (++lineNumber % 128 == 0) expected.push_back(piece.at + 6 * line - 2 + 2);
    }
  }
  const BuiltIndex built = Build(path, 4, int64_t{4} << 20);
  EXPECT_EQ(built.lineCount, 300);
  EXPECT_EQ(built.offsets, expected);
  EXPECT_EQ(built.linesEnd, pieces[2].at + 599);
  EXPECT_EQ(built.scannedSize, twoGib + (int64_t{64} << 20));
}

// A heap that holds a few nodes only: both builds end the program the same
// way, with the screen cleared, the message and the index freed.
TEST_F(ParallelBuildTest, NoRoomForTheNodesEndsAsTheSinglePassDoes) {
  const std::string path = WriteFixture(Repeat("line of text\r\n", 128 * 100));
  std::vector<std::string> screens;
  for (bool parallel : {false, true}) {
    shell::ResetScreen();
    shell::ArenaAllocated = 0;
    shell::ArenaSize = ArenaForBuffer(2000) + 5 * segments::kNodeBytes;
    shell::DosTestSeams.largestArenaSize = shell::ArenaSize;  // one that cannot grow
    segments::IndexTestSeams.parallelBuildThreshold = parallel ? 0 : INT64_MAX;
    segments::IndexTestSeams.parallelChunkSize = 333;
    segments::IndexTestSeams.buildThreads = 3;
    EXPECT_EQ(ExitCodeOf([&] { BuildIndexOf(path); }), shell::kErrorHeapOverflow) << "parallel " << parallel;
    EXPECT_EQ(SegmentIndex.Head, -1);
    EXPECT_EQ(SegmentIndex.NodeCount, 0);
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += shell::RowText(row) + "\n";
    screens.push_back(screen);
  }
  EXPECT_NE(screens[0].find("Insufficient Memory"), std::string::npos);
  EXPECT_EQ(screens[1], screens[0]);
}

// The row shows a figure that the count had reached, a multiple of 128.
TEST_F(ParallelBuildTest, ProgressShowsAMultipleOf128) {
  const std::string path = WriteFixture(Repeat("x\r\n", 128 * 50 + 3));
  segments::IndexTestSeams.parallelBuildThreshold = 0;
  segments::IndexTestSeams.parallelChunkSize = 64;
  segments::IndexTestSeams.buildThreads = 4;
  ASSERT_EQ(BuildIndexOf(path), 128 * 50 + 3);
  const std::string row = shell::RowText(25);
  ASSERT_EQ(row.substr(1, 17), "Lines Processed: ") << row;
  const int figure = std::stoi(row.substr(18));
  EXPECT_GT(figure, 0);
  EXPECT_LE(figure, 128 * 50);
  EXPECT_EQ(figure % 128, 0);
}

}  // namespace
}  // namespace index_test

namespace index_test {
namespace {

// A heap with room for 85 nodes beside a 2,000-byte buffer grows by steps
// for the 300 nodes of the file, whatever the step (one under a node's 12
// bytes too), up to an exact fit at its largest size; the nodes are those
// of a heap that never grew, node k stays segment k, and the freed index
// gives the arena back its first size. One byte less at the largest ends
// both builds alike with the memory message.
TEST_F(ParallelBuildTest, AnArenaThatGrowsForTheNodesGivesTheSameIndex) {
  const std::string path = WriteFixture(Repeat("line of text\r\n", 128 * 300 + 5));
  const BuiltIndex reference = Build(path, 1, 0);
  const uint32_t start = ArenaForBuffer(2000);  // 1,024 bytes left for nodes
  // 215 more nodes, less the 4 bytes the first 85 leave.
  const uint32_t needed = 215 * segments::kNodeBytes - 4;
  struct Case {
    uint32_t step;
    uint32_t largest;  // over start
    uint32_t grown;    // over start, after the build
  } cases[] = {{120, 100000, 2640}, {7, 100000, 2576}, {1000, 100000, 3000}, {1000, needed, needed}};
  for (const Case& c : cases) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message()
                   << "step " << c.step << ", largest " << c.largest << ", " << threads << " threads");
      shell::ArenaSize = start;
      shell::DosTestSeams.largestArenaSize = start + c.largest;
      shell::DosTestSeams.arenaGrowthStep = c.step;
      EXPECT_EQ(Build(path, threads, 333), reference);
      EXPECT_EQ(builtArenaSize_, start + c.grown);
      EXPECT_EQ(builtArenaAllocated_, 301 * segments::kNodeBytes);
      EXPECT_TRUE(directLookups_);
      EXPECT_EQ(shell::ArenaSize, start);
    }
  }
  std::vector<std::string> screens;
  for (int threads : {1, 3}) {
    shell::ResetScreen();
    shell::ArenaAllocated = 0;
    shell::ArenaSize = start;
    shell::DosTestSeams.largestArenaSize = start + needed - 1;
    shell::DosTestSeams.arenaGrowthStep = 1000;
    EXPECT_EQ(ExitCodeOf([&] { Build(path, threads, 333); }), shell::kErrorHeapOverflow)
        << threads << " threads";
    EXPECT_EQ(SegmentIndex.Head, -1);
    EXPECT_EQ(shell::ArenaSize, start);
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += shell::RowText(row) + "\n";
    screens.push_back(screen);
  }
  EXPECT_NE(screens[0].find("Insufficient Memory"), std::string::npos);
  EXPECT_EQ(screens[1], screens[0]);
}

// A file of more lines than the count may hold ends with the memory message
// before the count passes the most (lowered here to 1,029 lines, the file
// has 1,030, most of them past 2 GiB in a sparse file); a file of exactly
// the most is indexed whole. Both builds alike.
TEST_F(ParallelBuildTest, MoreLinesThanTheCountHoldsEndWithTheMemoryMessage) {
  const std::string path = directory_ + "/sparse.txt";
  const int64_t twoGib = int64_t{1} << 31;
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string first = Repeat("line\r\n", 100), second = Repeat("line\r\n", 930);
    ASSERT_EQ(::pwrite(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    ASSERT_EQ(::pwrite(fd, second.data(), second.size(), twoGib), static_cast<ssize_t>(second.size()));
    ::close(fd);
  }
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    segments::IndexTestSeams.mostLines = 1030;
    const BuiltIndex built = Build(path, threads, int64_t{4} << 20);
    EXPECT_EQ(built.lineCount, 1030);
    ASSERT_EQ(built.offsets.size(), 8u);
    EXPECT_EQ(built.offsets.back(), twoGib + 6 * (1024 - 100));

    shell::ResetScreen();
    segments::IndexTestSeams.mostLines = 1029;
    EXPECT_EQ(ExitCodeOf([&] { Build(path, threads, int64_t{4} << 20); }), shell::kErrorHeapOverflow);
    EXPECT_EQ(shell::RowText(1).substr(0, 31), "*** ERROR: Insufficient Memory.");
    EXPECT_EQ(SegmentIndex.Head, -1);
    EXPECT_EQ(shell::ArenaAllocated, 0u);
  }
}

// The count's own edge, 2,147,483,647: a build that goes on from a count 100
// lines short of it takes 100 more lines, and ends at the 101st (where a
// node is due) instead of wrapping the count.
TEST_F(ParallelBuildTest, TheCountStopsAtTheLargest32BitNumber) {
  for (int more : {100, 101}) {
    SCOPED_TRACE(more);
    const std::string path = WriteFixture(Repeat("x\r\n", more));
    shell::ResetScreen();
    segments::CreateSegmentIndexHead();
    shell::OpenForReading(segments::ViewedFile, path);
    int32_t lineCount = INT32_MAX - 100;
    const int code = ExitCodeOf([&] { segments::BuildSegmentIndexSequentially(lineCount); });
    if (segments::ViewedFile.descriptor >= 0) shell::CloseFile(segments::ViewedFile);
    if (more == 100) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(lineCount, INT32_MAX);
      EXPECT_EQ(SegmentIndex.NodeCount, 0);
      segments::FreeSegmentIndex();
    } else {
      EXPECT_EQ(code, shell::kErrorHeapOverflow);
      EXPECT_EQ(lineCount, INT32_MAX - 100);  // as it stood: never wrapped
      EXPECT_EQ(shell::RowText(1).substr(0, 31), "*** ERROR: Insufficient Memory.");
      EXPECT_EQ(SegmentIndex.Head, -1);
    }
  }
}

}  // namespace
}  // namespace index_test

namespace index_test {
namespace {

// A count long enough for the nodes to be appended while it runs (lines
// every 8 MiB of a sparse 512 MiB): the nodes taken as they come and those
// taken at the end are the single pass's.
TEST_F(ParallelBuildTest, NodesAppendedWhileTheCountRunsAreTheSinglePasssNodes) {
  const std::string path = directory_ + "/spread.txt";
  const int64_t spacing = int64_t{8} << 20;
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string lines = Repeat("line\r\n", 300);
    for (int64_t at = 0; at < 64 * spacing; at += spacing) {
      ASSERT_EQ(::pwrite(fd, lines.data(), lines.size(), at), static_cast<ssize_t>(lines.size()));
    }
    ASSERT_EQ(::ftruncate(fd, 64 * spacing), 0);
    ::close(fd);
  }
  const BuiltIndex reference = Build(path, 1, 0);
  ASSERT_EQ(reference.offsets.size(), 150u);
  EXPECT_EQ(Build(path, 2, int64_t{1} << 20), reference);
}

}  // namespace
}  // namespace index_test

namespace index_test {
namespace {

// Resident pages of the pool's buffers, the calling thread's and the
// workers' the pool has started.
size_t ResidentPoolPages() {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(static_cast<size_t>(shell::kWorkerBufferBytes) / page);
  size_t count = 0;
  for (int worker = -1; worker < shell::WorkerThreadsStarted(); ++worker) {
    if (::mincore(shell::WorkerBuffer(worker), static_cast<size_t>(shell::kWorkerBufferBytes),
                  resident.data()) != 0)
      return 0;
    for (unsigned char bits : resident) count += bits & 1;
  }
  return count;
}

// The workers' pages stay from the build to the next jobs of the file and
// go back when its index is freed (the file closed for good).
TEST_F(ParallelBuildTest, ThePoolsPagesStayWhileTheFileIsViewedAndGoBackAtItsClose) {
  const std::string path = WriteFixture(Repeat("line of text\r\n", 128 * 400));
  segments::IndexTestSeams.parallelBuildThreshold = 0;
  segments::IndexTestSeams.parallelChunkSize = 4096;
  segments::IndexTestSeams.buildThreads = 4;
  segments::CreateSegmentIndexHead();
  shell::OpenForReading(segments::ViewedFile, path);
  int32_t lineCount = 0;
  segments::BuildSegmentIndex(lineCount);
  shell::CloseFile(segments::ViewedFile);
  EXPECT_EQ(lineCount, 128 * 400);
  EXPECT_GT(ResidentPoolPages(), 0u) << "the build's end gave the pages back";
  segments::FreeSegmentIndex();
  EXPECT_EQ(ResidentPoolPages(), 0u) << "the close kept the pages";
}

}  // namespace
}  // namespace index_test
