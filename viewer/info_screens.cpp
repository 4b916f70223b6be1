// The help screen (F1) and the information screen (F2): each draws over the
// text area, marks the mode cell, waits for one key and leaves the redrawing
// of the text to the command loop. Neither changes the view.
#include "viewer/info_screens.h"

#include <cinttypes>
#include <cstdio>

#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/program_state.h"
#include "platform/version.h"
#include "screen/colour_writer.h"
#include "screen/text_helpers.h"
#include "viewer/screen_frame.h"
#include "viewer/screen_layout.h"
#include "viewer/viewer_state.h"

namespace viewer {

namespace {

using shell::ShortText;

constexpr int kFirstTextRow = 2;
constexpr uint8_t kLeftBoxWidth = 49;   // columns 2 to 50
constexpr uint8_t kRightBoxWidth = 27;  // columns 52 to 78
constexpr uint8_t kInfoRowWidth = 79;   // column 80 keeps what the text area had

struct PlacedText {
  int row;
  int column;
  const char* text;
};

// The key summary in the left box. Bytes 24, 25, 27 and 26 are the arrows.
constexpr PlacedText kKeySummary[] = {
    {2, 2, "             \003USkimlore\003-: \0030Control Keys"},
    {3, 2, "             \0037~~~~~~~~~~~~~~~~~~~~~~"},
    {4, 2, "        \0031Home \0037- \0030Go to Top Of File \0037(\0031Line \0039#\00311\0037)"},
    {5, 2, "         \0031End \0037- \0030Go to End Of File \0037(\0031EOF\0037)"},
    {6, 2, "     \0031\030\0039,\0031\031\0039,\0031\033\0039,\0031\032 \0037- \0030Scroll One Column/Line"},
    {7, 2, "        \0031PgUp \0037- \0030Scroll Up One Screen"},
    {8, 2, "  \0031Space\0039/\0031PgDn \0037- \0030Scroll Down One Screen"},
    {9, 2, "         \0031Tab \0037- \0030Scroll Right 10 Columns"},
    {10, 2, "   \0031Shift\0039-\0031Tab \0037- \0030Scroll Left 10 Columns"},
    {11, 2, "       \0031ALT\0039-\0031R \0037- \0030Redraw Screen "},
    {12, 2, "           \0031G \0037- \0030Go to Line ##"},
    {13, 2, "           \0031S \0037- \0030Case Insensitive Search \003-(\0030Forward\003-)"},
    {14, 2, "      \0031Ctrl\0037-\0031S \0037- \0030Case Sensitive Search   \003-(\0030Forward\003-)"},
    {15, 2, "           \0031R \0037- \0030Case Insensitive Search \003-(\0030Reverse\003-)"},
    {16, 2, "      \0031Ctrl\0037-\0031R \0037- \0030Case Sensitive Search   \003-(\0030Reverse\003-)"},
    {17, 2, "           \0031E \0037- \0030End Current Search "},
    {18, 2, "           \0031P \0037- \0030Print Current Display "},
    {19, 2, "          \0031F1 \0037- \0030View Help Screen"},
    {20, 2, "          \0031F2 \0037- \0030Debug Information"},
    {21, 2, "          \0031F3 \0037- \0030Repeat Previous Search  \003-(\0030Either \003-)\0030"},
    {22, 2, "           \0031Q \0037- \0030Quit to Next File/DOS "},
    {23, 2, "       \0031Esc\0039/\0031X \0037- \0030Exit To DOS"},
};

// The right-hand panel: what the program is, above the divider; the file
// format it reads and where to read more, below it. Each ends by column 78;
// the name and version above them, on row 3, come from the build.
constexpr PlacedText kPanel[] = {
    {4, 53, "\0037~~~~~~~~~~~~~~"},
    {6, 53, "\0030A viewer for DOS text"},
    {7, 53, "\0030files, rebuilt for Linux"},
    {8, 53, "\0030terminals. Files of any"},
    {9, 53, "\0030size: only the page shown"},
    {10, 53, "\0030is read into memory."},
    {12, 53, "\003UThe file format"},
    {14, 53, "\0030Lines end with CR LF."},
    {15, 53, "\0030A tab shows as 8 blanks."},
    {17, 53, "\0030A colour code: the byte 3"},
    {18, 53, "\0030and one code character,"},
    {19, 53, "\0030e.g. \0031^CA\0030 for green."},
    {21, 53, "\0037More: \0031man skimlore\0037, \0031README"},
};

constexpr uint8_t kBar = 179;       // the vertical bar of the boxes
constexpr uint8_t kTeeRight = 195;  // the divider's left end, on the middle bar
constexpr uint8_t kHorizontal = 196;
constexpr uint8_t kTeeLeft = 180;  // the divider's right end, on the right bar

ShortText DarkBar() {
  ShortText bar("\003-");
  bar.Append(kBar);
  bar.Append("\0030");
  return bar;
}

ShortText FrameRow() {
  ShortText row = DarkBar();
  row.Append(screen::RepeatChar(kLeftBoxWidth, ' '));
  row.Append(DarkBar());
  row.Append(screen::RepeatChar(kRightBoxWidth, ' '));
  row.Append(DarkBar());
  return row;
}

ShortText Divider() {
  ShortText divider("\003-");
  divider.Append(kTeeRight);
  divider.Append(screen::RepeatChar(kRightBoxWidth, kHorizontal));
  divider.Append(kTeeLeft);
  return divider;
}

// The key that closes a screen is read directly (the loop's last key stays
// as it was) and dropped, the scan code of an extended key with it.
void WaitForAnyKey() {
  if (shell::ReadKey() == 0) shell::ReadKey();
}

// Sizes may pass the 32-bit range of IntToText.
ShortText WideToText(int64_t value) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%" PRId64, value);
  return ShortText(digits);
}

// count / 128 in fixed notation with two decimals, rounded half up, in
// integers so that no value is off by a binary fraction.
ShortText SegmentsFigure(int32_t lineCount) {
  int64_t hundredths =
      (static_cast<int64_t>(lineCount) * 100 + segments::kSegmentLines / 2) / segments::kSegmentLines;
  ShortText figure = WideToText(hundredths / 100);
  figure.Append('.');
  figure.Append(static_cast<uint8_t>('0' + hundredths % 100 / 10));
  figure.Append(static_cast<uint8_t>('0' + hundredths % 10));
  return figure;
}

void WritePlainLine(const ShortText& text) {
  shell::WriteText(text);
  shell::WriteLineEnd();
}

}  // namespace

