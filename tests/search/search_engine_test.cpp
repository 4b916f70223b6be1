// The search walk: where it stops, what it leaves in LastHitLine and the page
// buffer, how it crosses segments, the Space cancel and the spinner.
#include "search/search_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "index/index_fixture.h"
#include "search/search_state.h"
#include "search_fixture.h"

namespace {

using search::kCancelled;
using search::kFound;
using search::kNotFound;
using searchtest::IndexedFile;
using searchtest::Position;

constexpr int8_t kForward = 1;
constexpr int8_t kBackward = -1;

std::string Lines(int n, const std::map<int, std::string>& replaced = {}) {
  return harness::NumberedLinesWith(n, replaced);
}

// The index's nodes: offset and both links.
std::vector<std::array<int64_t, 3>> Chain() {
  std::vector<std::array<int64_t, 3>> nodes;
  for (const segments::SegmentNode& node : segments::SegmentIndex.Nodes)
    nodes.push_back({node.Offset, node.Next, node.Prev});
  return nodes;
}

void ExpectAt(const Position& at, int32_t segment, int32_t lineInSegment, int32_t topLine) {
  EXPECT_EQ(at.segment, segment);
  EXPECT_EQ(at.lineInSegment, lineInSegment);
  EXPECT_EQ(at.topLine, topLine);
}

TEST(SearchFile, HitOnTheTopLineIsFoundWithoutMoving) {
  IndexedFile file(Lines(300, {{140, "a needle here"}}));
  search::LastHitLine = 7;
  Position at = file.At(140);
  EXPECT_EQ(file.Search(at, "needle", 0, kForward), kFound);
  ExpectAt(at, 1, 12, 140);
  EXPECT_EQ(search::LastHitLine, 140);
  EXPECT_EQ(shell::Counters.keyWaitingTests, 1);
  // The mode cell says what runs, in black on light grey.
  EXPECT_EQ(harness::Row(25).substr(65, 4), "Srch");
  EXPECT_EQ(harness::Attribute(25, 66), 0x70);
}

TEST(SearchFile, RepeatingFromAHitSkipsItAndCrossesSegmentsBothWays) {
  IndexedFile file(Lines(600, {{5, "needle one"}, {300, "two needle"}, {520, "three NEEDLE"}}));
  Position at = file.At(5);
  ASSERT_EQ(file.Search(at, "needle", 0, kForward), kFound);
  ExpectAt(at, 0, 5, 5);

  // Forward again from the hit: over two segment boundaries to line 300.
  ASSERT_EQ(file.Search(at, "needle", 0, kForward), kFound);
  ExpectAt(at, 2, 44, 300);
  EXPECT_EQ(searchtest::Row(44), "two needle");
  EXPECT_EQ(searchtest::Row(1), "Line 257");  // the page of segment 2 was loaded
  EXPECT_EQ(search::LastHitLine, 300);

  ASSERT_EQ(file.Search(at, "needle", 0, kForward), kFound);
  ExpectAt(at, 4, 8, 520);

  // Backward from the hit: back to line 300, then down into segment 0.
  ASSERT_EQ(file.Search(at, "needle", 0, kBackward), kFound);
  ExpectAt(at, 2, 44, 300);
  ASSERT_EQ(file.Search(at, "needle", 0, kBackward), kFound);
  ExpectAt(at, 0, 5, 5);
  EXPECT_EQ(searchtest::Row(5), "needle one");
  EXPECT_EQ(searchtest::Row(128), "Line 128");
  EXPECT_EQ(search::LastHitLine, 5);
}

TEST(SearchFile, ForwardWithoutFurtherOccurrenceEndsPastTheLastLine) {
  IndexedFile file(Lines(200, {{10, "needle"}}));
  Position at = file.At(10);
  search::LastHitLine = 10;
  EXPECT_EQ(file.Search(at, "needle", 0, kForward), kNotFound);
  ExpectAt(at, 1, 73, 201);  // the blank row after the last line was the last one tested
  EXPECT_EQ(search::LastHitLine, 201);
  EXPECT_EQ(searchtest::Row(73), std::string(80, ' '));
}

TEST(SearchFile, BackwardWithoutEarlierOccurrenceEndsOnLineOneAndSkipsItNextTime) {
  IndexedFile file(Lines(200, {{1, "needle first"}}));
  Position at = file.At(150);
  EXPECT_EQ(file.Search(at, "absent", 0, kBackward), kNotFound);
  ExpectAt(at, 0, 1, 1);
  EXPECT_EQ(search::LastHitLine, 1);
  // Line 1 holds the text, but it is where the last search stopped.
  EXPECT_EQ(file.Search(at, "needle", 0, kBackward), kNotFound);
  EXPECT_EQ(file.Search(at, "needle", 0, kForward), kNotFound);
  EXPECT_EQ(search::LastHitLine, 201);
  // Once a search stops elsewhere, line 1 is tested again.
  at = file.At(100);
  EXPECT_EQ(file.Search(at, "needle", 0, kBackward), kFound);
  ExpectAt(at, 0, 1, 1);
}

TEST(SearchFile, LineCountMultipleOf128EndsOnTheBlankPageOfTheLastSegment) {
  IndexedFile file(Lines(256));
  ASSERT_EQ(file.lineCount, 256);
  Position at = file.At(1);
  EXPECT_EQ(file.Search(at, "absent", 0, kForward), kNotFound);
  ExpectAt(at, 2, 1, 257);
  EXPECT_EQ(search::LastHitLine, 257);
  EXPECT_EQ(searchtest::Row(1), std::string(80, ' '));
  EXPECT_EQ(searchtest::Row(150), std::string(80, ' '));
}

// Guards the walks that must end at once: a walk that never ends meets this
// Space and comes back Cancelled instead of hanging the test.
void ArmRunawayGuard() { shell::KeyScript.push_back(harness::DuringWork(harness::Char(' '), 100000)); }

TEST(SearchFile, EmptyFileEndsAtOnceBothWays) {
  IndexedFile file("");
  ASSERT_EQ(file.lineCount, 0);
  Position at = file.At(1);
  ArmRunawayGuard();
  EXPECT_EQ(file.Search(at, "x", 0, kForward), kNotFound);
  EXPECT_EQ(search::LastHitLine, 1);
  at = file.At(1);
  search::LastHitLine = 0;
  EXPECT_EQ(file.Search(at, "x", 0, kBackward), kNotFound);
  ExpectAt(at, 0, 1, 1);

  // End on an empty file leaves the top line at 0; a backward search from
  // there has nothing to walk to.
  at = Position{0, 1, 0};
  long before = shell::Counters.keyWaitingTests;
  EXPECT_EQ(file.Search(at, "x", 0, kBackward), kNotFound);
  EXPECT_EQ(shell::Counters.keyWaitingTests - before, 1);
  EXPECT_EQ(search::LastHitLine, 0);
}

TEST(SearchFile, GrownFileIsIndexedOnFromItsLastNodeAndWalkedToItsNewEnd) {
  // Indexed at 130 lines (segments 0 and 1), then grown to 400 lines.
  IndexedFile file(Lines(130));
  ASSERT_EQ(segments::SegmentIndex.NodeCount, 1);
  harness::WriteFile(file.path,
                     Lines(400, {{200, "needle in the grown part"}, {390, "needle past the index"}}));

  Position at = file.At(1);
  ArmRunawayGuard();
  EXPECT_EQ(file.Search(at, "needle", 0, kForward), kFound);  // raised bound, indexed segment
  ExpectAt(at, 1, 72, 200);
  EXPECT_EQ(file.lineCount, 130) << "no index was extended yet";

  // From the top again, past the hit: at the end of the last segment the
  // index knew, it is extended to the file's end.
  at = file.At(1);
  EXPECT_EQ(file.Search(at, "needle", 0, kForward), kFound);
  ExpectAt(at, 3, 6, 390);
  EXPECT_EQ(file.lineCount, 400);
  EXPECT_EQ(segments::SegmentIndex.NodeCount, 3);
  const std::vector<std::array<int64_t, 3>> extended = Chain();
  file.Index();  // the build of the file as it is now gives the same chain
  EXPECT_EQ(extended, Chain());

  // Nothing further on: the walk ends at the file's last line.
  EXPECT_EQ(file.Search(at, "needle", 0, kForward), kNotFound);
  ExpectAt(at, 3, 17, 401);
  EXPECT_EQ(file.lineCount, 400);
}

TEST(SearchFile, AFileThatDidNotGrowEndsItsWalkAtTheLastSegmentTheIndexHas) {
  // 128 lines of 40 bytes and two of 300 (segment 1 from byte 5120), then the
  // same bytes with the last 600 as 150 short lines: the page of segment 1
  // holds 150 lines, so the walk reaches the end of the index; the file is no
  // longer than the index saw it, so nothing is added and the walk stops.
  const std::string head = index_test::Repeat(std::string(38, 'x') + "\r\n", 128);
  IndexedFile file(head + std::string(298, 'y') + "\r\n" + std::string(298, 'y') + "\r\n");
  ASSERT_EQ(segments::SegmentIndex.NodeCount, 1);
  ASSERT_EQ(file.lineCount, 130);
  const std::vector<std::array<int64_t, 3>> before = Chain();
  std::string tail;
  for (int line = 129; line <= 278; ++line) tail += line == 268 ? "nd\r\n" : "ab\r\n";
  harness::WriteFile(file.path, head + tail);

  Position at = file.At(1);
  ArmRunawayGuard();
  EXPECT_EQ(file.Search(at, "nd", 0, kForward), kNotFound);
  ExpectAt(at, 1, 128, 256);
  EXPECT_EQ(file.lineCount, 130);
  EXPECT_EQ(before, Chain());
}

TEST(SearchFile, LineTestIgnoresCodesAndFoldsOnlyAToZ) {
  struct Case {
    std::string line;
    std::string text;
    uint8_t caseFlag;
    bool found;
  };
  const Case cases[] = {
      {"The Quick brown fox", "quick BROWN", 0, true},
      {"The Quick brown fox", "quick BROWN", 1, false},
      {"The Quick brown fox", "Quick brown", 1, true},
      {"gr\x84n", "GR\x84N", 0, true},   // the high byte itself matches
      {"gr\x84n", "GR\x8EN", 0, false},  // but is not folded to its capital
      {"\x8E"
       "bc",
       "\x84"
       "bc",
       0, false},
      {"spl\003Ait here", "split", 0, true},  // a code between two letters
      {"\003Bsplit", "bsplit", 0, false},     // the code character is no letter of the line
      {"a\tb", "a        b", 1, true},        // a tab was expanded to 8 blanks
      {std::string("a\003\000b", 4), std::string("a\003\000b", 4), 1, true},  // 3 followed by 0 is no code
      {"abc", "", 0, false},                                                  // an empty text occurs nowhere
      {"ab", "abc", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " / " + c.text);
    IndexedFile file(Lines(3, {{2, c.line}}));
    Position at = file.At(2);
    search::LastHitLine = 0;
    uint8_t result = file.Search(at, c.text, c.caseFlag, kBackward);
    EXPECT_EQ(result == kFound && at.topLine == 2, c.found);
  }
}

struct CancelCase {
  const char* name;
  std::vector<shell::ScriptKey> keys;  // each typed at its own key-waiting test
  uint8_t result;
  int32_t topLine;
};

TEST(SearchFile, SpaceOrAltDCancelsOtherKeysAreSwallowed) {
  using harness::Char;
  using harness::DuringWork;
  using harness::Extended;
  const CancelCase cases[] = {
      // Space read in pass 5 (line 14); the walk still moves on from it.
      {"space", {DuringWork(Char(' '), 5)}, kCancelled, 15},
      // Alt+D: 0 in pass 5, its scan code 32 in pass 6.
      {"alt-d", {DuringWork(Extended(harness::kAltD), 5)}, kCancelled, 16},
      // Space read on a matching line still cancels, on that line (pass 31, line 40).
      {"space on a hit", {DuringWork(Char(' '), 31)}, kCancelled, 40},
      {"other keys",
       {DuringWork(Char('x'), 3), DuringWork(Extended(harness::kF1), 2), DuringWork(Char('q'), 1)},
       kFound,
       40},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedFile file(Lines(300, {{40, "needle"}}));
    Position at = file.At(10);
    shell::KeyScript.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(file.Search(at, "needle", 0, kForward), c.result);
    EXPECT_EQ(at.topLine, c.topLine);
    EXPECT_EQ(search::LastHitLine, c.topLine);
    EXPECT_TRUE(shell::TypedKeys.empty());  // every byte typed was read
    EXPECT_TRUE(shell::KeyScript.empty());
  }
}

TEST(SearchFile, SpinnerTurnsEveryTenMovesAtItsColumn) {
  // After n moves the cell shows the picture of the last step that wrote.
  struct Case {
    int moves;
    uint8_t forward;
    uint8_t backward;
  };
  const Case cases[] = {
      {1, 0xB3, 0xB3}, {10, 0xB3, 0xB3}, {11, '/', '\\'},  {21, 0xC4, 0xC4},
      {31, '\\', '/'}, {41, '\\', '/'},  {42, 0xB3, 0xB3}, {52, '/', '\\'},
  };
  struct Variant {
    int8_t direction;
    uint8_t caseFlag;
    int column;
  };
  const Variant variants[] = {{kForward, 0, 23}, {kBackward, 0, 31}, {kForward, 1, 38}, {kBackward, 1, 46}};
  for (const Variant& v : variants) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "direction " << int{v.direction} << " case " << int{v.caseFlag}
                                      << " moves " << c.moves);
      IndexedFile file(Lines(300));
      Position at = file.At(150);
      // Space in pass n: the n-th move is the walk's last.
      shell::KeyScript.push_back(harness::DuringWork(harness::Char(' '), c.moves));
      ASSERT_EQ(file.Search(at, "absent", v.caseFlag, v.direction), kCancelled);
      EXPECT_EQ(at.topLine, 150 + (v.direction == kForward ? c.moves : -c.moves));
      EXPECT_EQ(harness::Character(25, v.column), v.direction == kForward ? c.forward : c.backward);
      EXPECT_EQ(harness::Attribute(25, v.column), 0x74);  // red on light grey
      // Nothing beside it.
      EXPECT_EQ(harness::Character(25, v.column - 1), ' ');
      EXPECT_EQ(harness::Attribute(25, v.column + 1), 7);
    }
  }
}

}  // namespace

