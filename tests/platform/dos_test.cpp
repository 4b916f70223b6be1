// The DOS services: wildcard matching, the directory search, paths, the heap
// arena and its growth, file opens and the runtime error report.
#include "platform/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "harness.h"
#include "platform/console.h"

namespace {

// The pattern must cover the whole name, case counts, and brackets and backslashes stand for
// themselves. A star also takes dots: in "*.t?t" against "read.me.txt" it has to run on to
// "read.me", since stopping at the first dot leaves "me.txt" unmatched. "*.*" needs a real dot, so
// "README" fails.
TEST(Wildcards, MatchAsTheDirectorySearchDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*", ".hidden", true},         {"*.txt", "a.txt", true}, {"*.txt", "a.txt.bak", false},
      {"*.*", "README", false},       {"a?c", "abc", true},     {"a?c", "ac", false},
      {"a?c", "abbc", false},         {"*b*", "abc", true},     {"A*", "abc", false},
      {"[ab]", "a", false},           {"[ab]", "[ab]", true},   {"a\\b", "a\\b", true},
      {"a\\b", "ab", false},          {"**x", "x", true},       {"", "", true},
      {"*.t?t", "read.me.txt", true}, {"?", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::WildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

// The directory goes in the destructor, so it is removed even when an ASSERT leaves the test
// early.
struct Workspace {
  std::string path = harness::MakeTempDirectory();
  ~Workspace() { harness::RemoveTree(path); }
};

// Gives the names in the order the search yields them. `firstResult` keeps the code of FindFirst
// alone; the code that ends the loop is not passed on, so an empty list is explained only by
// `firstResult`.
std::vector<std::string> AllMatches(const std::string& pattern, int& firstResult) {
  shell::DirectorySearch search;
  std::vector<std::string> names;
  firstResult = shell::FindFirst(pattern, 39, search);
  for (int result = firstResult; result == shell::kDosOk; result = shell::FindNext(search)) {
    names.push_back(search.name);
  }
  return names;
}

TEST(DirectorySearch, OnlyRegularFilesInByteOrder) {
  Workspace work;
  for (const char* name : {"b.txt", "B.txt", "a.txt", ".hidden.txt", "\xC3\xA9.txt"}) {
    harness::WriteFile(work.path + "/" + name, "x\r\n");
  }
  ::mkdir((work.path + "/dir.txt").c_str(), 0755);
  ::mkfifo((work.path + "/fifo.txt").c_str(), 0644);
  ::symlink("/dev/null", (work.path + "/device.txt").c_str());
  ::symlink("a.txt", (work.path + "/link.txt").c_str());
  int result = -1;
  auto names = AllMatches(work.path + "/*.txt", result);
  EXPECT_EQ(result, shell::kDosOk);
  EXPECT_EQ(names,
            (std::vector<std::string>{".hidden.txt", "B.txt", "a.txt", "b.txt", "link.txt", "\xC3\xA9.txt"}));
}

// A path that cannot be searched is told apart from a searchable one without a match.
TEST(DirectorySearch, ResultCodes) {
  Workspace work;
  harness::WriteFile(work.path + "/file", "x");
  int result = -1;
  AllMatches(work.path + "/nodir/*", result);
  EXPECT_EQ(result, shell::kDosPathNotFound);
  AllMatches(work.path + "/file/*", result);  // a file is no directory
  EXPECT_EQ(result, shell::kDosPathNotFound);
  AllMatches(work.path + "/*.none", result);
  EXPECT_EQ(result, shell::kDosNoMoreFiles);
  AllMatches(work.path + "/", result);  // a directory alone names no file
  EXPECT_EQ(result, shell::kDosNoMoreFiles);
}

TEST(DirectorySearch, RelativePatternsListTheCurrentDirectory) {
  Workspace work;
  harness::WriteFile(work.path + "/one.txt", "x");
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  // The current directory belongs to the whole process, so it is put back before the names are
  // checked and before `work` removes the directory.
  ASSERT_EQ(::chdir(work.path.c_str()), 0);
  int result = -1;
  auto names = AllMatches("o*", result);
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(names, std::vector<std::string>{"one.txt"});
}

TEST(Paths, ExpandResolvesDotsAsText) {
  // Set by hand, so the results do not depend on where the test runs. None of these paths need
  // exist: "docs/.." cancels out as text, and four steps up from a directory two deep stop at the
  // root.
  shell::CurrentDirectory = "/home/ann";
  const std::pair<const char*, const char*> cases[] = {
      {"docs/../nodir/*.txt", "/home/ann/nodir/*.txt"},
      {"./a.txt", "/home/ann/a.txt"},
      {"/etc//x/./y", "/etc/x/y"},
      {"../../../..", "/"},
      {"sub/", "/home/ann/sub/"},
      {"", "/home/ann"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shell::ExpandPath(in), out) << in;
  // The part keeps its last slash, so a file name can be appended directly.
  EXPECT_EQ(shell::DirectoryPart("docs/a.txt"), "docs/");
  EXPECT_EQ(shell::DirectoryPart("/a/b/"), "/a/b/");
  EXPECT_EQ(shell::DirectoryPart("a.txt"), "");
}

TEST(Arena, ChargesAndFreesWithinItsSize) {
  shell::ArenaSize = 1000;
  shell::ArenaAllocated = 0;
  EXPECT_EQ(shell::LargestFreeBlock(), 1000u);
  EXPECT_TRUE(shell::ArenaAllocate(988));
  // 988 + 13 is 1001, one too many. The refusal charges nothing, which is why the 12 after it
  // still fit exactly.
  EXPECT_FALSE(shell::ArenaAllocate(13));
  EXPECT_TRUE(shell::ArenaAllocate(12));
  EXPECT_EQ(shell::LargestFreeBlock(), 0u);
  shell::ArenaFree(500);
  EXPECT_EQ(shell::LargestFreeBlock(), 500u);
  // The arena's counters are globals shared with the other tests in this process.
  shell::ArenaSize = shell::kDefaultArenaSize;
  shell::ArenaAllocated = 0;
}

// Steps up to the largest size, the last one cut to it; then no more. The
// size from before the first growth comes back however far it grew.
TEST(Arena, GrowsInStepsUpToItsLargestAndShrinksBack) {
  shell::ResetArena();
  EXPECT_EQ(shell::ArenaSize, 655360u);
  shell::ArenaSize = 1000;
  shell::DosTestSeams.largestArenaSize = 1250;
  shell::DosTestSeams.arenaGrowthStep = 100;
  shell::ArenaAllocated = 1000;
  std::vector<uint32_t> sizes;
  while (shell::GrowArena()) sizes.push_back(shell::ArenaSize);
  EXPECT_EQ(sizes, (std::vector<uint32_t>{1100, 1200, 1250}));
  // Growing leaves the charge alone: 1250 less the 1000 allocated.
  EXPECT_EQ(shell::LargestFreeBlock(), 250u);
  shell::ShrinkArena();
  EXPECT_EQ(shell::ArenaSize, 1000u);
  shell::ShrinkArena();  // nothing grown: nothing to give back
  EXPECT_EQ(shell::ArenaSize, 1000u);
  // The size is 1000 again, below the largest of 1250, so only the zero step can refuse this
  // growth.
  shell::DosTestSeams.arenaGrowthStep = 0;
  EXPECT_FALSE(shell::GrowArena());
  shell::ResetDosServices();
  EXPECT_EQ(shell::ArenaSize, shell::kDefaultArenaSize);
  EXPECT_EQ(shell::ArenaAllocated, 0u);
  EXPECT_EQ(shell::DosTestSeams.largestArenaSize, shell::kDefaultLargestArenaSize);
  EXPECT_EQ(shell::DosTestSeams.arenaGrowthStep, shell::kDefaultArenaGrowthStep);
}

// A block keeps its bytes as it grows from one page to 64 MiB; a size the
// system cannot give is refused and leaves the block as it was.
TEST(Arena, SystemBlockGrowsWithItsBytesAndIsRefusedBeyondTheMachine) {
  size_t size = 3000;
  auto* bytes = static_cast<uint8_t*>(shell::ResizeSystemBlock(nullptr, 0, size));
  ASSERT_NE(bytes, nullptr);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  for (size_t next : {size_t{5000}, size_t{1} << 20, size_t{64} << 20}) {
    // The block may move, so the returned pointer replaces the old one.
    bytes = static_cast<uint8_t*>(shell::ResizeSystemBlock(bytes, size, next));
    ASSERT_NE(bytes, nullptr) << next;
    // Touches the far end of the new size, and lies beyond the first 3000 bytes whose pattern is
    // checked later.
    bytes[next - 1] = 1;
    size = next;
  }
  for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7)) << i;
  // The result is not assigned to `bytes`: after a refusal the old pointer still owns the block.
  EXPECT_EQ(shell::ResizeSystemBlock(bytes, size, size_t{1} << 60), nullptr);
  EXPECT_EQ(bytes[2999], static_cast<uint8_t>(2999 * 7));
  // For a new size of 0, null is the expected answer and not a refusal.
  EXPECT_EQ(shell::ResizeSystemBlock(bytes, size, 0), nullptr);
}

// Gives the exit code the program ended with, or -1 when `body` returned normally. As a plain
// function pointer, `body` takes only lambdas without captures.
int RunAndCatch(void (*body)()) {
  try {
    body();
  } catch (const shell::ProgramEnded& end) {
    return end.exitCode;
  }
  return -1;
}

TEST(RuntimeErrors, OpenFailuresReportTheirNumberOnScreenAndInWords) {
  Workspace work;
  // Static, so that the captureless lambdas below can name them; assigned separately because the
  // workspace path differs on each run.
  static std::string missing, refused, directory;
  missing = work.path + "/missing.txt";
  refused = work.path + "/refused.txt";
  directory = work.path;
  harness::WriteFile(refused, "x");
  struct Case {
    void (*open)();
    int number;
    std::string words;
  };
  const Case cases[] = {
      {[] {
         shell::DosFile f;
         shell::OpenForReading(f, missing);
       },
       2, missing + ": No such file or directory"},
      {[] {
         shell::DosFile f;
         shell::OpenForReading(f, refused);
       },
       5, refused + ": Permission denied"},
      {[] {
         shell::DosFile f;
         shell::OpenForReading(f, directory);
       },
       5, directory + ": Is a directory"},
  };
  for (const Case& c : cases) {
    shell::UseKeyScript();
    shell::ResetScreen();
    // The file itself is readable; the refusal comes from this list, so it does not depend on
    // permission bits, which would not stop root.
    shell::DosTestSeams.refusedNames = {refused};
    std::string rows, errors;
    shell::DosTestSeams.finalRowsCapture = &rows;
    shell::DosTestSeams.errorCapture = &errors;
    EXPECT_EQ(RunAndCatch(c.open), c.number);
    // Both captures point at strings local to this pass of the loop and must be detached before
    // those go.
    shell::DosTestSeams.finalRowsCapture = nullptr;
    shell::DosTestSeams.errorCapture = nullptr;
    char expected[64];
    // The number is padded to three digits, so 2 is reported as 002. Number 5 covers both the
    // refused file and the directory; only the words tell them apart.
    std::snprintf(expected, sizeof expected, "Runtime error %03d at 0000:0000.\n", c.number);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(errors, "skimlore: " + c.words + "\n");
  }
  shell::DosTestSeams.refusedNames.clear();
}

TEST(Files, SeekReadAndEndAgainstTheSizeFoundAtTheOpen) {
  Workspace work;
  std::string name = work.path + "/f.txt";
  harness::WriteFile(name, "hello");
  shell::DosFile file;
  shell::OpenForReading(file, name);
  uint8_t buffer[8];
  shell::SeekFile(file, 3);
  // From position 3 of "hello" only "lo" is left: a short read returns its count and is no error.
  EXPECT_EQ(shell::BlockRead(file, buffer, 8), 2);
  EXPECT_TRUE(shell::AtEndOfFile(file));
  EXPECT_EQ(shell::FileSizeOf(file), 5);
  // The end of file follows the position, so seeking back clears it.
  shell::SeekFile(file, 0);
  EXPECT_FALSE(shell::AtEndOfFile(file));
  EXPECT_EQ(shell::BlockRead(file, buffer, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "hel");
  shell::CloseFile(file);
  // The descriptor of a closed file is reset to -1, so the old number is not kept.
  EXPECT_EQ(file.descriptor, -1);
}

}  // namespace
