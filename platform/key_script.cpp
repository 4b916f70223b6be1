// The scripted keyboard: keys typed from the script when the program blocks
// for one or has made enough key-waiting tests, and a screen nothing shows.
#include "platform/key_script.h"

#include "platform/console.h"

namespace shell {

std::deque<ScriptKey> KeyScript;
std::function<void()> ScriptKeyTyped;

namespace {

// Key-waiting tests seen since the script's next key became the next one.
int scriptWaitTests = 0;

// Moves the script's next key into the typed-ahead buffer.
bool TypeNextScriptKey() {
  if (KeyScript.empty()) return false;
  ScriptKey key = KeyScript.front();
  KeyScript.pop_front();
  scriptWaitTests = 0;
  if (ScriptKeyTyped) ScriptKeyTyped();
  if (key.isBreak) {
    RaiseBreak();
  } else {
    TypedKeys.push_back({key.character});
    if (key.character == 0) TypedKeys.push_back({key.scanCode});
  }
  return true;
}

void KeyWaitingTest() {
  if (!KeyScript.empty() && KeyScript.front().duringWork > 0 &&
      ++scriptWaitTests >= KeyScript.front().duringWork) {
    TypeNextScriptKey();
  }
}

// Blocking for a key types the next one at once, however long the wait.
void AwaitKeys(int) {
  if (TypedKeys.empty() && !BreakPending() && !TypeNextScriptKey()) throw KeyScriptExhausted{};
}

void Nothing() {}
std::string NothingToGiveBack() { return {}; }

}  // namespace

void UseKeyScript() {
  Device = ConsoleDevice{Nothing, KeyWaitingTest, AwaitKeys, Nothing, Nothing, NothingToGiveBack};
  scriptWaitTests = 0;
}

}  // namespace shell