namespace {

// The visible text of a prepared row, folded when case is ignored.
std::string ModelVisible(const std::string& row, bool foldCase) {
  std::string visible;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\003' && (i + 1 == row.size() || row[i + 1] != '\0')) {
      ++i;
      continue;
    }
    const char c = row[i];
    visible += foldCase && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return visible;
}

// Random files of rare and common bytes, codes, tabs and long lines, searched
// both ways from each end for texts cut from their rows (case flipped at
// random) and for made-up ones: the walk stops on the first line, in its
// direction, that the model's strip-fold-find takes, with the pages read in
// the largest buffer and in one of 256 bytes.
TEST(SearchFile, RandomFilesStopWhereTheModelFindsTheText) {
  std::mt19937 random(2026);
  const char alphabet[] = {'q', 'Q', 'z', 'Z', 'j', '\t', ' ', '\003', 'e', 'E', '\xC4', '\0', 'x', 'x'};
  for (int file = 0; file < 8; ++file) {
    std::string bytes;
    for (int line = 0; line < 420; ++line) {
      const int length = static_cast<int>(random() % (file % 4 == 3 ? 400 : 60));
      for (int i = 0; i < length; ++i) bytes += alphabet[random() % sizeof alphabet];
      bytes += random() % 9 == 0 ? "\r" : "\r\n";
    }
    std::vector<std::string> rows;
    for (const std::string& line : index_test::ModelLines(bytes)) rows.push_back(index_test::ModelRow(line));
    IndexedFile indexed(bytes);
    ASSERT_EQ(indexed.lineCount, static_cast<int32_t>(rows.size()));
    if (file % 2 == 1) shell::ArenaSize = shell::ArenaAllocated + 256 + 1024;  // a 256-byte read buffer
    for (int round = 0; round < 12; ++round) {
      std::string text;
      if (round % 3 == 2) {
        for (size_t n = 1 + random() % 4; text.size() < n;) text += alphabet[random() % sizeof alphabet];
      } else {
        const std::string visible = ModelVisible(rows[random() % rows.size()], false);
        if (visible.empty()) continue;
        const size_t from = random() % visible.size();
        text = visible.substr(from, 1 + random() % 6);
        for (char& c : text) {
          if (random() % 3 == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
        }
      }
      for (uint8_t caseFlag : {uint8_t{0}, uint8_t{1}}) {
        std::string wanted = text;  // the text itself is never stripped
        for (char& c : wanted) {
          if (caseFlag == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        std::vector<int32_t> hits;
        for (size_t line = 0; line < rows.size(); ++line) {
          if (ModelVisible(rows[line], caseFlag == 0).find(wanted) != std::string::npos)
            hits.push_back(static_cast<int32_t>(line + 1));
        }
        SCOPED_TRACE(testing::Message() << "file " << file << " text " << testing::PrintToString(text)
                                        << " case " << int{caseFlag});
        for (int8_t direction : {kForward, kBackward}) {
          search::LastHitLine = 0;
          Position at = indexed.At(direction == kForward ? 1 : indexed.lineCount);
          const uint8_t result = indexed.Search(at, text, caseFlag, direction);
          if (hits.empty()) {
            EXPECT_EQ(result, kNotFound) << "direction " << int{direction};
          } else {
            EXPECT_EQ(result, kFound) << "direction " << int{direction};
            EXPECT_EQ(at.topLine, direction == kForward ? hits.front() : hits.back());
          }
        }
      }
    }
  }
}

}  // namespace
