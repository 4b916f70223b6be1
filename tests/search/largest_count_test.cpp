// The largest line count there is, 2,147,483,647 lines (a file of 2 GiB of
// CRs): searches in both directions from both ends and after G near the
// end, End and PgDn there, each with the line numbers as they must be. The
// sanitizer build checks that no sum on the way passes the 32-bit range.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "key_actions.h"

namespace {

using harness::Char;
using harness::Extended;
using harness::ScriptKey;

constexpr int64_t kLines = INT32_MAX;
// The one line that holds text, near the end.
constexpr int64_t kMarkedLine = kLines - 300;
constexpr uint8_t kF4 = 62;  // not in the key table: it only brings the status line

// The file, written once for the test under the build folder and removed
// after it: every line empty but the marked one, which holds "x".
class LargestCount : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path = new std::string(std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                           "largest-count-lines.txt");
    const int file = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return;
    const std::string block(size_t{1} << 20, '\r');
    // The lines before the marked one are one CR each; the byte after a CR
    // is its LF unless it is a CR, so the marked line's text comes after one.
    auto writeCrs = [&](int64_t count) {
      while (count > 0) {
        const size_t now =
            count < static_cast<int64_t>(block.size()) ? static_cast<size_t>(count) : block.size();
        const ssize_t wrote = ::write(file, block.data(), now);
        if (wrote <= 0) return false;
        count -= wrote;
      }
      return true;
    };
    complete =
        writeCrs(kMarkedLine - 1) && ::write(file, "\nx", 2) == 2 && writeCrs(kLines - kMarkedLine + 1);
    complete = ::close(file) == 0 && complete;
  }
  static void TearDownTestSuite() {
    ::unlink(path->c_str());
    delete path;
    path = nullptr;
  }

  static std::string* path;
  static bool complete;
};

std::string* LargestCount::path = nullptr;
bool LargestCount::complete = false;

std::vector<ScriptKey> Typed(const std::string& text) { return harness::Chars(text); }

TEST_F(LargestCount, SearchesAndMovesAtTheLargestCountKeepTheirLineNumbers) {
  ASSERT_TRUE(complete) << "could not write " << *path;
  struct Step {
    const char* what;
    std::vector<ScriptKey> keys;
    std::string status;  // what the status line then shows (a part of it)
  };
  const std::string end = std::to_string(kLines) + ",1";
  const std::string marked = std::to_string(kMarkedLine) + ",1";
  const std::string notFound = "Search String Not Found";
  auto search = [](char command, const std::string& text) {
    // Ctrl-X clears the text the prompt starts with (the last one).
    std::vector<ScriptKey> keys = {Char(static_cast<uint8_t>(command)), Char(harness::kCtrlX)};
    for (ScriptKey key : Typed(text)) keys.push_back(key);
    keys.push_back(Char(harness::kEnter));
    return keys;
  };
  const std::vector<Step> steps = {
      {"End", {Extended(harness::kEnd)}, end},
      {"forward from End, nothing after the last line", search('s', "y"), notFound},
      {"backward from End", search('r', "x"), marked},
      {"Home", {Extended(harness::kHome)}, " 1,1"},
      {"forward from Home over every line", search('s', "y"), notFound},
      {"backward from Home", search('r', "y"), notFound},
      {"forward from Home to the hit", search('s', "x"), marked},
      {"G near the end", search('g', "2147483520"), "2147483520,1"},
      {"forward from there, past the last line", search('s', "y"), notFound},
      {"G to the last screen", search('g', "2147483640"), "2147483640,1"},
      {"PgDn from there", {Extended(harness::kPgDn)}, end},
      {"PgDn at the end", {Extended(harness::kPgDn)}, end},
      {"backward from End over every line", search('r', "y"), notFound},
  };

  harness::RunOptions options;
  options.arguments = {*path};
  harness::KeyActions actions;
  std::vector<std::string> shown(steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    for (ScriptKey key : steps[i].keys) options.keys.push_back(key);
    // F4 closes a search's message, which shows while the program waits for
    // it; anywhere else it only brings the status line, which shows as the
    // key after it comes.
    options.keys.push_back(Extended(kF4));
    const bool message = steps[i].status == notFound;
    const int readAt = static_cast<int>(options.keys.size()) + (message ? 0 : 1);
    actions.At(readAt, [&shown, i] { shown[i] = harness::RowTrimmed(25); });
  }
  options.keys.push_back(Char(harness::kEsc));
  const harness::RunResult result = harness::RunProgram(options);
  EXPECT_EQ(result.exitCode, 0) << result.errorText;
  EXPECT_FALSE(result.scriptRanOut);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_NE(shown[i].find(steps[i].status), std::string::npos)
        << steps[i].what << ": " << shown[i] << " (wanted " << steps[i].status << ")";
  }
}

}  // namespace
