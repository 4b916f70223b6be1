// Shared pieces of the index and page tests: fixture files in a private
// temporary directory, the program's state reset for an in-process run, the
// viewer's way of building an index, and a byte-by-byte model of the line
// rule that the pages are checked against.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "index/page_loader.h"
#include "index/segment_index.h"
#include "platform/byte_kernels.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_script.h"
#include "platform/program_state.h"
#include "scan_kinds.h"
#include "screen/colour_writer.h"

namespace index_test {

// Lines of a whole file by the line rule: a CR ends a line, the byte after a
// CR is dropped unless it is a CR, bytes after the last CR are no line.
inline std::vector<std::string> ModelLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool drop = false;
  for (char c : bytes) {
    if (drop) {
      drop = false;
      if (c != '\r') continue;
    }
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
      drop = true;
    } else {
      line += c;
    }
  }
  return lines;
}

// A row as the prepared page shows a line: its first 255 bytes, each TAB as
// 8 blanks, cut at 255.
inline std::string ModelRow(const std::string& line) {
  std::string kept = line.substr(0, 255);
  std::string row;
  for (char c : kept) row += c == '\t' ? std::string(8, ' ') : std::string(1, c);
  return row.substr(0, 255);
}

inline std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The arena size at which the read buffer is `size` bytes once the head
// node is charged (from 256 up to 64503).
inline uint32_t ArenaForBuffer(uint32_t size) { return size + 1024 + segments::kNodeBytes; }

// Sizes the heap so that the next build or page load, with what is charged
// now, gets a read buffer of `size` bytes (the default heap for 65528).
inline void SetReadBufferSize(uint32_t size) {
  shell::ArenaSize =
      size >= segments::kMaxReadBuffer ? shell::kDefaultArenaSize : shell::ArenaAllocated + size + 1024;
}

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/skimlore-index-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    shell::UseKeyScript();
    shell::ResetScreen();
    screen::InitColourTable();
    segments::FreeSegmentIndex();
    shell::ResetArena();
    shell::DosTestSeams = {};
    segments::IndexTestSeams = {};
    shell::DosTestSeams.finalRowsCapture = &finalRows_;
    shell::DosTestSeams.errorCapture = &errors_;
  }

  void TearDown() override {
    if (segments::ViewedFile.descriptor >= 0) shell::CloseFile(segments::ViewedFile);
    segments::FreeSegmentIndex();
    shell::ResetArena();
    shell::DosTestSeams = {};
    segments::IndexTestSeams = {};
    std::filesystem::remove_all(directory_);
  }

  std::string WriteFixture(const std::string& bytes, const std::string& name = "fixture.txt") {
    std::string path = directory_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // What the viewer does on entry: a head, the file opened, the build, the close.
  int32_t BuildIndexOf(const std::string& path) {
    shell::CurrentFileName = path;
    return segments::IndexFile(path);
  }

  // Runs `action` and gives the exit code it ended the program with, or -1
  // when it returned.
  template <typename Action>
  int ExitCodeOf(Action action) {
    try {
      action();
    } catch (const shell::ProgramEnded& ended) {
      if (segments::ViewedFile.descriptor >= 0) shell::CloseFile(segments::ViewedFile);
      return ended.exitCode;
    }
    return -1;
  }

  static std::string Row(int row) { return segments::PageBuffer[static_cast<size_t>(row)].ToString(); }

  // Every prepared row of the page of `segment` against the model's lines.
  static void ExpectPageMatchesModel(const std::vector<std::string>& lines, int32_t segment, int32_t count) {
    int64_t first = int64_t{128} * segment;
    int64_t expectedCount =
        std::min<int64_t>(150, std::max<int64_t>(0, static_cast<int64_t>(lines.size()) - first));
    EXPECT_EQ(count, expectedCount) << "segment " << segment;
    for (int row = 1; row <= 150; ++row) {
      int64_t line = first + row - 1;
      std::string expected = line < static_cast<int64_t>(lines.size()) && row <= expectedCount
                                 ? ModelRow(lines[static_cast<size_t>(line)])
                                 : std::string(80, ' ');
      ASSERT_EQ(Row(row), expected) << "segment " << segment << " row " << row;
    }
  }

  std::string directory_;
  std::string finalRows_;
  std::string errors_;
};

using harness::SupportedScans;

}  // namespace index_test
