// The scripted keyboard, a test seam: the console's device replaced by a
// script of keys, with the screen shown nowhere but in memory. Tests, fuzz
// targets and benchmarks install it; the program itself never does.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

namespace shell {

// A key counts as typed when the program next blocks for a key (ReadKey with
// nothing typed, or GiveTimeSlice), or, for a key with duringWork > 0, at
// that many key-waiting tests after it became the next key of the script.
struct ScriptKey {
  uint8_t character = 0;  // 0 for an extended key
  uint8_t scanCode = 0;
  int duringWork = 0;
  bool isBreak = false;  // Ctrl-Break instead of a key
};
extern std::deque<ScriptKey> KeyScript;
// Thrown when the program blocks for a key and the script has none left.
struct KeyScriptExhausted {};
// When set, called each time a key of the script becomes typed, before the
// program can read it (tests change a viewed file between keys).
extern std::function<void()> ScriptKeyTyped;

// Makes the scripted keyboard the console's device for the rest of the
// process, its count of key-waiting tests started again.
void UseKeyScript();

}  // namespace shell
