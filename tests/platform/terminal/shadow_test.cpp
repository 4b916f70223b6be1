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
#include "platform/console.h"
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
      text += "[" + std::to_string(resizes[next].size.columns) + "x" +
              std::to_string(resizes[next].size.rows) + "] ";
    }
    if (i < keys.size()) text += KeyName(keys[i]) + " ";
  }
  return text;
}

std::string Escaped(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1b) {
      text += "\\e";
    } else if (byte < 32 || byte == 127) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      text += code;
    } else {
      text += c;
    }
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
    failure =
        when + " (window " + std::to_string(shadow.columns) + "x" + std::to_string(shadow.rows) + "):\n";
    for (const std::string& difference : differences) failure += "  " + difference + "\n";
    failure += "the terminal shows:\n" + shadowterminal::EmulatorText(shadow);
    failure += "that refresh sent: " + Escaped(shadow.lastBytes.substr(0, 4000)) + "\n";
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

struct Reproduction {
  const char* name;
  std::string file;
  std::vector<ScriptKey> keys;
  WindowSize size;
};

TEST_F(ShadowTerminalTest, TheTerminalShowsTheScreenAfterWholeScreenScrollsAndWrappedRows) {
  std::vector<ScriptKey> searchAndRepeat = {
      Char('s'), Char('w'), Char('w'), Char(13), Extended(harness::kF3), Extended(harness::kF3)};
  std::vector<Reproduction> cases = {
      {"30 lines with line feeds, go to line 1",
       harness::LinesHoldingLineFeeds(30),
       {Char('G'), Char('1'), Char(13)},
       {80, 25}},
      {"3 lines with line feeds, end the search", harness::LinesHoldingLineFeeds(3), {Char('E')}, {80, 25}},
      {"30 lines with line feeds in 24 rows",
       harness::LinesHoldingLineFeeds(30),
       {Char('G'), Char('1'), Char(13)},
       {80, 24}},
      {"degenerate codes, up and end the search",
       harness::DegenerateCodeRows(),
       {Extended(harness::kUp), Char('E')},
       {80, 25}},
      {"degenerate codes, a search and F3", harness::DegenerateCodeRows(), searchAndRepeat, {80, 25}},
      {"degenerate codes, down and up",
       harness::DegenerateCodeRows(),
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

// Random files with every code form and control byte a line can hold.
std::string RandomFile(std::mt19937& random) {
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int lines = std::vector<int>{1 + below(5), 20 + below(20), 100 + below(300)}[static_cast<size_t>(below(3))];
  std::string text;
  for (int line = 0; line < lines; ++line) {
    int pieces = below(4) == 0 ? below(60) : below(12);
    for (int piece = 0; piece < pieces; ++piece) {
      switch (below(12)) {
        case 0: {
          int code = below(256);
          text += '\x03';
          text += static_cast<char>(code == 13 ? 'A' : code);
          break;
        }
        case 1:
          text += std::vector<std::string>{"\x03\x03", "\x03\x03\x03", std::string("\x03\0", 2),
                                           std::string(1, '\x03')}[static_cast<size_t>(below(4))];
          break;
        case 2:
          text += '\t';
          break;
        case 3:
          text += std::string(1, "\x07\x08\x0a"[below(3)]);
          break;
        case 4: {
          int byte = below(256);
          text += static_cast<char>(byte == 13 ? 14 : byte);
          break;
        }
        case 5:
          text += std::string(static_cast<size_t>(below(90)), static_cast<char>('a' + below(3)));
          break;
        default:
          text += std::vector<std::string>{"ab", "wz", "bw", " ", "zz", "a b"}[static_cast<size_t>(below(6))];
      }
    }
    text += "\r\n";
  }
  return text;
}

// A random script of 50 to 100 keys over the viewer's keys, its prompts and
// screens, with the odd key it does not know and a resize now and then.
void RandomScript(std::mt19937& random, std::vector<ScriptKey>& keys, std::vector<PlannedResize>& resizes) {
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<uint8_t> moves = {harness::kUp,       harness::kDown,   harness::kPgUp,  harness::kPgDn,
                                      harness::kHome,     harness::kEnd,    harness::kLeft,  harness::kRight,
                                      harness::kF3,       harness::kF1,     harness::kF2,    harness::kAltR,
                                      harness::kShiftTab, harness::kInsert, harness::kDelete};
  const std::vector<WindowSize> sizes = {{80, 25}, {80, 24}, {100, 30}, {60, 20},
                                         {81, 26}, {80, 23}, {79, 25}};
  size_t count = static_cast<size_t>(50 + below(51));
  while (keys.size() < count) {
    if (below(20) == 0) resizes.push_back({keys.size(), sizes[static_cast<size_t>(below(7))]});
    switch (below(10)) {
      case 0: {
        keys.push_back(Char(std::vector<uint8_t>{'G', 'g'}[static_cast<size_t>(below(2))]));
        for (int digit = below(5); digit > 0; --digit)
          keys.push_back(Char(static_cast<uint8_t>('0' + below(10))));
        if (below(4) == 0) keys.push_back(Char(harness::kBackspace));
        keys.push_back(Char(harness::kEnter));
        break;
      }
      case 1: {
        keys.push_back(Char(std::vector<uint8_t>{'s', 'S', 'r', 'R', harness::kCtrlS,
                                                 harness::kCtrlR}[static_cast<size_t>(below(6))]));
        for (int letter = 1 + below(3); letter > 0; --letter)
          keys.push_back(Char(static_cast<uint8_t>("abwz "[below(5)])));
        keys.push_back(Char(harness::kEnter));
        // Space in the middle of the search stops it, and the terminal is
        // brought up to date there, with the search's row half drawn.
        if (below(4) == 0) keys.push_back(harness::DuringWork(Char(' '), 1 + below(60)));
        break;
      }
      case 2:
        keys.push_back(Char(std::vector<uint8_t>{'E', 'e', 'P', ' ', harness::kTab, 'k', '7', 200,
                                                 1}[static_cast<size_t>(below(9))]));
        break;
      default:
        keys.push_back(Extended(moves[static_cast<size_t>(below(static_cast<int>(moves.size())))]));
    }
  }
  if (below(10) == 0)
    keys.push_back(Char(std::vector<uint8_t>{'q', harness::kEsc, 'x'}[static_cast<size_t>(below(3))]));
  if (below(10) == 0) resizes.push_back({keys.size(), sizes[static_cast<size_t>(below(7))]});
}

// Windows too large for ncurses' sizes, or too small one way and huge the
// other: started in, and resized into from the common window and back.
TEST_F(ShadowTerminalTest, HugeWindowsShowTheScreenOrTheNoticeOfTheirRealSize) {
  harness::WriteFile(File("view.txt"), harness::LinesHoldingLineFeeds(30) + harness::NumberedLines(200));
  std::vector<ScriptKey> keys = {Extended(harness::kPgDn), Extended(harness::kDown), Extended(harness::kUp)};
  for (WindowSize huge : std::vector<WindowSize>{{40000, 10}, {1, 65535}, {32768, 25}, {65535, 1}}) {
    SCOPED_TRACE(std::to_string(huge.columns) + " x " + std::to_string(huge.rows));
    {
      ShadowTerminal shadow;
      ASSERT_TRUE(shadowterminal::Open(shadow, huge.columns, huge.rows));
      std::string failure = RunShadowed(shadow, directory, "view.txt", keys);
      EXPECT_TRUE(failure.empty()) << "started in it: " << failure;
    }
    ShadowTerminal shadow;
    ASSERT_TRUE(shadowterminal::Open(shadow));
    std::vector<PlannedResize> resizes = {{1, huge}, {2, {80, 25}}, {3, huge}};
    std::string failure = RunShadowed(shadow, directory, "view.txt", keys, resizes);
    EXPECT_TRUE(failure.empty()) << "resized into it: " << failure << "keys: " << ScriptText(keys, resizes);
  }
}

// In a locale that is not UTF-8, the line and block glyphs that the VT100
// alternate character set has go out through it where the terminal type
// offers it (xterm's acsc), the rest as ASCII; a type without acsc gets
// ASCII alone. The full block, which xterm's acsc lacks, is a blank in
// reverse colours, so the title bar stays solid instead of a row of #.
// Every byte stands in the file; F1 shows the boxes of help.
TEST_F(ShadowTerminalTest, WithoutUnicodeTheLinesAndShadesGoThroughTheAlternateCharacterSet) {
  std::string everyByte;
  for (int byte = 0; byte < 256; ++byte) {
    everyByte += byte == 3 || byte == 13 ? '.' : static_cast<char>(byte);
    if (byte % 64 == 63) everyByte += "\r\n";
  }
  harness::WriteFile(File("bytes.txt"), everyByte);
  const std::string terminfo = File("terminfo");
  harness::WriteFile(
      File("noacs.src"),
      "xterm-noacs|xterm without line drawing, acsc@, smacs@, rmacs@, enacs@, use=xterm-256color,\n");
  ASSERT_EQ(std::system(("tic -x -o '" + terminfo + "' '" + File("noacs.src") + "'").c_str()), 0);
  const std::vector<ScriptKey> keys = {Extended(harness::kF1), Char(harness::kEsc)};
  for (bool acsc : {true, false}) {
    SCOPED_TRACE(acsc ? "xterm's acsc" : "no acsc");
    ShadowTerminal shadow;
    ASSERT_TRUE(shadowterminal::Open(shadow, 80, 25, "C"));
    shadow.alternateCharacterSet = acsc;
    if (!acsc) {
      setenv("TERMINFO", terminfo.c_str(), 1);
      setenv("TERM", "xterm-noacs", 1);
    }
    std::string failure = RunShadowed(shadow, directory, "bytes.txt", keys);
    unsetenv("TERMINFO");
    EXPECT_TRUE(failure.empty()) << failure;
  }
}

long Setting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

TEST_F(ShadowTerminalTest, RandomFilesUnderRandomKeyScriptsNeverLeaveTheTerminalDifferent) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers look for memory faults, which a quarter of the scripts
  // reach as well; the differences are the plain build's to find.
  long scripts = Setting("SKIMLORE_SHADOW_SCRIPTS", 50);
#else
  long scripts = Setting("SKIMLORE_SHADOW_SCRIPTS", 200);
#endif
  long firstSeed = Setting("SKIMLORE_SHADOW_SEED", 1);
  ShadowTerminal shadow;
  ASSERT_TRUE(shadowterminal::Open(shadow));
  for (long seed = firstSeed; seed < firstSeed + scripts; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    harness::WriteFile(File("random.txt"), RandomFile(random));
    std::vector<ScriptKey> keys;
    std::vector<PlannedResize> resizes;
    RandomScript(random, keys, resizes);
    // Each script starts in the common window, whatever the last one left.
    if (shadow.columns != 80 || shadow.rows != 25) shadowterminal::Resize(shadow, 80, 25);
    std::string failure = RunShadowed(shadow, directory, "random.txt", keys, resizes);
    ASSERT_TRUE(failure.empty()) << "seed " << seed << " (SKIMLORE_SHADOW_SEED=" << seed
                                 << " SKIMLORE_SHADOW_SCRIPTS=1 replays it): " << failure
                                 << "keys: " << ScriptText(keys, resizes);
  }
}

}  // namespace
