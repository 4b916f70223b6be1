// What the program sends to its terminal, byte for byte, on a pty: no
// takeover for a run that ends at once, only changed cells and scrolls as
// scrolls, silence while idle, the terminal modes, bracketed paste and what a
// paste does (of any length, in the viewer, the help screen and both prompts;
// in pieces far apart; with a start mark inside; with no end mark), the
// ending signals, and runtime error 162 for a terminal type that cannot show
// the screen (a missing controlling terminal: no_terminal_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "harness.h"
#include "platform/terminal/key_decoder.h"
#include "support/pty_harness.h"
#include "support/shadow_terminal.h"

namespace {

using ptyharness::PtyProcess;

constexpr const char* kAlternateScreenOn = "\x1b[?1049h";
constexpr const char* kAlternateScreenOff = "\x1b[?1049l";
constexpr const char* kPasteOn = "\x1b[?2004h";
constexpr const char* kPasteOff = "\x1b[?2004l";

constexpr const char* kPasteStart = "\x1b[200~";
constexpr const char* kPasteEnd = "\x1b[201~";

// The bytes a terminal sends for a paste of `text` in bracketed paste mode.
std::string Paste(const std::string& text) { return kPasteStart + text + kPasteEnd; }

// Commands of the viewer and the keys that end a prompt or a screen, in
// turn: x and q end the program, Esc and CR end a prompt, digits and letters
// fill one. (The byte 3 stays out: the pty itself makes it a SIGINT.)
constexpr std::string_view kPastePattern = "12x q\x1b\rGs";

std::string PasteText(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kPastePattern[i % kPastePattern.size()];
  return text;
}

// What a field keeps of `text`: its first `width` characters it accepts.
std::string FieldKeeps(const std::string& text, size_t width, bool digitsOnly) {
  std::string kept;
  for (char c : text) {
    if (kept.size() == width) break;
    const bool accepted = digitsOnly ? c >= '0' && c <= '9' : static_cast<unsigned char>(c) >= 0x20;
    if (accepted) kept += c;
  }
  return kept;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether "Line n" (and not a longer number) was sent.
bool SendsLine(const std::string& text, int line) {
  std::string name = "Line " + std::to_string(line);
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    size_t after = at + name.size();
    if (after >= text.size() || text[after] < '0' || text[after] > '9') return true;
  }
  return false;
}

std::string Shown(const PtyProcess& process) { return shadowterminal::TextShownAfter(process.output); }

class OnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = harness::MakeTempDirectory();
    harness::WriteFile(directory + "/long.txt", harness::NumberedLines(200, "Line "));
    environment = {"TERM=xterm-256color", "LC_ALL=C.UTF-8"};
  }
  void TearDown() override { harness::RemoveTree(directory); }

  // Starts the viewer on long.txt and waits until its first screen is out
  // and it waits for a key.
  void StartViewing(PtyProcess& process) {
    ASSERT_TRUE(ptyharness::StartInPty(process, {SKIMLORE_BINARY, directory + "/long.txt"}, environment));
    ASSERT_TRUE(ptyharness::ReadUntilWaiting(process)) << process.output;
    ASSERT_TRUE(Contains(Shown(process), "\nLine 23\n")) << Shown(process);
  }

  // Sends `keys` and gives all the program sends for them, once it waits
  // for the next.
  static std::string Answer(PtyProcess& process, const std::string& keys, int timeoutMs = 5000) {
    const size_t before = process.output.size();
    ptyharness::SendBytes(process, keys);
    EXPECT_TRUE(ptyharness::ReadUntilWaiting(process, timeoutMs)) << process.output.substr(before, 2000);
    return process.output.substr(before);
  }

  // Sends `keys` and waits until the screen shows `text`, then until the
  // program waits for the next key.
  static void OpenWith(PtyProcess& process, const std::string& keys, const std::string& text) {
    ptyharness::SendBytes(process, keys);
    ASSERT_TRUE(ptyharness::ReadUntilHolds(process, [&process, &text] {
      return Contains(Shown(process), text);
    })) << Shown(process);
    ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  }

  // Reads what the program sends for `ms`: a gap in what the test types.
  static void Pause(PtyProcess& process, int ms) {
    ptyharness::ReadUntilHolds(
        process, [] { return false; }, ms);
  }

  static bool StillRunning(const PtyProcess& process) {
    siginfo_t info{};
    return process.pid > 0 &&
           waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  std::string directory;
  std::vector<std::string> environment;
};

