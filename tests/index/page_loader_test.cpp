// The page loader: the rows of every segment's page against the line rule,
// whatever the block size; the 150-row limit, the blank rows, tabs, long
// lines; open failures; and a sparse file past 2 GiB.
#include "index/page_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index/segment_index.h"
#include "index_fixture.h"
#include "platform/dos.h"

namespace index_test {
namespace {

using segments::ReadSegmentPage;

struct PageCase {
  const char* name;
  std::string bytes;
};

// Many cases turn on the byte after a CR: it is dropped with the line end unless it is another CR,
// which ends an empty line of its own. In the tabs case 250 bytes and a tab of 8 blanks make 258,
// so the row is cut at 255 and the "d" is lost.
std::vector<PageCase> PageCases() {
  std::string numbered;
  for (int i = 1; i <= 400; ++i) numbered += "line " + std::to_string(i) + "\r\n";
  std::string head = Repeat("\r\n", 127) + "a\r";  // the 128th CR ends a 256-byte block
  return {
      {"empty file", ""},
      {"fewer than 150 lines", Repeat("short\r\n", 40)},
      {"400 numbered lines", numbered},
      {"exactly 128 lines: an empty last page", Repeat("x\r\n", 128)},
      {"exactly 128 lines, bare CR at the end", Repeat("x\r\n", 127) + "x\r"},
      {"empty lines", Repeat("\r\n", 300)},
      {"bare CR line ends", Repeat("abc\r", 300)},
      {"CR CR LF line ends", Repeat("t\r\r\n", 200)},
      {"a second CR after the 128th", Repeat("x\r\n", 127) + "y\r\r\nz\r\n"},
      {"CR at a block end, LF in the next", head + "\nnext\r\n" + numbered},
      {"CR at a block end, CR in the next", head + "\r\nnext\r\n" + numbered},
      {"trailing bytes after the last CR", numbered + "no line end"},
      {"LF-only line ends", Repeat("x\n", 300)},
      {"tabs", Repeat("a\tb\r\n\t\r\n", 100) + Repeat("\t", 40) + "\r\n" + Repeat("c", 250) + "\td\r\n"},
      {"lines longer than a row",
       Repeat(Repeat("w", 300) + "\r\n" + "after\r\n", 100) + Repeat("v", 70000) + "\r\n"},
  };
}

// Every segment's page of every case, with the default heap's 65528-byte
// buffer and with buffers of 256 and 300 bytes, equals the model's lines.
TEST_F(IndexTest, EveryPageHoldsTheLinesOfItsSegment) {
  // Blocks of 256 and 300 bytes put their edges at different places in the same lines; the
  // 70000-byte line does not fit even the largest buffer.
  for (uint32_t bufferSize : {segments::kMaxReadBuffer, 256u, 300u}) {
    for (const PageCase& c : PageCases()) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(bufferSize));
      std::vector<std::string> lines = ModelLines(c.bytes);
      int32_t lineCount = BuildIndexOf(WriteFixture(c.bytes));
      ASSERT_EQ(lineCount, static_cast<int32_t>(lines.size()));
      SetReadBufferSize(bufferSize);
      // Segment 0 is the head, which NodeCount leaves out: 400 lines give NodeCount 3 and segments
      // 0 to 3, and exactly 128 lines give a segment 1 whose page is empty.
      for (int32_t segment = 0; segment <= segments::SegmentIndex.NodeCount; ++segment) {
        int32_t count = ReadSegmentPage(segment);
        ExpectPageMatchesModel(lines, segment, count);
        EXPECT_EQ(segments::ViewedFile.descriptor, -1);  // closed again
        // The load has given its read buffer back, so only the nodes stay charged, head included:
        // 4 of them for 400 lines.
        EXPECT_EQ(shell::ArenaAllocated,
                  segments::kNodeBytes * static_cast<uint32_t>(segments::SegmentIndex.NodeCount + 1));
      }
      segments::FreeSegmentIndex();
    }
  }
}

