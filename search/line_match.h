// The line test shared by the search walk and the highlighting: a search text
// prepared once per search, a row's visible bytes (colour codes stripped,
// case folded on request) built on the stack, and a fast substring test that
// looks at a row once (16 bytes at a time) and copies it only when it holds
// colour codes and may match; and the text's rarest bytes, for the walk's
// page loads to watch.
#pragma once

#include <array>
#include <cstdint>

#include "platform/byte_kernels.h"
#include "platform/short_text.h"
#include "search/search_seams.h"

namespace search {

struct SearchPattern {
  uint8_t length = 0;
  bool foldCase = false;  // a to z compared as A to Z; every other byte exactly
  std::array<uint8_t, shell::ShortText::kCapacity> bytes{};
  // The first and last bytes as the row filter compares them.
  kernels::EndBytes ends;
};

// The text as the walk compares it: folded when case is to be ignored.
SearchPattern PreparePattern(const shell::ShortText& text, bool exactCase);

// Writes the row's visible bytes (the bytes that StripCodes keeps), folded
// when foldCase is set, into `out` (room for 255) and gives their count.
int VisibleBytes(const shell::ShortText& row, bool foldCase, uint8_t* out);

// 0-based position of the first occurrence of the pattern in the bytes, or
// -1. An empty pattern occurs nowhere.
int FindPattern(const uint8_t* bytes, int count, const SearchPattern& pattern);

// The two bytes of the text that rows hold least often (by English text),
// for the page loads of a walk to watch: a row that lacks either cannot
// match. Not active when the text has no byte a load can watch.
kernels::WatchedBytes WatchedBytesOf(const SearchPattern& pattern);

// Whether the pattern occurs in the row's visible text.
bool LineMatches(const shell::ShortText& row, const SearchPattern& pattern);

}  // namespace search
