// The whole program against faults from outside: files it may not read,
// names that are not files, names of every kind, a huge file without line
// ends, a file of more lines than a heap of 655,360 bytes can index (one that
// can grow, one that cannot, one the system denies), binary bytes, long
// lines, and files that change while they are viewed. Each run must end with
// the message or code the user is owed and leave neither heap nor file held.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fault_checks.h"
#include "harness.h"
#include "index/page_loader.h"
#include "index/segment_index.h"
#include "key_actions.h"
#include "screen/colour_writer.h"
#include "support/banner_text.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_state.h"

namespace {

using faults::ExpectNormalEnd;
using faults::ExpectNothingLeft;
using faults::ExpectRuntimeError;
using faults::UpperAscii;
using harness::Char;
using harness::Extended;
using harness::RunOptions;
using harness::RunResult;
using harness::ScriptKey;
using viewertest::ExpectedStatus;
using viewertest::ShownStatus;
using viewertest::TextRows;
using viewertest::Workspace;

constexpr uint8_t kF4 = 62;  // not in the key table: it only brings the status line
constexpr uid_t kNobody = 65534;

RunResult RunIn(const std::string& directory, std::vector<std::string> arguments,
                std::vector<ScriptKey> keys) {
  RunOptions options;
  options.directory = directory;
  options.arguments = std::move(arguments);
  options.keys = std::move(keys);
  return harness::RunProgram(options);
}

// A file that is not where the program expects it must never make the run
// wait (a FIFO without a writer blocks a plain open): past the limit the test
// binary dies rather than hangs.
struct HangGuard {
  HangGuard() { ::alarm(30); }
  ~HangGuard() { ::alarm(0); }
};

// The run as an unprivileged user, in a child process: its exit status and
// what it wrote back (the final rows, a separator, standard error).
struct ChildOutcome {
  int exitStatus = -1;
  std::string report;
};

// `prepare` sets the child up (true when it could); `failed` is the report
// when it could not.
ChildOutcome RunInChild(const RunOptions& options, const std::function<bool()>& prepare,
                        const std::string& failed) {
  ChildOutcome outcome;
  int channel[2];
  if (::pipe(channel) != 0) return outcome;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string report = failed + "\n";
    int code = 99;
    if (prepare()) {
      RunResult result = harness::RunProgram(options);
      code = result.exitCode;
      report = result.finalRows + "--\n" + result.errorText;
    }
    size_t done = 0;
    while (done < report.size()) {
      ssize_t wrote = ::write(channel[1], report.data() + done, report.size() - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    ::_exit(code & 0xFF);
  }
  ::close(channel[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
    outcome.report.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
    outcome.exitStatus = WEXITSTATUS(status);
  return outcome;
}

ChildOutcome RunAsNobody(const RunOptions& options) {
  return RunInChild(
      options,
      [] {
        return ::chdir("/") == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 &&
               ::setuid(kNobody) == 0;
      },
      "could not drop to an unprivileged user");
}

// ---- Files the program may not read ------------------------------------------

TEST(Unreadable, ARefusedOpenEndsWithRuntimeError5) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::NumberedLines(5));
  harness::WriteFile(work.File("b.txt"), harness::NumberedLines(5));

  RunOptions alone;
  alone.directory = work.path;
  alone.arguments = {"a.txt"};
  alone.refusedNames = {"a.txt"};
  ExpectRuntimeError(harness::RunProgram(alone), 5, "a.txt: Permission denied");

  // The second match of a pattern: the first is viewed and left with Q.
  RunOptions second = alone;
  second.arguments = {"*.txt"};
  second.refusedNames = {"b.txt"};
  second.keys = {Char('q')};
  std::string shownFirst;
  harness::KeyActions actions;
  actions.At(1, [&] { shownFirst = harness::RowTrimmed(2); });
  ExpectRuntimeError(harness::RunProgram(second), 5, "b.txt: Permission denied");
  EXPECT_EQ(shownFirst, "Line 1");
}

TEST(Unreadable, AFileWithoutReadPermissionForARealUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  Workspace work;
  ASSERT_EQ(::chmod(work.path.c_str(), 0755), 0);
  harness::WriteFile(work.File("secret.txt"), harness::NumberedLines(5));
  ASSERT_EQ(::chmod(work.File("secret.txt").c_str(), 0), 0);
  ASSERT_EQ(::mkdir(work.File("locked").c_str(), 0), 0);
  harness::WriteFile(work.File("locked/inside.txt"), harness::NumberedLines(5));

  RunOptions options;
  options.directory = work.path;
  options.arguments = {"secret.txt"};
  ChildOutcome file = RunAsNobody(options);
  EXPECT_EQ(file.exitStatus, 5) << file.report;
  EXPECT_NE(
      file.report.find("\nRuntime error 005 at 0000:0000.\n--\nskimlore: secret.txt: Permission denied\n"),
      std::string::npos)
      << file.report;

  // A directory that cannot be listed yields no file: the argument is passed
  // over without a message and the run ends as usual.
  options.arguments = {"locked/*.txt"};
  ChildOutcome directory = RunAsNobody(options);
  EXPECT_EQ(directory.exitStatus, 0) << directory.report;
  EXPECT_EQ(directory.report, harness::BannerText() + "\n--\n");
}

// ---- Names that are not files ----------------------------------------------------

TEST(NotAFile, DirectoriesFifosAndDevicesAreNeverOpened) {
  HangGuard guard;
  Workspace work;
  ASSERT_EQ(::mkfifo(work.File("pipe").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(work.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("pipe", work.File("to-pipe").c_str()), 0);
  ASSERT_EQ(::symlink("sub", work.File("to-sub").c_str()), 0);
  struct Case {
    std::string argument;
    std::string shown;  // as the message names it
  };
  const std::string upper = UpperAscii(work.path);
  const Case cases[] = {
      {"pipe", upper + "/PIPE"},     {"sub", upper + "/SUB"},    {"to-pipe", upper + "/TO-PIPE"},
      {"to-sub", upper + "/TO-SUB"}, {"/dev/null", "/DEV/NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    RunResult result = RunIn(work.path, {c.argument}, {});
    EXPECT_FALSE(result.scriptRanOut);
    EXPECT_EQ(result.exitCode, shell::kErrorFileNotFound);
    EXPECT_EQ(result.errorText, "skimlore: " + c.argument + ": file not found\n");
    EXPECT_EQ(harness::RowTrimmed(3), "File not found! - " + c.shown);
    ExpectNothingLeft(result);
  }

  // Among them a pattern finds the one regular file and nothing else.
  harness::WriteFile(work.File("text"), harness::NumberedLines(3));
  std::vector<std::string> viewed;
  harness::KeyActions actions;
  actions.At(1, [&] { viewed.push_back(ShownStatus().text.substr(1, 10)); });
  RunResult result = RunIn(work.path, {"*"}, {Char('q')});
  ExpectNormalEnd(result);
  EXPECT_EQ(viewed, std::vector<std::string>{"TEXT      "});
}

TEST(NotAFile, AMatchReplacedByAFifoOrADirectoryBeforeItsTurnIsRefused) {
  HangGuard guard;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> replace;
    std::string cause;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }, "b.txt: Permission denied"},
      {"directory", [](const std::string& path) { ::mkdir(path.c_str(), 0755); }, "b.txt: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    harness::WriteFile(work.File("a.txt"), harness::NumberedLines(3));
    harness::WriteFile(work.File("b.txt"), harness::NumberedLines(3));
    harness::KeyActions actions;
    actions.At(1, [&] {
      ::unlink(work.File("b.txt").c_str());
      c.replace(work.File("b.txt"));
    });
    ExpectRuntimeError(RunIn(work.path, {"*.txt"}, {Char('q')}), 5, c.cause);
  }
}

// ---- A viewed file that changes (beyond what the viewer's own tests cover) --------

TEST(ChangedWhileViewed, AFileThatStopsBeingReadableEndsAtTheNextPageLoad) {
  HangGuard guard;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    int number;
    std::string cause;
  };
  const Case cases[] = {
      {"replaced by a fifo",
       [](const std::string& path) {
         ::unlink(path.c_str());
         ::mkfifo(path.c_str(), 0644);
       },
       5, "a.txt: Permission denied"},
      {"replaced by a directory",
       [](const std::string& path) {
         ::unlink(path.c_str());
         ::mkdir(path.c_str(), 0755);
       },
       5, "a.txt: Is a directory"},
      {"refused", [](const std::string&) { shell::Seams.refusedNames = {"a.txt"}; }, 5,
       "a.txt: Permission denied"},
      {"deleted", [](const std::string& path) { ::unlink(path.c_str()); }, 2,
       "a.txt: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace work;
    harness::WriteFile(work.File("a.txt"), harness::NumberedLines(300));
    harness::KeyActions actions;
    // Down moves inside the page and reads nothing; Home reads the page again.
    actions.At(1, [&] { c.change(work.File("a.txt")); });
    RunResult result = RunIn(work.path, {"a.txt"}, {Extended(harness::kDown), Extended(harness::kHome)});
    ExpectRuntimeError(result, c.number, c.cause);
  }
}

TEST(ChangedWhileViewed, ADeletedFileThatIsNotReadAgainIsLeftNormally) {
  Workspace work;
  harness::WriteFile(work.File("a.txt"), harness::NumberedLines(300));
  harness::KeyActions actions;
  actions.At(1, [&] { ::unlink(work.File("a.txt").c_str()); });
  std::string top;
  actions.At(3, [&] { top = harness::RowTrimmed(2); });
  RunResult result =
      RunIn(work.path, {"a.txt"}, {Extended(harness::kDown), Extended(harness::kPgDn), Char('q')});
  ExpectNormalEnd(result);
  EXPECT_EQ(top, "Line 24");  // the page in memory still serves moves inside it
}

// ---- Huge files ----------------------------------------------------------------------

class HugeFiles : public ::testing::Test {
 protected:
  static constexpr off_t kGigabyte = off_t{1} << 30;
  static constexpr int kManyLines = 7000000;

  static void SetUpTestSuite() {
    directory_ = new std::string(harness::MakeTempDirectory());
    // Sparse: a gigabyte of zero bytes that costs no disk.
    int fd = ::open((*directory_ + "/nocr.txt").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd >= 0) {
      if (::ftruncate(fd, kGigabyte) != 0) ::unlink((*directory_ + "/nocr.txt").c_str());
      ::close(fd);
    }
    std::string lines(size_t{2} * kManyLines, '\n');
    for (size_t i = 0; i < lines.size(); i += 2) lines[i] = '\r';
    harness::WriteFile(*directory_ + "/lines.txt", lines);
  }
  static void TearDownTestSuite() {
    harness::RemoveTree(*directory_);
    delete directory_;
    directory_ = nullptr;
  }

  static std::string* directory_;
};
std::string* HugeFiles::directory_ = nullptr;

TEST_F(HugeFiles, AGigabyteWithoutLineEndsIsReadOnceAndShowsABlankPage) {
  struct stat info {};
  ASSERT_EQ(::stat((*directory_ + "/nocr.txt").c_str(), &info), 0);
  ASSERT_EQ(info.st_size, kGigabyte);
  std::vector<std::string> rows;
  viewertest::StatusLine status;
  harness::KeyActions actions;
  actions.At(1, [&] {
    rows = TextRows();
    status = ShownStatus();
  });
  const long long before = faults::BytesReadSoFar();
  RunResult result = RunIn(*directory_, {"nocr.txt"}, {Char('Q')});
  const long long read = faults::BytesReadSoFar() - before;
  ExpectNormalEnd(result);
  EXPECT_EQ(viewer::View.LineCount, 0);
  EXPECT_EQ(rows, std::vector<std::string>(23, std::string(80, ' ')));
  EXPECT_EQ(status.text, ExpectedStatus("NOCR.TXT", 0, 1, 1).text);
  // One pass: the build reads the file, the page of its no lines reads nothing more.
  EXPECT_GE(read, kGigabyte);
  EXPECT_LT(read, kGigabyte + (1 << 20));
}

TEST_F(HugeFiles, SevenMillionLinesRunOutAHeapThatCannotGrow) {
  RunOptions options;
  options.directory = *directory_;
  options.arguments = {"lines.txt"};
  options.largestArenaSize = shell::kDefaultArenaSize;
  RunResult result = harness::RunProgram(options);
  EXPECT_FALSE(result.scriptRanOut);
  EXPECT_EQ(result.exitCode, shell::kErrorHeapOverflow);
  EXPECT_EQ(result.errorText, "skimlore: lines.txt: insufficient memory\n");
  EXPECT_EQ(result.finalRows, "*** ERROR: Insufficient Memory.\n");
  EXPECT_EQ(harness::RowTrimmed(1), "*** ERROR: Insufficient Memory.");
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(harness::RowTrimmed(row), "") << "row " << row;
  // "\0036*** \003UERROR\0030: Insufficient Memory." in the colours of its codes.
  auto colours = [](uint8_t code) {
    const screen::ColourEntry& entry = screen::ColourTable[code];
    return static_cast<uint8_t>(entry.Background << 4 | entry.Foreground);
  };
  for (int column = 1; column <= 31; ++column) {
    uint8_t expected = column <= 4 ? colours('6') : column <= 9 ? colours('U') : colours('0');
    EXPECT_EQ(harness::Attribute(1, column), expected) << "column " << column;
  }
  EXPECT_EQ(segments::SegmentIndex.Head, -1);
  ExpectNothingLeft(result);
}

// 54,688 nodes and a read buffer pass 655,360 bytes: the arena grows once, by
// 262,144 bytes, and the whole file can be viewed; the next file starts from
// 655,360 bytes again.
TEST_F(HugeFiles, SevenMillionLinesGrowTheHeapOnceAndCanBeViewed) {
  harness::WriteFile(*directory_ + "/small.txt", harness::NumberedLines(5));
  std::vector<ScriptKey> keys = {Extended(harness::kEnd), Char('G')};
  for (ScriptKey key : harness::Chars("6500000")) keys.push_back(key);
  keys.push_back(Char(harness::kEnter));
  keys.push_back(Char('S'));
  for (ScriptKey key : harness::Chars("zz")) keys.push_back(key);
  keys.push_back(Char(harness::kEnter));
  keys.push_back(Extended(kF4));  // closes the search's message
  const size_t infoKey = keys.size() + 1;
  keys.push_back(Extended(harness::kF2));
  keys.push_back(Char(' '));
  keys.push_back(Char('Q'));
  keys.push_back(Extended(harness::kF2));
  std::vector<std::string> shown;
  harness::KeyActions actions;
  auto statusAt = [&](int key) { actions.At(key, [&] { shown.push_back(ShownStatus().text); }); };
  statusAt(2);   // after End
  statusAt(11);  // after G 6500000
  actions.At(static_cast<int>(infoKey) - 1, [&] { shown.push_back(harness::RowTrimmed(25)); });
  actions.At(static_cast<int>(infoKey) + 1, [&] {
    for (int row : {6, 8, 9}) shown.push_back(harness::RowTrimmed(row));
  });
  RunResult result = RunIn(*directory_, {"lines.txt", "small.txt"}, keys);
  EXPECT_TRUE(result.scriptRanOut);
  const std::vector<std::string> expected = {ExpectedStatus("LINES.TXT", kManyLines, kManyLines, 1).text,
                                             ExpectedStatus("LINES.TXT", kManyLines, 6500000, 1).text,
                                             "",  // filled below: the search's message
                                             " Free Memory:    261248 bytes (255k)",
                                             " Linked List:    54688 nodes requiring 656256 bytes",
                                             " File Length:    7000000 lines (54687.50 segments)"};
  ASSERT_EQ(shown.size(), expected.size());
  EXPECT_EQ(shown[0], expected[0]);
  EXPECT_EQ(shown[1], expected[1]);
  EXPECT_NE(shown[2].find("Search String Not Found"), std::string::npos) << shown[2];
  for (size_t i = 3; i < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i]);
  // The small file after Q: the arena is 655,360 bytes again, less its head.
  EXPECT_EQ(harness::RowTrimmed(6), " Free Memory:    655348 bytes (639k)");
  EXPECT_EQ(shell::ArenaSize, shell::kDefaultArenaSize);
}

// Memory the system will not give: the arena may grow, but the pool of its
// nodes cannot follow under an address space limit, and the build ends with
// the memory message as on a heap that cannot grow.
TEST(HeapGrowth, AnAddressSpaceLimitEndsTheBuildWithTheMemoryMessage) {
  Workspace work;
  // 6,000 nodes: more than the 5,632 the pool first takes room for, the
  // whole arena's worth (a buffer of 65,528 bytes and room for 170 nodes).
  harness::WriteFile(work.File("text.txt"), std::string(128 * 6000, '\r'));
  RunOptions options;
  options.directory = work.path;
  options.arguments = {"text.txt"};
  options.keys = {Char('q')};
  options.arenaSize = 65528 + 170 * 12 + 12;
  // A step of 64 MiB: at its 5,633rd node the pool asks for room for 5.6
  // million more, 89 MB.
  options.arenaGrowthStep = 64u << 20;
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "under the limit" : "without a limit");
    ChildOutcome outcome = RunInChild(
        options,
        [limited] {
          if (!limited) return true;
          // What the process has mapped now, and 16 MiB more.
          std::ifstream status("/proc/self/status");
          std::string line;
          long kilobytes = -1;
          while (std::getline(status, line)) {
            if (line.rfind("VmSize:", 0) == 0) kilobytes = std::atol(line.c_str() + 7);
          }
          if (kilobytes < 0) return false;
          rlimit limit{};
          limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(kilobytes + 16 * 1024) * 1024;
          return ::setrlimit(RLIMIT_AS, &limit) == 0;
        },
        "could not set the address space limit");
    EXPECT_EQ(outcome.exitStatus, limited ? shell::kErrorHeapOverflow : 0) << outcome.report;
    const bool reported = outcome.report.find("*** ERROR: Insufficient Memory.") != std::string::npos;
    EXPECT_EQ(reported, limited) << outcome.report;
  }
}

