// Pastes against the real program on a pty: a paste of any length, in the
// viewer, the help screen and both prompts, is never read as commands (a
// prompt's field holds its first characters); a paste in pieces far apart
// is one paste; a start mark inside is dropped; a paste whose end mark never
// comes ends after the paste's wait and the keys work again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "harness.h"
#include "shell/terminal/key_decoder.h"
#include "support/pty_harness.h"
#include "support/shadow_terminal.h"

namespace {

using ptyharness::PtyProcess;

constexpr const char* kPasteStart = "\x1b[200~";
constexpr const char* kPasteEnd = "\x1b[201~";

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

class Pastes : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = harness::MakeTempDirectory();
    harness::WriteFile(directory + "/long.txt", harness::NumberedLines(200, "Line "));
    environment = {"TERM=xterm-256color", "LC_ALL=C.UTF-8"};
  }
  void TearDown() override { harness::RemoveTree(directory); }

  void StartViewing(PtyProcess& process) {
    ASSERT_TRUE(ptyharness::StartInPty(process, {SKIMLORE_BINARY, directory + "/long.txt"}, environment));
    ASSERT_TRUE(ptyharness::ReadUntilWaiting(process)) << process.output;
    ASSERT_TRUE(Contains(Shown(process), "\nLine 23\n")) << Shown(process);
  }

  // Sends `keys` and gives all the program sends for them, once it waits
  // for the next.
  static std::string Answer(PtyProcess& process, const std::string& keys) {
    const size_t before = process.output.size();
    ptyharness::SendBytes(process, keys);
    EXPECT_TRUE(ptyharness::ReadUntilWaiting(process, 20000)) << process.output.substr(before, 2000);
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

  static std::string Shown(const PtyProcess& process) {
    return shadowterminal::TextShownAfter(process.output);
  }

  std::string directory;
  std::vector<std::string> environment;
};

TEST_F(Pastes, APasteOfAnyLengthIsNeverReadAsCommands) {
  for (size_t length : {size_t{4000}, size_t{4100}, size_t{20000}, size_t{100000}}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    const std::string text = PasteText(length);
    const std::string paste = kPasteStart + text + kPasteEnd;
    PtyProcess process;
    StartViewing(process);

    EXPECT_EQ(Answer(process, paste), "") << "the viewer: nothing changed on the screen";
    ASSERT_TRUE(StillRunning(process));

    OpenWith(process, "\x1bOP", "Control Keys");  // F1
    EXPECT_EQ(Answer(process, paste), "") << "the help screen stays";
    ASSERT_TRUE(StillRunning(process));
    OpenWith(process, " ", "\nLine 23\n");  // a typed key closes it

    OpenWith(process, "G", "Go To Line #:");
    Answer(process, paste);
    ASSERT_TRUE(StillRunning(process));
    EXPECT_TRUE(Contains(Shown(process), "Go To Line #: " + FieldKeeps(text, 10, true)))
        << "the field holds the paste's first digits, its CR no Enter: " << Shown(process);
    OpenWith(process, "\x1b", "\nLine 23\n");  // the prompt ends on the Esc typed

    OpenWith(process, "s", "Search:");
    Answer(process, paste);
    ASSERT_TRUE(StillRunning(process));
    EXPECT_TRUE(Contains(Shown(process), "Search: " + FieldKeeps(text, 37, false)))
        << "the field holds the paste's first characters: " << Shown(process);

    ptyharness::SendBytes(process, "\x1b");  // the search prompt ends; its empty text searches nothing
    ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
    ptyharness::SendBytes(process, "\x1b");
    EXPECT_EQ(ptyharness::WaitForExit(process), 0);
  }
}

TEST_F(Pastes, APasteInPiecesFarApartIsOnePaste) {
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
    ptyharness::SendBytes(process, "\r");
    EXPECT_TRUE(
        ptyharness::ReadUntilHolds(process, [&process] { return Contains(Shown(process), "\nLine 34\n"); }))
        << "line 12 at the top: " << Shown(process);
    ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
    ptyharness::SendBytes(process, "\x1b");
    EXPECT_EQ(ptyharness::WaitForExit(process), 0);
  }
}

TEST_F(Pastes, AStartMarkInsideAPasteIsDropped) {
  PtyProcess process;
  StartViewing(process);
  OpenWith(process, "s", "Search:");
  Answer(process, std::string(kPasteStart) + "ab" + kPasteStart + "cd" + kPasteEnd);
  EXPECT_TRUE(Contains(Shown(process), "Search: abcd ")) << Shown(process);
  EXPECT_FALSE(Contains(Shown(process), "200~")) << Shown(process);
  // One end mark ends the paste: the Enter typed after it is a key.
  ptyharness::SendBytes(process, "\r");
  EXPECT_TRUE(ptyharness::ReadUntilHolds(process, [&process] {
    return Contains(Shown(process), "Search String Not Found");
  })) << Shown(process);
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  ptyharness::SendBytes(process, "\x1b");  // the message goes
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  ptyharness::SendBytes(process, "\x1b");
  EXPECT_EQ(ptyharness::WaitForExit(process), 0);
}

TEST_F(Pastes, APasteWhoseEndNeverComesEndsAfterThePasteWait) {
  PtyProcess process;
  StartViewing(process);
  ptyharness::SendBytes(process, std::string(kPasteStart) + "xq");
  Pause(process, 1000);
  // Still within the paste: this Down is pasted text, and it starts the
  // paste's wait again.
  ptyharness::SendBytes(process, "\x1b[B");
  Pause(process, shell::kPasteEndWaitMs + 500);
  ASSERT_TRUE(StillRunning(process));
  EXPECT_TRUE(Contains(Shown(process), "\nLine 23\n")) << Shown(process);
  // The paste has ended: a Down typed now moves one line.
  ptyharness::SendBytes(process, "\x1b[B");
  EXPECT_TRUE(ptyharness::ReadUntilHolds(process, [&process] {
    return Contains(Shown(process), "\nLine 24\n");
  })) << Shown(process);
  ASSERT_TRUE(ptyharness::ReadUntilWaiting(process));
  EXPECT_FALSE(Contains(Shown(process), "Line 25")) << "one line only: " << Shown(process);
  ptyharness::SendBytes(process, "x");
  EXPECT_EQ(ptyharness::WaitForExit(process), 0) << "X is a key again";
}

}  // namespace
