// Shared set-up of the fuzz targets: the console in script mode, the colour
// table filled, and the program's end caught instead of leaving the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/key_script.h"
#include "platform/short_text.h"
#include "screen/colour_writer.h"

namespace fuzz {

inline void FreshConsole() {
  shell::UseKeyScript();
  shell::ResetScreen();
  shell::KeyScript.clear();
  shell::ArenaSize = shell::kDefaultArenaSize;
  shell::ArenaAllocated = 0;
  static bool tableFilled = false;
  if (!tableFilled) screen::InitColourTable();
  tableFilled = true;
}

inline shell::ShortText TextFrom(const uint8_t* data, size_t size) {
  shell::ShortText text;
  text.Append(data, static_cast<int>(size > 255 ? 255 : size));
  return text;
}

// A property that must always hold; a finding aborts with the reason, on
// standard error, which no buffer holds back from the abort.
#define FUZZ_CHECK(condition)                                                             \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

}  // namespace fuzz
