// A test's work run in a child that starts the test program afresh (fork,
// then exec of the same program), so that the child holds no thread of the
// parent's: the worker pool starts from nothing in it, a limit set in it
// (a process or address-space limit, a user dropped to) binds no one else,
// and a thread it starts is not one of a fork of a process with threads
// (which the thread sanitizer forbids). The work is a task registered by
// name; what it is to do goes to it as a list of words.
#pragma once

#include <string>
#include <vector>

namespace harness {

// Reads what to do from `words` and gives its answer.
using ChildTask = std::string (*)(const std::vector<std::string>& words);

// Registers `task` under `name`, at namespace scope so that the child has it
// too: `const bool kRegistered = harness::RegisterChildTask("name", Task);`.
bool RegisterChildTask(const char* name, ChildTask task);

// Runs the task in a fresh child and gives its answer. A child that ended
// by a signal gives it ("ended by signal N: " and what it wrote), one that
// ended with an exception or a program end says so; no word may hold a
// byte 0 or a line end.
std::string RunInFreshChild(const std::string& name, const std::vector<std::string>& words);

}  // namespace harness