// ---- Binary bytes and long lines ------------------------------------------------------

TEST(BinaryFiles, EveryByteReachesACellButTheConsoleControls) {
  // 16 lines of 16 byte values each, every value followed by a blank. The CR
  // ends lines, the colour code and the tab are the viewer's own: those three
  // and the console's controls (bell, backspace, line feed) stand as dots.
  auto isDot = [](int value) {
    return value == 3 || value == 7 || value == 8 || value == 9 || value == 10 || value == 13;
  };
  std::string bytes;
  for (int line = 0; line < 16; ++line) {
    for (int i = 0; i < 16; ++i) {
      int value = 16 * line + i;
      bytes += isDot(value) ? '.' : static_cast<char>(value);
      bytes += ' ';
    }
    bytes += "\r\n";
  }
  // The controls act as the console makes them act: the bell writes nothing,
  // the backspace steps back over B, the line feed goes down a row.
  bytes += "A\007B\010C\nD\r\n";
  Workspace work;
  harness::WriteFile(work.File("binary.bin"), bytes);
  RunResult result = RunIn(work.path, {"binary.bin"}, {Extended(kF4)});
  EXPECT_TRUE(result.scriptRanOut);
  for (int value = 0; value < 256; ++value) {
    if (isDot(value)) continue;
    const int row = 2 + value / 16;
    const int column = 1 + 2 * (value % 16);
    EXPECT_EQ(harness::Character(row, column), value) << "byte " << value;
    EXPECT_EQ(harness::Attribute(row, column), 7) << "byte " << value;
  }
  EXPECT_EQ(harness::RowTrimmed(18), "AC");
  EXPECT_EQ(harness::RowTrimmed(19), "  D");
  EXPECT_TRUE(shell::Screen.bellPending);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const uint8_t c = harness::Character(row, column);
      EXPECT_TRUE(c != 7 && c != 8 && c != 10 && c != 13) << "row " << row << " column " << column;
    }
  }
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("BINARY.BIN", 17, 1, 1).text);
}