// The fixed seed repeats the same files on each run. Two of the eight characters are CR, so about
// a quarter of the bytes end a line, with runs of CRs and stray LFs among them.
TEST_F(IndexTest, RandomFilesPageAsTheLineRuleSays) {
  std::mt19937 random(77);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\t', '\r', 'c', '\x03'};
  for (int file = 0; file < 12; ++file) {
    std::string bytes;
    int size = 1000 + static_cast<int>(random() % 9000);
    for (int i = 0; i < size; ++i) bytes += alphabet[random() % sizeof alphabet];
    std::vector<std::string> lines = ModelLines(bytes);
    for (uint32_t bufferSize : {segments::kMaxReadBuffer, 256u}) {
      // The heap is sized before the build, so the index has to fit beside the small buffer too. A
      // file has at most 9999 bytes, hence at most 78 nodes after the head, 936 bytes at 12 each.
      shell::ArenaSize =
          bufferSize == segments::kMaxReadBuffer ? shell::kDefaultArenaSize : ArenaForBuffer(bufferSize);
      BuildIndexOf(WriteFixture(bytes));
      SetReadBufferSize(bufferSize);
      for (int32_t segment = 0; segment <= segments::SegmentIndex.NodeCount; ++segment) {
        ExpectPageMatchesModel(lines, segment, ReadSegmentPage(segment));
      }
      segments::FreeSegmentIndex();
    }
  }
}

// A tab becomes 8 blanks wherever it stands, not a move to the next tab stop, so 40 tabs make 320
// blanks, cut to 255.
TEST_F(IndexTest, PageRowsSpelledOut) {
  BuildIndexOf(
      WriteFixture("a\tb\r\n" + Repeat("\t", 40) + "\r\n\r\n" + Repeat("z", 300) + "\r\nlast\r\ntail"));
  ASSERT_EQ(ReadSegmentPage(0), 5);
  EXPECT_EQ(Row(1), "a        b");
  EXPECT_EQ(Row(2), std::string(255, ' '));
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Row(4), std::string(255, 'z'));
  EXPECT_EQ(Row(5), "last");
  // "tail" has no CR and so is no line. A row without a line holds 80 blanks, while the empty line
  // in row 3 has length 0.
  for (int row = 6; row <= 150; ++row) ASSERT_EQ(Row(row), std::string(80, ' ')) << row;
}

// The byte after a CR is dropped as if it were the LF. The 128th CR is at offset 383, so the "a"
// at 384 is lost and segment 1 starts with the "b" at 385.
TEST_F(IndexTest, BareCrLinesLoseTheirFirstByte) {
  BuildIndexOf(WriteFixture(Repeat("ab\r", 256)));
  ASSERT_EQ(ReadSegmentPage(1), 128);
  EXPECT_EQ(Row(1), "b");
  EXPECT_EQ(Row(128), "b");
  ASSERT_EQ(ReadSegmentPage(0), 150);
  EXPECT_EQ(Row(1), "ab");
  EXPECT_EQ(Row(2), "b");
}

TEST_F(IndexTest, SecondCrAfterTheSegmentEndStartsTheNextPage) {
  BuildIndexOf(WriteFixture(Repeat("x\r\n", 127) + "y\r\r\nz\r\n"));
  ASSERT_EQ(ReadSegmentPage(1), 2);
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "z");
}

TEST_F(IndexTest, LoadPageStopsAtThe150thLine) {
  std::string bytes;
  for (int i = 1; i <= 200; ++i) bytes += std::to_string(i) + "\r\n";
  shell::CurrentFileName = WriteFixture(bytes);
  shell::OpenForReading(segments::ViewedFile, shell::CurrentFileName);
  segments::PageBuffer[151 - 1].Assign("stale");
  EXPECT_EQ(segments::LoadPage(), 150);
  EXPECT_EQ(Row(1), "1");
  EXPECT_EQ(Row(150), "150");
  EXPECT_EQ(shell::ArenaAllocated, 0u);
  shell::CloseFile(segments::ViewedFile);
}

// Rows past the count are left to the preparation; a line cut off by the end
// of the file is not loaded into them.
TEST_F(IndexTest, LoadPageLeavesRowsPastTheCount) {
  shell::CurrentFileName = WriteFixture("one\r\ntwo\r\nunfinished");
  shell::OpenForReading(segments::ViewedFile, shell::CurrentFileName);
  // Row 3 is where the unfinished line would land if it were loaded.
  segments::PageBuffer[3].Assign("kept");
  EXPECT_EQ(segments::LoadPage(), 2);
  EXPECT_EQ(Row(2), "two");
  EXPECT_EQ(Row(3), "kept");
  shell::CloseFile(segments::ViewedFile);
  segments::PreparePage(2);
  EXPECT_EQ(Row(3), std::string(80, ' '));
}

