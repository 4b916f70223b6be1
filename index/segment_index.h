// The segment index of the viewed file: one node per 128 lines with the byte
// offset at which each 128-line segment begins, built in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "index/index_seams.h"
#include "index/read_buffer.h"
#include "platform/dos.h"

// The index's namespace is `segments` after what it cuts a file into; `index`
// would clash with the C library's index().
namespace segments {

constexpr int32_t kSegmentLines = 128;
constexpr uint32_t kNodeBytes = 12;  // what the heap is charged per node

// A node of the chain. The links are node numbers in the index's node pool.
// Offsets are 64-bit so that files over 2 GiB page correctly. Node k is
// segment k, so a lookup goes straight to it and follows no link; the links
// stay because the DOS program's index records its chain both ways, and the
// tests hold the build to that chain.
struct SegmentNode {
  int64_t Offset = 0;
  int32_t Next = 0;
  int32_t Prev = 0;
};

// The nodes in one block of system memory that grows with the arena: node k
// stays at place k, and a growth copies no node (the block's pages move with
// it), so a large index never needs its memory twice. The operations carry
// the names of the standard containers it stands in for.
struct SegmentNodePool {
  SegmentNode* nodes = nullptr;
  size_t count = 0;
  size_t capacity = 0;

  SegmentNodePool() = default;
  SegmentNodePool(SegmentNodePool&& other) noexcept;
  SegmentNodePool& operator=(SegmentNodePool&& other) noexcept;
  SegmentNodePool(const SegmentNodePool&) = delete;
  SegmentNodePool& operator=(const SegmentNodePool&) = delete;
  ~SegmentNodePool() { Release(); }

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  SegmentNode& operator[](size_t k) { return nodes[k]; }
  const SegmentNode& operator[](size_t k) const { return nodes[k]; }
  SegmentNode& back() { return nodes[count - 1]; }
  const SegmentNode& back() const { return nodes[count - 1]; }
  const SegmentNode* begin() const { return nodes; }
  const SegmentNode* end() const { return nodes + count; }
  // Room for `wanted` nodes in all; false, the pool as it was, when the
  // system refuses the memory.
  bool reserve(size_t wanted);
  // Gives back the room past `wanted` nodes (never below the nodes held).
  void shrink(size_t wanted);
  void clear() { count = 0; }  // the memory stays for the next file
  // Appends, in the room reserved or, where there is none left, in twice
  // the room; false when the system refuses it.
  bool push_back(const SegmentNode& node);
  void Release();  // gives the memory back: no nodes, no room
};

struct SegmentIndexRecord {
  int32_t Head = -1;  // -1: no head (an empty index)
  int32_t NodeCount = 0;
  SegmentNodePool Nodes;  // node k belongs to segment k
  // What the build saw: the bytes it scanned (-1 before a build) and the
  // offset just past the last CR among them (0 when there was none). While
  // the file keeps that size, no line begins past LinesEnd.
  int64_t ScannedSize = -1;
  int64_t LinesEnd = 0;
  // The file the build read, as its open found it (device, inode and times),
  // when the build read all of it and no more: ScannedModified is -1 when
  // the file changed size while the build ran.
  uint64_t ScannedDevice = 0, ScannedInode = 0;
  int64_t ScannedModified = -1, ScannedChanged = -1;
};

// Whether the open file is the one the index was built from, unchanged.
bool IndexedFromFile(const shell::DosFile& file);
extern SegmentIndexRecord SegmentIndex;

// The viewer's part: a head for segment 0, linked to itself, NodeCount 0.
// Charged to the heap without the build's memory check; a heap without room
// for it ends the program with the runtime error report.
void CreateSegmentIndexHead();

// Scans ViewedFile from its current position (offset 0) to its end: counts
// its CRs into lineCount and appends a node after every 128th, showing the
// progress on row 25. The file stays open, at its end. A large file is
// counted on every core first (the same nodes as the single pass), as
// IndexTestSeams (index_seams.h) says.
void BuildSegmentIndex(int32_t& lineCount);
// The single pass alone: the reference the counting on every core is held to.
void BuildSegmentIndexSequentially(int32_t& lineCount);

// Indexes what the file named CurrentFileName gained since the build: when it
// is now longer than the bytes the index covers, scans on from the last node
// by the build's rules (the same end when the heap has no room for a node),
// without the progress row; lineCount is raised to the lines the build would
// count. Gives whether the index gained a node. The file is opened and closed.
bool ExtendSegmentIndex(int32_t& lineCount);

// The node of segment 0..NodeCount. Walking Next from the head stops at the
// last node, so a number past it gives the last node and one below 0 the head.
const SegmentNode& FindSegmentNode(int32_t segment);

// Releases every node, the head last; leaves no head and NodeCount 0. Safe on
// an index that is already empty.
void FreeSegmentIndex();
// The whole indexing of a file as the viewer does it on entry: a new head,
// the file opened by name, the build, the close. Gives the line count.
int32_t IndexFile(const std::string& fileName);

}  // namespace segments
