// Tasks run in a child that starts the test program afresh: the parent
// forks and the child at once runs the same program again, told by its
// environment which task to run and where to write the answer; the child's
// program runs that task before any test, and ends.
#include "fresh_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>

#include "platform/dos.h"

namespace harness {

namespace {

constexpr const char* kTaskVariable = "SKIMLORE_CHILD_TASK";
constexpr const char* kWordsVariable = "SKIMLORE_CHILD_WORDS";
constexpr const char* kAnswerVariable = "SKIMLORE_CHILD_ANSWER_FD";

std::map<std::string, ChildTask>& Tasks() {
  static std::map<std::string, ChildTask> tasks;
  return tasks;
}

void WriteAll(int descriptor, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

// In the child: runs the task its environment names, writes the answer and
// ends, before googletest runs any test.
struct ChildEntry : ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    const char* name = std::getenv(kTaskVariable);
    const char* answerFd = std::getenv(kAnswerVariable);
    if (name == nullptr || answerFd == nullptr) return;
    std::vector<std::string> words;
    std::istringstream lines(std::getenv(kWordsVariable) != nullptr ? std::getenv(kWordsVariable) : "");
    for (std::string word; std::getline(lines, word);) words.push_back(word);
    std::string answer;
    auto task = Tasks().find(name);
    try {
      answer = task == Tasks().end() ? std::string("no task ") + name : task->second(words);
    } catch (const std::exception& error) {
      answer = std::string("exception: ") + error.what();
    } catch (const shell::ProgramEnded& end) {
      answer = "ended with " + std::to_string(end.exitCode);
    }
    WriteAll(std::atoi(answerFd), answer);
    ::_exit(0);
  }
};

const bool kEntryRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ChildEntry);
  return true;
}();

}  // namespace

bool RegisterChildTask(const char* name, ChildTask task) {
  Tasks()[name] = task;
  return true;
}

std::string RunInFreshChild(const std::string& name, const std::vector<std::string>& words) {
  (void)kEntryRegistered;
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  // Everything the child needs is made before the fork: between the fork
  // and the exec it only moves descriptors.
  std::string joined;
  for (const std::string& word : words) joined += word + "\n";
  const std::string task = std::string(kTaskVariable) + "=" + name;
  const std::string wordsEntry = std::string(kWordsVariable) + "=" + joined;
  const std::string answer = std::string(kAnswerVariable) + "=" + std::to_string(channel[1]);
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  environment.push_back(const_cast<char*>(task.c_str()));
  environment.push_back(const_cast<char*>(wordsEntry.c_str()));
  environment.push_back(const_cast<char*>(answer.c_str()));
  environment.push_back(nullptr);
  // The child's googletest would print its start on standard output.
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  char program[] = "/proc/self/exe";
  char* arguments[] = {program, nullptr};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
    ::execve(program, arguments, environment.data());
    ::_exit(127);
  }
  ::close(channel[1]);
  if (quiet >= 0) ::close(quiet);
  std::string report;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  if (child < 0) return "no child";
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status)) + ": " + report;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return "ended with exit code " + std::to_string(WEXITSTATUS(status)) + ": " + report;
  return report;
}

}  // namespace harness