TEST(LongLines, RowsKeepTheFirst255BytesAndTheNextLinesComeThrough) {
  auto pattern = [](size_t length) {
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('A' + i % 26);
    return text;
  };
  const std::vector<size_t> lengths = {255, 256, 100000};
  std::string bytes;
  for (size_t length : lengths) bytes += pattern(length) + "\r\n";
  bytes += "after one\r\nafter two\r\n";
  Workspace work;
  harness::WriteFile(work.File("long.txt"), bytes);
  RunResult result = RunIn(work.path, {"long.txt"}, {Extended(kF4)});
  EXPECT_TRUE(result.scriptRanOut);
  EXPECT_EQ(viewer::View.LineCount, 5);
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(segments::PageBuffer[static_cast<size_t>(row)].ToString(), pattern(255)) << "row " << row;
    EXPECT_EQ(harness::Row(row + 1), pattern(79) + " ") << "screen row " << row + 1;
  }
  EXPECT_EQ(harness::RowTrimmed(5), "after one");
  EXPECT_EQ(harness::RowTrimmed(6), "after two");
  EXPECT_EQ(harness::RowTrimmed(7), "");
  EXPECT_EQ(ShownStatus().text, ExpectedStatus("LONG.TXT", 5, 1, 1).text);
}

// ---- Names of every kind ----------------------------------------------------------------

