// The page loader: up to 150 lines from the start of any segment into the
// PageBuffer, tabs expanded and rows past the end blanked; for a search, the
// rows that may hold the bytes it watches.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "index/line_end_scan.h"
#include "platform/dos.h"
#include "platform/short_text.h"

namespace segments {

constexpr int kPageRows = 150;
constexpr int kBlankRowWidth = 80;
constexpr int kTabWidth = 8;

// Rows 1..150; index 0 is unused so that row numbers stay as the program counts them.
extern std::array<shell::ShortText, kPageRows + 1> PageBuffer;
extern shell::DosFile ViewedFile;
// While active, each load notes in WatchedRows which of its rows may hold
// both watched bytes (false: one of them stands nowhere in the row, tabs
// expanded);
// rows it cannot tell of are true. Set by the search walk for its loads.
extern kernels::WatchedBytes PageWatch;
extern std::array<bool, kPageRows + 1> WatchedRows;
// The descriptor under which ViewedFile is open during a page load. Nothing
// reads it: the file service positions the open file itself. It stays as the
// record of the handle a page load works on, which the DOS program keeps.
extern int FileHandle;

// Positions ViewedFile, open under FileHandle, at a byte offset; reports nothing.
void SeekHandle(int64_t offset);
// Reads lines from the current position of ViewedFile into rows 1, 2, ...;
// gives the number of rows filled (0..150). The file stays open.
int32_t LoadPage();
// Tabs become 8 blanks in rows 1..count (cut at 255); the other rows 80 blanks.
void PreparePage(int32_t count);
// Tabs become 8 blanks in one loaded row, cut at 255: the preparation of
// each row of a page, and of each line rendered to standard output.
void PrepareRow(shell::ShortText& row);
// The index and the page loader as a fresh program has them: no index, no
// handle in use.
void ResetSegments();
// The whole load of segment W's page: open at its offset, load, close, prepare.
int32_t ReadSegmentPage(int32_t segment);
// The same load from ViewedFile as it stands open (kept open by a search):
// positioned, loaded and prepared; the file stays open.
int32_t ReadOpenSegmentPage(int32_t segment);
// The bytes the first read of segment W's page load asks for (0: no node
// to size it from): the segment's own and about a quarter of the next's.
int64_t PageBytesOf(int32_t segment);
// Opens ViewedFile by CurrentFileName for a page load of `segment` and
// positions it at the offset of the segment's node.
void OpenAtSegment(int32_t segment);

}  // namespace segments
