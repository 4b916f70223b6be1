// Checks shared by the fault tests: how a run that met a fault must end (the
// runtime error report, or nothing left behind), names as the status line
// shows them, and the bytes this process has read from files so far.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "harness.h"
#include "platform/dos.h"
#include "support/banner_text.h"

namespace faults {

// Only a to z are folded, as the program's own upper-casing does.
inline std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Neither the heap nor the viewed file is held after the run.
inline void ExpectNothingLeft(const harness::RunResult& result) {
  EXPECT_FALSE(result.viewedFileOpen);
  EXPECT_EQ(shell::ArenaAllocated, 0u);
}

// The run ended with the runtime error report: "Runtime error NNN" on a line
// of its own in the final rows, the cause on standard error, the code NNN.
inline void ExpectRuntimeError(const harness::RunResult& result, int number, const std::string& cause) {
  EXPECT_FALSE(result.scriptRanOut);
  EXPECT_EQ(result.exitCode, number);
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at 0000:0000.\n", number);
  EXPECT_NE(result.finalRows.find(report), std::string::npos) << result.finalRows;
  EXPECT_EQ(result.errorText, "skimlore: " + cause + "\n");
  EXPECT_FALSE(result.viewedFileOpen);
}

// The run ended normally after its last file: the banner alone, exit code 0.
inline void ExpectNormalEnd(const harness::RunResult& result) {
  EXPECT_FALSE(result.scriptRanOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.finalRows, harness::BannerText() + "\n");
  ExpectNothingLeft(result);
}

// Bytes this process has read through read() and its kin since it started.
inline long long BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

}  // namespace faults
