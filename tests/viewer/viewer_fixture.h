// Shared pieces of the viewer tests: a fixture directory, a run of the whole
// program on one file with a key script, the screen's text rows as lines, and
// the status line as the user must see it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "viewer/viewer_state.h"

namespace viewertest {

using harness::Char;
using harness::Extended;
using harness::ScriptKey;

struct Workspace {
  std::string path = harness::MakeTempDirectory();
  ~Workspace() { harness::RemoveTree(path); }
  std::string File(const std::string& name) const { return path + "/" + name; }
};

inline std::vector<ScriptKey> Repeat(ScriptKey key, int times) {
  return std::vector<ScriptKey>(static_cast<size_t>(times), key);
}

inline std::vector<ScriptKey> Join(std::initializer_list<std::vector<ScriptKey>> parts) {
  std::vector<ScriptKey> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// Keys that bring a file of many lines from line 1 to `line` (PgDn, then Down).
inline std::vector<ScriptKey> KeysToLine(int line) {
  int pages = (line - 1) / 22;
  return Join(
      {Repeat(Extended(harness::kPgDn), pages), Repeat(Extended(harness::kDown), line - 1 - 22 * pages)});
}

// Views `name` in the workspace with the keys; the run ends when the script
// runs out, so the screen is the viewer's as the last key left it.
inline harness::RunResult RunView(const Workspace& work, const std::string& name, std::vector<ScriptKey> keys,
                                  std::vector<std::string> refused = {}) {
  harness::RunOptions options;
  options.directory = work.path;
  options.arguments = {name};
  options.keys = std::move(keys);
  options.refusedNames = std::move(refused);
  return harness::RunProgram(options);
}

inline std::string Padded(std::string text, size_t width = 80) {
  text.resize(width, ' ');
  return text;
}

// Text rows 2 to 24 as the user sees them, trailing blanks kept.
inline std::vector<std::string> TextRows() {
  std::vector<std::string> rows;
  for (int row = 2; row <= 24; ++row) rows.push_back(harness::Row(row));
  return rows;
}

// What rows 2 to 24 show when lines first.. of "Line N" are at the top of a
// file of lineCount lines: the rows past the end blank.
inline std::vector<std::string> NumberedRows(int first, int lineCount) {
  std::vector<std::string> rows;
  for (int line = first; line < first + 23; ++line) {
    rows.push_back(Padded(line <= lineCount ? "Line " + std::to_string(line) : ""));
  }
  return rows;
}

// Row 25 as the status line draws it: characters (column 80 is never written
// and stays blank) and attributes column by column.
struct StatusLine {
  std::string text;
  std::vector<uint8_t> attributes;
};

inline StatusLine ExpectedStatus(const std::string& upperName, int32_t lineCount, int32_t topLine,
                                 int column) {
  const std::string count = std::to_string(lineCount);
  const std::string top = std::to_string(topLine);
  const std::string offset = std::to_string(column);
  const size_t nameWidth = 56 - count.size();
  StatusLine line;
  auto piece = [&line](const std::string& text, uint8_t attribute) {
    line.text += text;
    line.attributes.insert(line.attributes.end(), text.size(), attribute);
  };
  const std::string left(1, '\xDD');
  const std::string right(1, '\xDE');
  piece(left, 127);
  piece(Padded(upperName.substr(0, nameWidth), nameWidth), 112);
  piece(right, 120);
  piece(left, 127);
  piece(std::string(3 + count.size() - top.size() - offset.size(), ' ') + top + "," + offset, 112);
  piece(right, 120);
  piece(left, 127);
  piece("Disp", 112);
  piece(right, 120);
  piece(left, 127);
  piece("F1=Help", 112);
  piece(right, 120);
  return line;
}

inline StatusLine ShownStatus() {
  StatusLine line;
  for (int column = 1; column <= 79; ++column) {
    line.text += static_cast<char>(harness::Character(25, column));
    line.attributes.push_back(harness::Attribute(25, column));
  }
  return line;
}

}  // namespace viewertest