void ShowHelpScreen() {
  screen::WriteColouredAt(kModeCellRow, kModeCellColumn, ShortText("\003OHelp"));
  shell::MoveCursor(kFirstTextRow, 1);
  ShortText frameRow = FrameRow();
  for (int i = 0; i < kTextRows; ++i) screen::WriteColouredLine(frameRow);
  for (const PlacedText& line : kKeySummary)
    screen::WriteColouredAt(line.row, line.column, ShortText(line.text));
  screen::WriteColouredAt(3, 52, ShortText("\003USkimlore v") + ShortText(shell::kVersion));
  for (const PlacedText& line : kPanel) screen::WriteColouredAt(line.row, line.column, ShortText(line.text));
  screen::WriteColouredAt(11, 51, Divider());
  View.RedrawPending = true;
  WaitForAnyKey();
}

void ShowInfoScreen() {
  screen::WriteColouredAt(kModeCellRow, kModeCellColumn, ShortText("\003OInfo"));
  shell::MoveCursor(kFirstTextRow, 1);
  ShortText blankRow = screen::RepeatChar(kInfoRowWidth, ' ');
  for (int i = 0; i < kTextRows; ++i) WritePlainLine(blankRow);

  shell::MoveCursor(4, 1);
  WritePlainLine(ShortText(" Skimlore: Debug Information"));
  WritePlainLine(ShortText(" ~~~~~~~~~~~~~~~~~~~~~~~~~~~"));

  // The arena as it stands: grown, for a file whose index needed more than
  // 655,360 bytes, by the steps that index took.
  int64_t freeMemory = shell::LargestFreeBlock();
  ShortText line(" Free Memory:    ");
  line.Append(WideToText(freeMemory));
  line.Append(" bytes (");
  line.Append(WideToText(freeMemory / 1024));
  line.Append("k)");
  WritePlainLine(line);

  line.Assign(" File Size:      ");
  line.Append(WideToText(View.FileSize));
  line.Append(" bytes (");
  line.Append(WideToText(View.FileSize / 1024));
  line.Append("k)");
  WritePlainLine(line);

  int64_t nodes = static_cast<int64_t>(segments::SegmentIndex.NodeCount) + 1;
  line.Assign(" Linked List:    ");
  line.Append(WideToText(nodes));
  line.Append(" nodes requiring ");
  line.Append(WideToText(nodes * segments::kNodeBytes));
  line.Append(" bytes");
  WritePlainLine(line);

  line.Assign(" File Length:    ");
  line.Append(screen::IntToText(View.LineCount));
  line.Append(" lines (");
  line.Append(SegmentsFigure(View.LineCount));
  line.Append(" segments)");
  WritePlainLine(line);

  line.Assign(" DOS Version:    ");
  line.Append(screen::IntToText(shell::DosVersion.major));
  line.Append('.');
  line.Append(screen::IntToText(shell::DosVersion.minor));
  WritePlainLine(line);

  WritePlainLine(
      ShortText(shell::IdleCallSupported ? " Int 2Fh, 1680h: Supported" : " Int 2Fh, 1680h: Not Supported"));
  View.RedrawPending = true;
  WaitForAnyKey();
}

}  // namespace viewer