// The last bytes of a name, which a file's first line repeats.
std::string Tail(const std::string& name) { return name.size() > 20 ? name.substr(name.size() - 20) : name; }

TEST(Names, ViewedByExactNameAndByTheProgramsOwnExpansion) {
  const std::string longDirectory = "dir-" + std::string(196, 'd');      // 200 bytes
  const std::string longName = "name-" + std::string(91, 'n') + ".txt";  // 100 bytes
  struct Case {
    std::string name;  // relative to the workspace
    std::string pattern;
  };
  const Case cases[] = {
      {"with blanks in it.txt", "with *in it.txt"},
      {"caf\xC3\xA9 \xE2\x98\xBA.txt", "caf?? *.txt"},  // UTF-8: e acute (two bytes), a smiling face
      {"-leading-dash.txt", "-lead*"},
      {"back\\slash.txt", "back\\*"},
      {longDirectory + "/" + longName, longDirectory + "/name-*.txt"},
  };
  ASSERT_EQ(cases[4].name.size(), 301u);
  for (const Case& c : cases) {
    for (const std::string& argument : {c.name, c.pattern}) {
      SCOPED_TRACE(argument);
      Workspace work;
      if (c.name.find('/') != std::string::npos) {
        ASSERT_EQ(::mkdir(work.File(longDirectory).c_str(), 0755), 0);
      }
      harness::WriteFile(work.File(c.name), "the file is " + Tail(c.name) + "\r\n");
      viewertest::StatusLine status;
      std::string firstLine;
      harness::KeyActions actions;
      actions.At(1, [&] {
        status = ShownStatus();
        firstLine = harness::RowTrimmed(2);
      });
      // After --, as a name that starts with - must be given.
      RunResult result = RunIn(work.path, {"--", argument}, {Char('q')});
      ExpectNormalEnd(result);
      EXPECT_EQ(firstLine, "the file is " + Tail(c.name));
      // The name as the program holds it, upper-cased and cut to its field.
      EXPECT_EQ(status.text, ExpectedStatus(UpperAscii(c.name), 1, 1, 1).text);
    }
  }
}

