// The byte positions behind sideways scrolling, checked on single rows: the
// step over colour codes, the derived start of each page row, the bytes that
// fill 79 columns, the colour in force at a start, and the four column keys'
// limits.
#include "viewer/column_starts.h"

#include <gtest/gtest.h>

#include "index/page_loader.h"
#include "viewer/screen_frame.h"
#include "viewer/viewer_state.h"

namespace {

using shell::ShortText;

// Starts of one row for the offsets 1, 2, 3, ... as DeriveColumnStarts gives them.
std::vector<int> Starts(const std::string& row, int lastOffset) {
  segments::PageBuffer[1] = ShortText(row);
  std::vector<int> starts;
  for (int offset = 1; offset <= lastOffset; ++offset) {
    viewer::View.ColumnOffset = static_cast<uint8_t>(offset);
    viewer::DeriveColumnStarts();
    starts.push_back(viewer::View.ColumnStarts[1]);
  }
  return starts;
}

TEST(ColumnStarts, CodesArePassedWithTheCharacterAfterThem) {
  EXPECT_EQ(Starts("\0031abc", 4), (std::vector<int>{1, 4, 5, 6}));
  EXPECT_EQ(Starts("ab\003xcd", 4), (std::vector<int>{1, 2, 3, 6}));
  EXPECT_EQ(Starts("abcdef", 5), (std::vector<int>{1, 2, 3, 4, 5}));
  // Two codes in a row are passed together; past the end every step adds 1.
  EXPECT_EQ(Starts("\003A\003Bxy", 5), (std::vector<int>{1, 6, 7, 8, 9}));
  EXPECT_EQ(Starts("a\003", 4), (std::vector<int>{1, 2, 5, 6}));
  EXPECT_EQ(Starts("", 3), (std::vector<int>{1, 2, 3}));
}

TEST(ColumnStarts, EveryRowOfThePageIsDerived) {
  for (int row = 1; row <= segments::kPageRows; ++row) {
    segments::PageBuffer[static_cast<size_t>(row)] = ShortText(row % 2 == 0 ? "\003Aabcdef" : "abcdef");
  }
  viewer::View.ColumnOffset = 3;
  viewer::DeriveColumnStarts();
  for (int row = 1; row <= segments::kPageRows; ++row) {
    EXPECT_EQ(viewer::View.ColumnStarts[static_cast<size_t>(row)], row % 2 == 0 ? 5 : 3) << row;
  }
}

TEST(ColumnStarts, VisibleSpanCountsCodesAsNoColumn) {
  struct Case {
    std::string text;
    int start, width, span;
  };
  const std::string wide(100, 'w');
  const std::vector<Case> cases = {
      {"abc", 1, 79, 3},
      {"abc", 3, 79, 1},
      {"abc", 4, 79, 0},
      {"abc", 9, 79, 0},
      {"\0031abc", 1, 2, 4},
      {wide, 1, 79, 79},
      {wide, 30, 79, 71},
      {std::string(79, 'a') + "\003xb", 1, 79, 79},  // a code after the 79th column is left out
      {std::string(78, 'a') + "\003xb", 1, 79, 81},
      {"ab\003", 1, 79, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(viewer::VisibleSpan(ShortText(c.text), c.start, c.width), c.span)
        << c.text.size() << " " << c.start;
  }
}

TEST(ColumnStarts, TheColourInForceIsTheNearestCodeAtOrLeftOfTheStart) {
  struct Case {
    std::string row;
    int position;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"\0031abc", 4, "\0031"},
      {"\0031abc", 1, "\0031"},  // the code at the start itself counts
      {"ab\003xcd", 2, "\0030"},
      {"ab\003xcd", 3, "\003x"},
      {"ab\003xcd", 200, "\003x"},  // past the end: from the last byte
      {"\003Aab\003Bcd", 7, "\003B"},
      {"abc\003", 9, "\0030"},  // a code byte with nothing after it gives no colour
      {"", 1, "\0030"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(viewer::CarriedColourCode(ShortText(c.row), c.position).ToString(), c.code) << c.position;
  }
}

TEST(ColumnStarts, ColumnKeysKeepTheOffsetBetween1And175) {
  struct Case {
    int from;
    void (*key)();
    int to;
  };
  const std::vector<Case> cases = {
      {173, viewer::ScrollRight, 174}, {174, viewer::ScrollRight, 174},    {175, viewer::ScrollLeft, 174},
      {1, viewer::ScrollLeft, 1},      {164, viewer::ScrollTabRight, 174}, {165, viewer::ScrollTabRight, 175},
      {12, viewer::ScrollTabLeft, 2},  {11, viewer::ScrollTabLeft, 1},     {1, viewer::ScrollTabLeft, 1},
  };
  for (const Case& c : cases) {
    viewer::View.ColumnOffset = static_cast<uint8_t>(c.from);
    viewer::View.RedrawPending = false;
    c.key();
    EXPECT_EQ(viewer::View.ColumnOffset, c.to) << c.from;
    EXPECT_EQ(viewer::View.RedrawPending,
              c.to != c.from || c.key == viewer::ScrollTabRight || c.key == viewer::ScrollTabLeft)
        << c.from;
  }
  viewer::View.ColumnOffset = 1;
  viewer::ScrollTabRight();
  viewer::ScrollTabLeft();
  EXPECT_EQ(viewer::View.ColumnOffset, 1);
}

}  // namespace