TEST_F(OnPty, ARunThatEndsAtOnceNeverTakesTheTerminalOver) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{SKIMLORE_BINARY}, {SKIMLORE_BINARY, directory + "/missing.txt"}}) {
    PtyProcess process;
    ASSERT_TRUE(ptyharness::StartInPty(process, arguments, environment));
    EXPECT_EQ(ptyharness::WaitForExit(process), arguments.size() == 1 ? 1 : 2);
    EXPECT_FALSE(Contains(process.output, kAlternateScreenOn)) << process.output;
    EXPECT_FALSE(Contains(process.output, "\x1b[")) << "no escape sequence at all: " << process.output;
    EXPECT_TRUE(Contains(process.output, arguments.size() == 1 ? "At least one filename must be specified!"
                                                               : "File not found! - "))
        << process.output;
  }
}

TEST_F(OnPty, AOneRowScrollSendsTheNewRowOnlyAndIdleSendsNothing) {
  PtyProcess process;
  StartViewing(process);
  EXPECT_TRUE(Contains(process.output, kAlternateScreenOn));
  // Idle, the viewer wakes every refresh interval to look for keys: through
  // eight of those it sends nothing.
  const size_t drawn = process.output.size();
  ASSERT_TRUE(ptyharness::ReadThroughWakeups(process, 8));
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  EXPECT_EQ(process.output.substr(drawn), "") << "an idle viewer keeps the terminal quiet";

  std::string scroll = Answer(process, "\x1b[B");  // Down
  EXPECT_TRUE(SendsLine(scroll, 24)) << scroll;
  for (int line = 2; line <= 23; ++line)
    EXPECT_FALSE(SendsLine(scroll, line)) << "line " << line << " resent";
  EXPECT_LT(scroll.size(), 400u) << scroll;

  std::string back = Answer(process, "\x1b[A");  // Up scrolls the other way
  EXPECT_TRUE(SendsLine(back, 1)) << back;
  for (int line = 2; line <= 24; ++line) EXPECT_FALSE(SendsLine(back, line)) << "line " << line << " resent";

  ptyharness::SendBytes(process, "\x1b");  // Esc ends the program
  EXPECT_EQ(ptyharness::WaitForExit(process), 0);
  size_t off = process.output.rfind(kAlternateScreenOff);
  ASSERT_NE(off, std::string::npos) << process.output;
  EXPECT_TRUE(Contains(process.output.substr(off), "Skimlore v"))
      << "the final rows come after the main screen";
}

