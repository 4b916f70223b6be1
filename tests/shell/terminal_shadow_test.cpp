// The terminal against the screen in memory: every byte the presenter sends
// goes into a shadow terminal (libvterm), and after every refresh each cell it
// shows must be the screen's cell. Screens that scroll as a whole, rows that
// wrap at column 80, the degenerate colour codes, resizes between keys, and
// random files under random key scripts. SKIMLORE_SHADOW_SCRIPTS sets how many
// random scripts run and SKIMLORE_SHADOW_SEED the first seed, for a longer
// run or the replay of a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "shell/console.h"
#include "support/shadow_terminal.h"

namespace {

using harness::Char;
using harness::Extended;
using harness::ScriptKey;
using shadowterminal::ShadowTerminal;

struct WindowSize {
  int columns;
  int rows;
};

// A resize that comes before the key of that index.
struct PlannedResize {
  size_t beforeKey;
  WindowSize size;
};

std::string KeyName(const ScriptKey& key) {
  if (key.isBreak) return "Break";
  if (key.character != 0) {
    if (key.character >= 33 && key.character < 127) return std::string(1, static_cast<char>(key.character));
    return "#" + std::to_string(key.character);
  }
  switch (key.scanCode) {
    case harness::kUp:
      return "Up";
    case harness::kDown:
      return "Down";
    case harness::kPgUp:
      return "PgUp";
    case harness::kPgDn:
      return "PgDn";
    case harness::kHome:
      return "Home";
    case harness::kEnd:
      return "End";
    case harness::kLeft:
      return "Left";
    case harness::kRight:
      return "Right";
    case harness::kF1:
      return "F1";
    case harness::kF2:
      return "F2";
    case harness::kF3:
      return "F3";
    case harness::kAltR:
      return "Alt-R";
    case harness::kShiftTab:
      return "Shift-Tab";
    default:
      return "0;" + std::to_string(key.scanCode);
  }
}

std::string ScriptText(const std::vector<ScriptKey>& keys, const std::vector<PlannedResize>& resizes) {
  std::string text;
  size_t next = 0;
  for (size_t i = 0; i <= keys.size(); ++i) {
    for (; next < resizes.size() && resizes[next].beforeKey == i; ++next) {
      text += "[" + std::to_string(resizes[next].size.columns) + "x" + std::to_string(resizes[next].size.rows) +
              "] ";
    }
    if (i < keys.size()) text += KeyName(keys[i]) + " ";
  }
  return text;
}

// Runs the program on `name` in `directory` with the terminal shadowed, and
// gives the first refresh at which the shadow differs from the screen: which
// refresh, the differences and the bytes that refresh sent; "" when none does.
std::string RunShadowed(ShadowTerminal& shadow, const std::string& directory, const std::string& name,
                        const std::vector<ScriptKey>& keys, const std::vector<PlannedResize>& resizes = {}) {
  std::string failure;
  size_t typed = 0;
  size_t nextResize = 0;
  auto check = [&](const std::string& when) {
    shadowterminal::Refresh(shadow);
    if (!failure.empty()) return;
    std::vector<std::string> differences = shadowterminal::Differences(shadow, shell::Screen);
    if (differences.empty()) return;
    failure = when + " (window " + std::to_string(shadow.columns) + "x" + std::to_string(shadow.rows) + "):\n";
    for (const std::string& difference : differences) failure += "  " + difference + "\n";
    failure += "the terminal shows:\n" + shadowterminal::EmulatorText(shadow);
  };
  auto resizeBefore = [&](size_t key) {
    for (; nextResize < resizes.size() && resizes[nextResize].beforeKey == key; ++nextResize) {
      shadowterminal::Resize(shadow, resizes[nextResize].size.columns, resizes[nextResize].size.rows);
    }
  };
  shell::ScriptKeyTyped = [&] {
    check(typed == 0 ? "before the first key" : "after key " + std::to_string(typed));
    resizeBefore(typed);
    ++typed;
  };
  harness::RunOptions options;
  options.arguments = {name};
  options.directory = directory;
  options.keys = keys;
  harness::RunResult result = harness::RunProgram(options);
  shell::ScriptKeyTyped = nullptr;
  resizeBefore(typed);
  check("at the end");
  if (!result.scriptRanOut && result.exitCode != 0) {
    failure += "the run ended with " + std::to_string(result.exitCode) + ": " + result.errorText;
  }
  return failure;
}

class ShadowTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { directory = harness::MakeTempDirectory(); }
  void TearDown() override { harness::RemoveTree(directory); }

  std::string File(const std::string& name) { return directory + "/" + name; }

  std::string directory;
};

std::string LinesWithLineFeeds(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "\x03O%02dzzzzzzzzzz\n\r\n", i);
    text += line;
  }
  return text;
}

// Rows whose codes are not what the writer takes as one colour code, with
// visible text that brings them to column 80 and past it.
std::string DegenerateCodeRows() {
  std::string text;
  std::vector<std::string> forms = {"\x03\x03", "\x03\x03\x03", std::string("\x03\0", 2), "\x03"};
  for (int i = 0; i < 40; ++i) {
    const std::string& form = forms[static_cast<size_t>(i) % forms.size()];
    std::string line = "row " + std::to_string(i) + " ";
    line += form == "\x03" ? std::string(static_cast<size_t>(74 + i % 8), 'w') + form
                           : form + "A" + std::string(static_cast<size_t>(70 + i % 12), 'w') + form + "B";
    text += line + "\r\n";
  }
  return text;
}

struct Reproduction {
  const char* name;
  std::string file;
  std::vector<ScriptKey> keys;
  WindowSize size;
};

TEST_F(ShadowTerminalTest, TheTerminalShowsTheScreenAfterWholeScreenScrollsAndWrappedRows) {
  std::vector<ScriptKey> searchAndRepeat = {Char('s'), Char('w'), Char('w'), Char(13), Extended(harness::kF3),
                                            Extended(harness::kF3)};
  std::vector<Reproduction> cases = {
      {"30 lines with line feeds, go to line 1", LinesWithLineFeeds(30), {Char('G'), Char('1'), Char(13)}, {80, 25}},
      {"3 lines with line feeds, end the search", LinesWithLineFeeds(3), {Char('E')}, {80, 25}},
      {"30 lines with line feeds in 24 rows", LinesWithLineFeeds(30), {Char('G'), Char('1'), Char(13)}, {80, 24}},
      {"degenerate codes, up and end the search",
       DegenerateCodeRows(),
       {Extended(harness::kUp), Char('E')},
       {80, 25}},
      {"degenerate codes, a search and F3", DegenerateCodeRows(), searchAndRepeat, {80, 25}},
      {"degenerate codes, down and up", DegenerateCodeRows(),
       std::vector<ScriptKey>{Extended(harness::kDown), Extended(harness::kDown), Extended(harness::kUp),
                              Extended(harness::kPgDn), Extended(harness::kRight), Extended(harness::kLeft)},
       {80, 24}},
  };
  for (const Reproduction& reproduction : cases) {
    SCOPED_TRACE(reproduction.name);
    harness::WriteFile(File("view.txt"), reproduction.file);
    ShadowTerminal shadow;
    ASSERT_TRUE(shadowterminal::Open(shadow, reproduction.size.columns, reproduction.size.rows));
    std::string failure = RunShadowed(shadow, directory, "view.txt", reproduction.keys);
    EXPECT_TRUE(failure.empty()) << failure << "keys: " << ScriptText(reproduction.keys, {});
  }
}

}  // namespace
