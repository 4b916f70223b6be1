// The tail of a file after its last line end: a page of a file that still has
// the size it was indexed at does not read it, since it holds no line; once
// the file has grown, the page reads on and finds the lines that came.
#include <string>

#include "fault_checks.h"
#include "index/page_loader.h"
#include "index/segment_index.h"
#include "index_fixture.h"

namespace index_test {
namespace {

TEST_F(IndexTest, APageStopsAtTheLastLineEndTheBuildSawUntilTheFileGrows) {
  const std::string tail(4 << 20, 'x');  // no CR: no line
  const std::string lines = Repeat("short\r\n", 10);
  const std::string path = WriteFixture(lines + tail);
  ASSERT_EQ(BuildIndexOf(path), 10);

  long long before = faults::BytesReadSoFar();
  EXPECT_EQ(segments::ReadSegmentPage(0), 10);
  EXPECT_LT(faults::BytesReadSoFar() - before, 1 << 20);
  EXPECT_EQ(Row(10), "short");
  EXPECT_EQ(Row(11), std::string(80, ' '));

  // Grown by a line end: the tail before it becomes line 11.
  WriteFixture(lines + tail + "\r\n");
  EXPECT_EQ(segments::ReadSegmentPage(0), 11);
  EXPECT_EQ(Row(11), tail.substr(0, 255));
}

}  // namespace
}  // namespace index_test