TEST_F(OnPty, TheTerminalModesWhileViewing) {
  PtyProcess process;
  StartViewing(process);
  struct termios modes {};
  ASSERT_EQ(tcgetattr(process.master, &modes), 0);
  EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
  EXPECT_NE(modes.c_lflag & ISIG, 0u);
  EXPECT_EQ(modes.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(modes.c_cc[VINTR], 3);
  EXPECT_EQ(modes.c_cc[VSUSP], 26);
  EXPECT_EQ(modes.c_cc[VQUIT], _POSIX_VDISABLE);
  EXPECT_EQ(modes.c_cc[VLNEXT], _POSIX_VDISABLE);
  EXPECT_EQ(modes.c_cc[VDISCARD], _POSIX_VDISABLE);
  // Ctrl-\\, Ctrl-V and Ctrl-O are plain keys: no SIGQUIT, nothing held back.
  ptyharness::SendBytes(process, "\x1c\x16\x0f\x11");
  EXPECT_TRUE(ptyharness::ReadUntilWaiting(process)) << "the viewer takes them and waits for more";
  int status = 0;
  EXPECT_EQ(waitpid(process.pid, &status, WNOHANG), 0) << "the viewer is still running";
  // Ctrl-S is a key (the exact-case search), not a stop of the output: the
  // prompt it opens is drawn.
  const size_t before = process.output.size();
  ptyharness::SendBytes(process, "\x13");
  EXPECT_TRUE(ptyharness::ReadUntil(process, "Search:", 5000, before)) << process.output.substr(before);
  kill(process.pid, SIGTERM);
  EXPECT_EQ(ptyharness::WaitForExit(process), 128 + SIGTERM);
}

TEST_F(OnPty, BracketedPasteIsOnWhileTheTerminalIsHeldAndOffOnEveryWayOut) {
  struct Way {
    const char* what;
    std::string keys;
    int signalNumber;
    int exitCode;
  };
  // No `lp` on PATH: P ends in runtime error 160.
  environment.push_back("PATH=" + directory);
  const Way ways[] = {
      {"Esc", "\x1b", 0, 0},
      {"Ctrl-C", "\x03", 0, 255},
      {"a runtime error", "p", 0, 160},
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    PtyProcess process;
    StartViewing(process);
    size_t on = process.output.find(kPasteOn);
    ASSERT_NE(on, std::string::npos) << process.output;
    EXPECT_LT(on, process.output.find("Line 1")) << "asked for before anything is drawn";
    if (way.signalNumber != 0) {
      kill(process.pid, way.signalNumber);
    } else {
      ptyharness::SendBytes(process, way.keys);
    }
    EXPECT_EQ(ptyharness::WaitForExit(process), way.exitCode);
    size_t off = process.output.rfind(kPasteOff);
    ASSERT_NE(off, std::string::npos) << process.output;
    EXPECT_GT(off, process.output.rfind(kPasteOn));
    EXPECT_LT(off, process.output.rfind(kAlternateScreenOff));
  }
  // Ctrl-Z: off while stopped, on again when back. (The pty's process group
  // has no shell to stop it for, so it is back at once.)
  PtyProcess process;
  StartViewing(process);
  size_t before = process.output.size();
  ptyharness::SendBytes(process, "\x1a");
  ASSERT_TRUE(ptyharness::ReadUntil(process, kPasteOff, 5000, before)) << process.output.substr(before);
  size_t off = process.output.find(kPasteOff, before);
  ASSERT_TRUE(ptyharness::ReadUntil(process, kPasteOn, 5000, off)) << process.output.substr(before);
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  ptyharness::SendBytes(process, "\x1b");
  EXPECT_EQ(ptyharness::WaitForExit(process), 0);
  EXPECT_GT(process.output.rfind(kPasteOff), process.output.rfind(kPasteOn));
}

TEST_F(OnPty, APasteIsDroppedInTheViewerAndTypedIntoThePrompts) {
  std::string lines = harness::NumberedLines(200, "Line ");
  const std::string marked = "Line 150\r\n";
  lines.replace(lines.find(marked), marked.size(), "paste xq caf\x82 here\r\n");
  harness::WriteFile(directory + "/long.txt", lines);
  PtyProcess process;
  StartViewing(process);

  // In the viewer: x, q, Esc and CR are no commands, nothing else either.
  EXPECT_EQ(Answer(process, Paste("x q\x1b\r\x1b[BGs/ 42")), "") << "nothing changed on the screen";
  EXPECT_TRUE(StillRunning(process));
  size_t before = process.output.size();

  // Go to line: the digits of the paste, its Esc and CR dropped; only the
  // Enter typed after it ends the prompt.
  ptyharness::SendBytes(process, "G");
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Go To Line #:", 5000, before)) << process.output.substr(before);
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  Answer(process, Paste("1x\x1b"
                        "5\rq"
                        "7"));
  ASSERT_TRUE(StillRunning(process));
  before = process.output.size();
  ptyharness::SendBytes(process, "\r");
  EXPECT_TRUE(ptyharness::ReadUntilHolds(process, [&process] { return Contains(Shown(process), "157,1"); }))
      << "the status row's line and column: " << Shown(process);
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));

  // Search: the text as typed (UTF-8 as code page 437), up to the Enter typed.
  Answer(process, "\x1b[H");  // Home: back to line 1
  ptyharness::SendBytes(process, "s");
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Search:", 5000, before)) << process.output.substr(before);
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  Answer(process, Paste("xq\x1b\r caf\xc3\xa9"));
  ASSERT_TRUE(StillRunning(process));
  before = process.output.size();
  ptyharness::SendBytes(process, "\r");
  EXPECT_TRUE(ptyharness::ReadUntil(process, "xq caf\xc3\xa9", 5000, before))
      << "the match, marked: " << process.output.substr(before);
  EXPECT_TRUE(ptyharness::ReadUntil(process, "150", 5000, before)) << process.output.substr(before);
  EXPECT_TRUE(ptyharness::ReadUntilWaiting(process));
  ptyharness::SendBytes(process, "\x1b");
  EXPECT_EQ(ptyharness::WaitForExit(process), 0);
}