// ---- Several matches of one argument -------------------------------------------------------

TEST(FileSequence, ThreeMatchesAreViewedInByteOrderOfTheirNames) {
  Workspace work;
  // Written out of order; capitals sort before small letters.
  for (const std::string name : {"c.txt", "a.txt", "B.txt"}) {
    harness::WriteFile(work.File(name), "file " + name + "\r\n");
  }
  std::vector<std::string> names;
  std::vector<std::string> firstLines;
  std::vector<std::string> titles;
  harness::KeyActions actions;
  for (int key = 1; key <= 3; ++key) {
    actions.At(key, [&] {
      names.push_back(ShownStatus().text.substr(1, 5));
      firstLines.push_back(harness::RowTrimmed(2));
      titles.push_back(harness::RowTrimmed(1));
    });
  }
  RunResult result = RunIn(work.path, {"*.txt"}, {Char('q'), Char('Q'), Char('q')});
  ExpectNormalEnd(result);
  EXPECT_EQ(names, (std::vector<std::string>{"B.TXT", "A.TXT", "C.TXT"}));
  EXPECT_EQ(firstLines, (std::vector<std::string>{"file B.txt", "file a.txt", "file c.txt"}));
  // Each view is the viewer's own screen, its title bar with both end glyphs.
  for (const std::string& title : titles) {
    EXPECT_EQ(title.substr(0, 1), "\xDD");
    EXPECT_NE(title.find(harness::ProgramTitle()), std::string::npos);
  }
}

}  // namespace