TEST_F(IndexTest, PageLoadWithTooSmallAHeapEndsTheProgram) {
  BuildIndexOf(WriteFixture(Repeat("x\r\n", 300)));
  // A load needs the smallest buffer of 256 bytes and 1024 bytes of headroom, 1280 in all; this
  // leaves one byte less.
  shell::ArenaSize = shell::ArenaAllocated + 1279;
  int code = ExitCodeOf([] { ReadSegmentPage(1); });
  EXPECT_EQ(code, shell::kErrorHeapOverflow);
  EXPECT_EQ(shell::RowText(1).substr(0, 31), "*** ERROR: Insufficient Memory.");
  EXPECT_EQ(shell::RowText(25), std::string(80, ' '));  // the screen was cleared
  // Running out of heap frees the index as well, so even the head's bytes are no longer charged.
  EXPECT_EQ(segments::SegmentIndex.Head, -1);
  EXPECT_EQ(shell::ArenaAllocated, 0u);
}

TEST_F(IndexTest, RefusedOpenEndsWithRuntimeError5) {
  std::string path = WriteFixture(Repeat("x\r\n", 300));
  BuildIndexOf(path);
  shell::ResetScreen();  // the report is written at the cursor
  // The name is refused only now, since the build has to open the same file first.
  shell::DosTestSeams.refusedNames.push_back(path);
  EXPECT_EQ(ExitCodeOf([] { ReadSegmentPage(1); }), 5);
  EXPECT_NE(finalRows_.find("Runtime error 005 at "), std::string::npos) << finalRows_;
  EXPECT_NE(errors_.find("skimlore: " + path), std::string::npos) << errors_;
}

TEST_F(IndexTest, FileDeletedBeforeAPageLoadEndsWithRuntimeError2) {
  std::string path = WriteFixture(Repeat("x\r\n", 300));
  BuildIndexOf(path);
  shell::ResetScreen();
  // Each page load opens the file again by its name, so a deletion after the build shows up here.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(ExitCodeOf([] { ReadSegmentPage(0); }), 2);
  EXPECT_NE(finalRows_.find("Runtime error 002 at "), std::string::npos) << finalRows_;
  // 300 lines make the head and 2 nodes; unlike the heap error, a failed open leaves the index in
  // place.
  EXPECT_EQ(shell::ArenaAllocated, segments::kNodeBytes * 3);  // no buffer left charged
}

// A sparse file of a little over 2 GiB of NUL bytes with 300 lines at its
// end: the offsets past 2 GiB are kept whole and the pages read there.
TEST_F(IndexTest, FileOver2GiBPagesCorrectly) {
  // The shift is done in 64 bits because 2^31 is one more than a 32-bit int holds.
  const int64_t hole = (int64_t{1} << 31) + 1000;
  std::string tail;
  for (int i = 1; i <= 300; ++i) tail += "line " + std::to_string(i) + "\r\n";
  std::string path = directory_ + "/large.txt";
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, hole), 0);
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), hole), static_cast<ssize_t>(tail.size()));
  ::close(fd);

  // Line 1 is the hole and "line 1"; line k > 1 is "line k".
  EXPECT_EQ(BuildIndexOf(path), 300);
  ASSERT_EQ(segments::SegmentIndex.NodeCount, 2);
  // The first 128 lines of the tail take 9 * 8 + 90 * 9 + 29 * 10 = 1172 bytes, so segment 1
  // starts at hole + 1172.
  int64_t line128End = hole + static_cast<int64_t>(tail.find("line 129"));
  EXPECT_EQ(segments::FindSegmentNode(1).Offset, line128End);
  ASSERT_EQ(ReadSegmentPage(1), 150);
  EXPECT_EQ(Row(1), "line 129");
  EXPECT_EQ(Row(150), "line 278");
  ASSERT_EQ(ReadSegmentPage(2), 44);
  EXPECT_EQ(Row(1), "line 257");
  EXPECT_EQ(Row(44), "line 300");
  EXPECT_EQ(Row(45), std::string(80, ' '));
}

}  // namespace
}  // namespace index_test