TEST_F(OnPty, APasteOfAnyLengthIsNeverReadAsCommands) {
  for (size_t length : {size_t{4000}, size_t{4100}, size_t{20000}, size_t{100000}}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    const std::string text = PasteText(length);
    const std::string paste = kPasteStart + text + kPasteEnd;
    PtyProcess process;
    StartViewing(process);

    EXPECT_EQ(Answer(process, paste, 20000), "") << "the viewer: nothing changed on the screen";
    ASSERT_TRUE(StillRunning(process));

    OpenWith(process, "\x1bOP", "Control Keys");  // F1
    EXPECT_EQ(Answer(process, paste, 20000), "") << "the help screen stays";
    ASSERT_TRUE(StillRunning(process));
    OpenWith(process, " ", "\nLine 23\n");  // a typed key closes it

    OpenWith(process, "G", "Go To Line #:");
    Answer(process, paste, 20000);
    ASSERT_TRUE(StillRunning(process));
    EXPECT_TRUE(Contains(Shown(process), "Go To Line #: " + FieldKeeps(text, 10, true)))
        << "the field holds the paste's first digits, its CR no Enter: " << Shown(process);
    OpenWith(process, "\x1b", "\nLine 23\n");  // the prompt ends on the Esc typed

    OpenWith(process, "s", "Search:");
    Answer(process, paste, 20000);
    ASSERT_TRUE(StillRunning(process));
    EXPECT_TRUE(Contains(Shown(process), "Search: " + FieldKeeps(text, 37, false)))
        << "the field holds the paste's first characters: " << Shown(process);

    ptyharness::SendBytes(process, "\x1b");  // the search prompt ends; its empty text searches nothing
    ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
    ptyharness::SendBytes(process, "\x1b");
    EXPECT_EQ(ptyharness::WaitForExit(process), 0);
  }
}

TEST_F(OnPty, APasteInPiecesFarApartIsOnePaste) {
  for (int gapMs : {200, 1500}) {
    SCOPED_TRACE(std::to_string(gapMs) + " ms apart");
    PtyProcess process;
    StartViewing(process);
    const size_t before = process.output.size();
    ptyharness::SendBytes(process, std::string(kPasteStart) + "xq");
    Pause(process, gapMs);
    EXPECT_EQ(Answer(process, std::string("Q\x1b\r\x1b[B") + kPasteEnd), "");
    EXPECT_EQ(process.output.substr(before), "") << "the viewer: nothing changed on the screen";
    ASSERT_TRUE(StillRunning(process));

    // Its end mark, too, may come in pieces.
    OpenWith(process, "G", "Go To Line #:");
    ptyharness::SendBytes(process, std::string(kPasteStart) + "1x\x1b");
    Pause(process, gapMs);
    ptyharness::SendBytes(process, "\r2\x1b[2");
    Pause(process, gapMs);
    Answer(process, "01~");
    ASSERT_TRUE(StillRunning(process));
    EXPECT_TRUE(Contains(Shown(process), "Go To Line #: 12 ")) << Shown(process);
    OpenWith(process, "\r", "\nLine 34\n");  // line 12 at the top
    ptyharness::SendBytes(process, "\x1b");
    EXPECT_EQ(ptyharness::WaitForExit(process), 0);
  }
}

