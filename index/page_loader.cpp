// The page loader: the PageBuffer and the viewed file's variables, the open
// at a segment's offset, the read of up to 150 lines and the page's
// preparation (tabs expanded, rows past the end blanked).
#include "index/page_loader.h"

#include <cstdint>
#include <cstring>

#include "index/line_end_scan.h"
#include "index/read_buffer.h"
#include "index/segment_index.h"
#include "shell/startup.h"

namespace segments {

namespace {

constexpr int32_t kFirstPageBlock = 4096;
constexpr int32_t kLaterPageBlock = 16384;

}  // namespace

std::array<shell::ShortText, kPageRows + 1> PageBuffer;
shell::DosFile ViewedFile;
int FileHandle = -1;

// The file service positions its open file directly, so no probe of the
// handle number the open will receive is needed before the seek.
void SeekHandle(int64_t offset) { shell::SeekFile(ViewedFile, offset); }

void OpenAtSegment(int32_t segment) {
  shell::OpenForReading(ViewedFile, shell::CurrentFileName);
  FileHandle = ViewedFile.descriptor;
  SeekHandle(FindSegmentNode(segment).Offset);
}

int32_t LoadPage() {
  HeldReadBuffer buffer;
  // A page is usually a few kilobytes: reading a whole buffer would copy far
  // more than it needs, so it starts small and reads larger blocks while its
  // rows are not yet in.
  int32_t blockSize = buffer.blockSize < kFirstPageBlock ? buffer.blockSize : kFirstPageBlock;
  // In a file of the size the index was built from, bytes past the last CR
  // form no line: the load stops there rather than read a tail without line
  // ends (a huge file without a CR would otherwise be read whole each time).
  const int64_t stopAt =
      SegmentIndex.ScannedSize >= 0 && shell::FileSizeOf(ViewedFile) == SegmentIndex.ScannedSize
          ? SegmentIndex.LinesEnd
          : INT64_MAX;
  int32_t filled = 0;
  shell::ShortText line;  // the line under construction
  bool dropDue = false;   // the byte after a CR is the LF of its pair
  while (filled < kPageRows && !shell::AtEndOfFile(ViewedFile) && ViewedFile.position < stopAt) {
    const int64_t left = stopAt - ViewedFile.position;
    const int32_t ask = left < blockSize ? static_cast<int32_t>(left) : blockSize;
    int32_t delivered = shell::BlockRead(ViewedFile, buffer.bytes, ask);
    if (delivered <= 0) break;
    blockSize = buffer.blockSize < kLaterPageBlock ? buffer.blockSize : kLaterPageBlock;
    const uint8_t* bytes = buffer.bytes;
    int32_t position = 0;
    while (position < delivered) {
      if (dropDue) {
        dropDue = false;
        if (bytes[position] != kLineEnd) {
          ++position;
          continue;
        }
      }
      const void* end = std::memchr(bytes + position, kLineEnd, static_cast<size_t>(delivered - position));
      if (end == nullptr) {
        // A line longer than a row keeps its first 255 bytes.
        line.Append(bytes + position, delivered - position);
        break;
      }
      int32_t lineEnd = static_cast<int32_t>(static_cast<const uint8_t*>(end) - bytes);
      // Built in its row, not copied there: the row is written only once the
      // line is complete, so rows past the count stay as they were.
      shell::ShortText& row = PageBuffer[static_cast<size_t>(++filled)];
      row.length = 0;
      row.Append(line);
      row.Append(bytes + position, lineEnd - position);
      line.length = 0;
      if (filled == kPageRows) break;
      dropDue = true;
      position = lineEnd + 1;
    }
  }
  return filled;
}

void PreparePage(int32_t count) {
  for (int row = 1; row <= kPageRows; ++row) {
    shell::ShortText& text = PageBuffer[static_cast<size_t>(row)];
    if (row > count) {
      text.length = kBlankRowWidth;
      std::memset(text.bytes.data(), ' ', kBlankRowWidth);
      continue;
    }
    if (std::memchr(text.bytes.data(), kTab, text.length) == nullptr) continue;
    shell::ShortText expanded;
    for (int at = 1; at <= text.length && expanded.length < shell::ShortText::kCapacity; ++at) {
      uint8_t byte = text.At(at);
      if (byte == kTab) {
        expanded.Append(reinterpret_cast<const uint8_t*>("        "), kTabWidth);
      } else {
        expanded.Append(byte);
      }
    }
    text = expanded;
  }
}

int32_t ReadSegmentPage(int32_t segment) {
  OpenAtSegment(segment);
  int32_t count = LoadPage();
  shell::CloseFile(ViewedFile);
  PreparePage(count);
  return count;
}

}  // namespace segments
