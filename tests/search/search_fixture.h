// A viewed file for the search tests: written to a fresh directory, indexed
// as the viewer indexes it, with the page of any line loaded on request.
#pragma once

#include <cstdint>
#include <string>

#include "harness.h"
#include "index/page_loader.h"
#include "index/segment_index.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/program_state.h"
#include "screen/colour_writer.h"
#include "search/search_engine.h"
#include "search/search_state.h"

namespace searchtest {

struct Position {
  int32_t segment = 0;
  int32_t lineInSegment = 1;
  int32_t topLine = 1;
};

struct IndexedFile {
  std::string directory = harness::MakeTempDirectory();
  std::string path = directory + "/viewed.txt";
  int32_t lineCount = 0;

  explicit IndexedFile(const std::string& bytes) {
    shell::UseKeyScript();
    shell::ResetScreen();
    shell::KeyScript.clear();
    screen::InitColourTable();
    shell::ArenaSize = shell::kDefaultArenaSize;
    shell::ArenaAllocated = 0;
    harness::WriteFile(path, bytes);
    shell::CurrentFileName = path;
    Index();
    shell::ResetScreen();  // row 25 without the build's progress
    search::LastHitLine = 0;
  }
  ~IndexedFile() {
    segments::FreeSegmentIndex();
    shell::KeyScript.clear();
    harness::RemoveTree(directory);
  }

  void Index() {
    segments::FreeSegmentIndex();
    shell::ArenaAllocated = 0;
    lineCount = segments::IndexFile(path);
  }

  // The view with `line` at the top, its segment's page loaded.
  Position At(int32_t line) {
    Position at;
    at.segment = line >= 1 ? (line - 1) / segments::kSegmentLines : 0;
    at.lineInSegment = line >= 1 ? line - segments::kSegmentLines * at.segment : 1;
    at.topLine = line;
    segments::ReadSegmentPage(at.segment);
    return at;
  }

  uint8_t Search(Position& at, const std::string& text, uint8_t caseFlag, int8_t direction) {
    return search::SearchFile(at.segment, at.lineInSegment, at.topLine, lineCount, shell::ShortText(text),
                              caseFlag, direction);
  }
};

inline std::string Row(int32_t pageRow) {
  return segments::PageBuffer[static_cast<size_t>(pageRow)].ToString();
}

}  // namespace searchtest