TEST_F(OnPty, AStartMarkInsideAPasteIsDropped) {
  PtyProcess process;
  StartViewing(process);
  OpenWith(process, "s", "Search:");
  Answer(process, std::string(kPasteStart) + "ab" + kPasteStart + "cd" + kPasteEnd);
  EXPECT_TRUE(Contains(Shown(process), "Search: abcd ")) << Shown(process);
  EXPECT_FALSE(Contains(Shown(process), "200~")) << Shown(process);
  // One end mark ends the paste: the Enter typed after it is a key.
  OpenWith(process, "\r", "Search String Not Found");
  ptyharness::SendBytes(process, "\x1b");  // the message goes
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  ptyharness::SendBytes(process, "\x1b");
  EXPECT_EQ(ptyharness::WaitForExit(process), 0);
}

TEST_F(OnPty, APasteWhoseEndNeverComesEndsAfterThePasteWait) {
  PtyProcess process;
  StartViewing(process);
  ptyharness::SendBytes(process, std::string(kPasteStart) + "xq");
  Pause(process, 1000);
  // Still within the paste: this Down is pasted text, and it starts the
  // paste's wait again.
  ptyharness::SendBytes(process, "\x1b[B");
  Pause(process, shell::kPasteEndWaitMs + 1000);
  ASSERT_TRUE(StillRunning(process));
  EXPECT_TRUE(Contains(Shown(process), "\nLine 23\n")) << Shown(process);
  // The paste has ended: a Down typed now moves one line.
  OpenWith(process, "\x1b[B", "\nLine 24\n");
  EXPECT_FALSE(Contains(Shown(process), "Line 25")) << "one line only: " << Shown(process);
  ptyharness::SendBytes(process, "x");
  EXPECT_EQ(ptyharness::WaitForExit(process), 0) << "X is a key again";
}

TEST_F(OnPty, TheCursorShowsInTheStyleOfItsShapeAndTheTerminalsOwnComesBack) {
  PtyProcess process;
  StartViewing(process);
  std::string prompt = Answer(process, "s");  // the search prompt: the overwrite cursor, lines 7 to 7
  EXPECT_TRUE(Contains(prompt, "\x1b[?25h")) << prompt;
  EXPECT_TRUE(Contains(prompt, "\x1b[3 q")) << "an underline: " << prompt;
  std::string insert = Answer(process, "\x1b[2~");  // Insert: lines 5 to 7
  EXPECT_TRUE(Contains(insert, "\x1b[1 q")) << "a block: " << insert;
  kill(process.pid, SIGTERM);
  EXPECT_EQ(ptyharness::WaitForExit(process), 128 + SIGTERM);
  size_t own = process.output.rfind("\x1b[0 q");
  ASSERT_NE(own, std::string::npos);
  EXPECT_LT(own, process.output.rfind(kAlternateScreenOff));
}

TEST_F(OnPty, TheBellRingsAtMostOncePerRefresh) {
  std::string bells;
  for (int line = 1; line <= 40; ++line) bells += "bell \x07 on line " + std::to_string(line) + "\r\n";
  harness::WriteFile(directory + "/bells.txt", bells);
  PtyProcess process;
  ASSERT_TRUE(ptyharness::StartInPty(process, {SKIMLORE_BINARY, directory + "/bells.txt"}, environment));
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process)) << process.output;
  ASSERT_TRUE(Contains(Shown(process), "on line 23\n")) << Shown(process);
  auto rings = std::count(process.output.begin(), process.output.end(), '\x07');
  EXPECT_GE(rings, 1);
  EXPECT_LE(rings, 3u) << "23 rows with a bell each, drawn in one or two refreshes";
  ptyharness::SendBytes(process, "\x1b");
  EXPECT_EQ(ptyharness::WaitForExit(process), 0);
}

TEST_F(OnPty, SigtermAndSighupEndWith128PlusTheSignalAndGiveTheTerminalBack) {
  for (int signalNumber : {SIGTERM, SIGHUP}) {
    PtyProcess process;
    StartViewing(process);
    kill(process.pid, signalNumber);
    EXPECT_EQ(ptyharness::WaitForExit(process), 128 + signalNumber);
    EXPECT_TRUE(Contains(process.output, kAlternateScreenOff)) << signalNumber;
  }
}

