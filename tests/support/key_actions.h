// Actions tied to the keys of a script: a test changes, cuts or deletes a
// viewed file at the moment a given key is typed, between two keys of one run.
#pragma once

#include <functional>
#include <map>

namespace harness {

// While it lives, runs the action registered for the script's key number n
// (counted from 1) as that key becomes typed, before the program reads it.
struct KeyActions {
  KeyActions();
  ~KeyActions();
  KeyActions(const KeyActions&) = delete;
  KeyActions& operator=(const KeyActions&) = delete;

  void At(int keyNumber, std::function<void()> action);

  int typed = 0;
  std::map<int, std::function<void()>> actions;
};

}  // namespace harness
