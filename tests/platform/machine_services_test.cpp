// Cursor shapes, the text-area scroll and FatalExit's two flags.
#include "platform/machine_services.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "screen/colour_writer.h"
#include "seam_guard.h"

namespace {

class MachineServices : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::UseKeyScript();
    shell::ResetScreen();
    screen::InitColourTable();
  }
};

TEST_F(MachineServices, CursorShapeIsClampedAsTheBiosIsCalled) {
  struct Case {
    uint8_t start, end;
    bool visible;
    uint8_t ch, cl;
  };
  const Case cases[] = {
      {6, 7, true, 0x06, 0x07},    {6, 7, false, 0x26, 0x07}, {20, 30, true, 0x00, 0x0E},
      {0x26, 7, true, 0x00, 0x07},  // a shape saved while hidden comes back visible at line 0
      {14, 14, false, 0x2E, 0x0E},
  };
  for (const Case& c : cases) {
    shell::SetCursorShape(c.start, c.end, c.visible);
    EXPECT_EQ(shell::Screen.shapeStart, c.ch);
    EXPECT_EQ(shell::Screen.shapeEnd, c.cl);
  }
  shell::SetCursorType(0x26, 5);
  EXPECT_EQ(shell::GetCursorShape().start, 0x26);  // read back with the hide bit kept
}

TEST_F(MachineServices, ScrollTextAreaLeavesTitleAndStatusRows) {
  for (int row = 1; row <= 25; ++row) {
    shell::MoveCursor(row, 1);
    shell::SetTextAttribute(static_cast<uint8_t>(row));
    shell::WriteChar(static_cast<uint8_t>('A' + row));
  }
  shell::MoveCursor(5, 5);
  shell::ScrollTextArea(0);
  EXPECT_EQ(harness::Character(1, 1), 'A' + 1);
  EXPECT_EQ(harness::Character(2, 1), 'A' + 3);
  EXPECT_EQ(harness::Character(24, 1), ' ');
  EXPECT_EQ(harness::Attribute(24, 80), 0);
  EXPECT_EQ(harness::Character(25, 1), 'A' + 25);
  EXPECT_EQ(shell::CursorRow(), 5);
  shell::ScrollTextArea(1);
  EXPECT_EQ(harness::Character(2, 1), ' ');
  EXPECT_EQ(harness::Attribute(2, 1), 0);
  EXPECT_EQ(harness::Character(3, 1), 'A' + 3);
  EXPECT_EQ(harness::Character(25, 1), 'A' + 25);
}

int FatalExitCode(bool clear, bool freeIndex) {
  try {
    shell::FatalExit(shell::ShortText("\0036*** \003UERROR\0030: bad"), clear, freeIndex);
  } catch (const shell::ProgramEnded& end) {
    return end.exitCode;
  }
  return -1;
}

TEST_F(MachineServices, FatalExitWritesWhereTheCursorStandsOrOnAClearedScreen) {
  std::string rows;
  shell::DosTestSeams.finalRowsCapture = &rows;
  shell::SavedCursorShape = {6, 7};
  shell::WriteText(std::string_view("before\r\n"));
  shell::SetCursorType(0x26, 7);
  EXPECT_EQ(FatalExitCode(false, false), 0);
  EXPECT_EQ(rows, "before\n*** ERROR: bad\n");
  EXPECT_EQ(harness::Attribute(2, 1), 12);  // light red
  EXPECT_EQ(harness::Attribute(2, 5), 15);  // white
  EXPECT_EQ(harness::Attribute(2, 10), 7);  // light grey
  EXPECT_EQ(shell::Screen.shapeStart, 6);   // visible again in the saved shape

  segments::CreateSegmentIndexHead();
  EXPECT_EQ(FatalExitCode(true, true), 0);
  EXPECT_EQ(rows, "*** ERROR: bad\n");
  EXPECT_EQ(segments::SegmentIndex.Head, -1);

  // Asked to keep the index, FatalExit leaves it as it was.
  segments::CreateSegmentIndexHead();
  EXPECT_EQ(FatalExitCode(true, false), 0);
  EXPECT_EQ(segments::SegmentIndex.Head, 0);
  segments::FreeSegmentIndex();
  // Before the colour writer has handed its line write over, the message
  // shows as glyphs, its codes among them.
  {
    harness::SeamGuard noWriter(shell::FatalExitHandOff.writeColouredLine, nullptr);
    EXPECT_EQ(FatalExitCode(true, false), 0);
    EXPECT_EQ(harness::Character(1, 1), 3);
    EXPECT_EQ(harness::Character(1, 2), '6');
    EXPECT_EQ(harness::Character(1, 3), '*');
  }
  shell::DosTestSeams.finalRowsCapture = nullptr;
}

}  // namespace