struct Window {
  int columns;
  int rows;
};

// Windows past what ncurses can hold, and too small one way and huge the
// other: the program starts as in any window and ends normally on Esc.
TEST_F(OnPty, AWindowOfAnySizeStartsAndEndsNormally) {
  for (Window window : {Window{40000, 25}, Window{80, 40000}, Window{65535, 65535}, Window{1, 65535},
                        Window{40000, 10}, Window{65535, 1}}) {
    SCOPED_TRACE(std::to_string(window.columns) + " x " + std::to_string(window.rows));
    PtyProcess process;
    ASSERT_TRUE(ptyharness::StartInPty(process, {SKIMLORE_BINARY, directory + "/long.txt"}, environment,
                                       window.columns, window.rows));
    bool screenFits = window.columns >= 80 && window.rows >= 24;
    // The notice itself, broken to the window, is the shadow terminal's to read.
    EXPECT_TRUE(ptyharness::ReadUntil(process, screenFits ? "Line 23" : kAlternateScreenOn))
        << process.output;
    EXPECT_TRUE(ptyharness::ReadUntilWaiting(process)) << process.output.substr(0, 2000);
    ptyharness::SendBytes(process, "\x1b");
    EXPECT_EQ(ptyharness::WaitForExit(process), 0) << process.output.substr(0, 2000);
    EXPECT_FALSE(Contains(process.output, "Runtime error")) << process.output.substr(0, 2000);
  }
}

// Resizes to windows of any size are survived, with the memory of the largest
// window ncurses is told of.
TEST_F(OnPty, ResizesToHugeWindowsKeepTheProgramAliveWithFlatMemory) {
  PtyProcess process;
  ASSERT_TRUE(
      ptyharness::StartInPty(process, {SKIMLORE_BINARY, directory + "/long.txt"}, environment, 1000, 1000));
  ASSERT_TRUE(ptyharness::ReadUntil(process, "Line 23")) << process.output;
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  long boundedPeak = ptyharness::StatusKb(process, "VmHWM");
  ASSERT_GT(boundedPeak, 0);
  for (Window window : {Window{65535, 65535}, Window{32767, 32767}, Window{40000, 30}, Window{1, 65535},
                        Window{80, 40000}, Window{80, 25}}) {
    SCOPED_TRACE(std::to_string(window.columns) + " x " + std::to_string(window.rows));
    size_t before = process.output.size();
    ptyharness::ResizePty(process, window.columns, window.rows);
    // A resize is redrawn from a cleared terminal.
    ASSERT_TRUE(ptyharness::ReadUntil(process, "\x1b[2J", 5000, before)) << process.output.substr(before);
    if (window.columns >= 80) {
      EXPECT_TRUE(ptyharness::ReadUntil(process, "Line 23", 5000, before));
    }
    ASSERT_TRUE(ptyharness::ReadUntilWaiting(process)) << "the redraw is all out";
    // Room for what a resize allocates and frees (twice the peak for the
    // sanitizers' quarantine), nothing near what a window's area would cost:
    // 32767 x 32767 cells took 3.5 GB.
    EXPECT_LT(ptyharness::StatusKb(process, "VmHWM"), 2 * boundedPeak + 16384);
  }
  ptyharness::SendBytes(process, "\x1b");
  EXPECT_EQ(ptyharness::WaitForExit(process), 0);
}

TEST_F(OnPty, AnUnknownTerminalTypeIsRuntimeError162) {
  PtyProcess process;
  ASSERT_TRUE(ptyharness::StartInPty(process, {SKIMLORE_BINARY, directory + "/long.txt"},
                                     {"TERM=no-such-terminal", "LC_ALL=C.UTF-8"}));
  EXPECT_EQ(ptyharness::WaitForExit(process), 162);
  EXPECT_TRUE(Contains(process.output, "Runtime error 162 at ")) << process.output;
  EXPECT_TRUE(Contains(process.output,
                       "skimlore: no terminal to show the screen on (unknown terminal type "
                       "'no-such-terminal')"))
      << process.output;
  EXPECT_FALSE(Contains(process.output, kAlternateScreenOn));
}

}  // namespace
