// Key actions: the scripted keyboard's typed-key seam counts the script's keys and runs
// the action of each numbered key.
#include "key_actions.h"

#include "platform/key_script.h"

namespace harness {

KeyActions::KeyActions() {
  shell::ScriptKeyTyped = [this] {
    auto found = actions.find(++typed);
    if (found != actions.end()) found->second();
  };
}

KeyActions::~KeyActions() { shell::ScriptKeyTyped = nullptr; }

void KeyActions::At(int keyNumber, std::function<void()> action) { actions[keyNumber] = std::move(action); }

}  // namespace harness
