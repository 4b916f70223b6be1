// The whole-program test harness: runs skimlore in-process with a command
// line, a current directory and a script of keys, then lets the test read the
// screen, the final rows, standard error, the printer and the exit code.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_codes.h"
#include "platform/key_script.h"

namespace harness {

using shell::ScriptKey;

// Keys as the DOS keyboard gives them.
inline ScriptKey Char(uint8_t c) { return ScriptKey{c, 0, 0, false}; }
inline ScriptKey Extended(uint8_t scanCode) { return ScriptKey{0, scanCode, 0, false}; }
inline ScriptKey Break() { return ScriptKey{0, 0, 0, true}; }
// A key that counts as typed at the Nth key-waiting test (in the middle of work).
inline ScriptKey DuringWork(ScriptKey key, int nthTest) {
  key.duringWork = nthTest;
  return key;
}
std::vector<ScriptKey> Chars(const std::string& text);

// Short names for the keys the tests press most.
constexpr uint8_t kUp = shell::kScanUp, kDown = shell::kScanDown, kLeft = shell::kScanLeft,
                  kRight = shell::kScanRight, kPgUp = shell::kScanPageUp, kPgDn = shell::kScanPageDown,
                  kHome = shell::kScanHome, kEnd = shell::kScanEnd, kInsert = shell::kScanInsert,
                  kDelete = shell::kScanDelete, kF1 = shell::kScanF1, kF2 = shell::kScanF2,
                  kF3 = shell::kScanF3, kShiftTab = shell::kScanShiftTab, kAltR = shell::kScanAltR,
                  kAltD = shell::kScanAltD;
// F4 is in no key table: pressed in the viewer it only brings the status
// line back, so a test presses it to look at the screen mid-run.
constexpr uint8_t kF4 = 62;
constexpr uint8_t kEnter = shell::kKeyEnter, kEsc = shell::kKeyEsc, kBackspace = shell::kKeyBackspace,
                  kTab = shell::kKeyTab, kCtrlS = shell::kKeyCtrlS, kCtrlR = shell::kKeyCtrlR,
                  kCtrlX = shell::kKeyCtrlX;

struct RunOptions {
  std::vector<std::string> arguments;
  std::string directory;  // the current directory of the run; "" keeps the process's
  std::vector<ScriptKey> keys;
  uint32_t arenaSize = shell::kDefaultArenaSize;
  // How far and by what steps the arena may grow; a test of the memory
  // message holds the largest to arenaSize.
  uint32_t largestArenaSize = shell::kDefaultLargestArenaSize;
  uint32_t arenaGrowthStep = shell::kDefaultArenaGrowthStep;
  shell::DosVersionNumber version{5, 0};
  std::vector<std::string> refusedNames;
  // Reads of this file fail from this offset on ("" none).
  std::string failingReadName;
  int64_t failingReadsFrom = 0;
  // Thread starts allowed (-1 any; also the most workers a job of the pool
  // may have, as the threads it kept are from before the run) and the most
  // bytes the line-end count's buffers may take (-1 any).
  int threadStartsAllowed = -1;
  int64_t countBufferLimit = -1;
  // Reads of this file block while *readsHeld is set ("" none).
  std::string blockingReadName;
  const std::atomic<bool>* readsHeld = nullptr;
  // The spool's reads of standard input fail once this many bytes arrived
  // (-1 never); the temporary folder refuses O_TMPFILE.
  int64_t spoolReadFailsAfter = -1;
  bool unnamedFilesRefused = false;
};

struct RunResult {
  int exitCode = -1;
  bool scriptRanOut = false;  // the program blocked for a key the script did not have
  std::string finalRows;
  std::string errorText;
  std::string printed;
  std::string rendered;         // what --to wrote to standard output
  bool viewedFileOpen = false;  // the viewed file was still open when the run ended
  // Files closed while workers of the line-end count could still read them
  // (the program's ends included): 0 unless an end closes them too early.
  int closesWhileCounting = 0;
};

RunResult RunProgram(const RunOptions& options);

// The screen as the run left it.
std::string Row(int row);  // 80 bytes
std::string RowTrimmed(int row);
uint8_t Attribute(int row, int column);
uint8_t Character(int row, int column);

// Fixtures.
std::string MakeTempDirectory();  // a fresh directory under /tmp
void RemoveTree(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The whole file as bytes; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Lines joined with CR LF, each line ended.
std::string CrLfLines(const std::vector<std::string>& lines);
// n lines "Line 1" .. "Line n", each ended with CR LF.
std::string NumberedLines(int n, const std::string& prefix = "Line ");
// n lines that each hold an LF byte, so that drawing one moves down a row:
// byte 3 'O', the line number in two digits, ten 'z', LF, then CR LF.
std::string LinesHoldingLineFeeds(int n);
// Lines with colour codes that do not make one code (3 3, 3 3 3, 3 0, a 3 at
// the line's end) and text that brings them to column 80 and past it.
std::string DegenerateCodeRows();
// The same n lines with some of them, by number, replaced.
std::string NumberedLinesWith(int n, const std::map<int, std::string>& replaced);

}  // namespace harness
