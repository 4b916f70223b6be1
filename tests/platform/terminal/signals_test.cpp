// Signals against the real program on a pty: every signal that would end it
// silently ends it as SIGTERM does, the ones that dump core restore the
// terminal first (a fault on a worker thread too), two end signals together
// keep the first one's end (one never interrupts the other's handler), a size
// limit on standard output cannot change the exit code, and an end while the
// program waits for a slow `lp` takes effect at once, with lp in a session
// of its own and the default signals.
#include "platform/terminal/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "harness.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/terminal/terminal.h"
#include "support/pty_harness.h"
#include "support/shadow_terminal.h"

namespace {

using ptyharness::PtyProcess;

constexpr const char* kAlternateScreenOff = "\x1b[?1049l";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The modes of a fresh pty: what the program must leave behind.
struct termios FreshPtyModes() {
  struct termios modes {};
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &modes);
    close(slave);
    close(master);
  }
  return modes;
}

void ExpectSameModes(const struct termios& left, const struct termios& right) {
  EXPECT_EQ(left.c_iflag, right.c_iflag);
  EXPECT_EQ(left.c_oflag, right.c_oflag);
  EXPECT_EQ(left.c_lflag, right.c_lflag);
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(left.c_cc[i], right.c_cc[i]) << "c_cc[" << i << "]";
}

class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = harness::MakeTempDirectory();
    harness::WriteFile(directory + "/long.txt", harness::NumberedLines(200, "Line "));
    environment = {"TERM=xterm-256color", "LC_ALL=C.UTF-8"};
    // The signals that dump core must not leave cores behind.
    struct rlimit none {};
    getrlimit(RLIMIT_CORE, &savedCoreLimit);
    none.rlim_max = savedCoreLimit.rlim_max;
    setrlimit(RLIMIT_CORE, &none);
  }
  void TearDown() override {
    setrlimit(RLIMIT_CORE, &savedCoreLimit);
    harness::RemoveTree(directory);
  }

  void StartViewing(PtyProcess& process) {
    ASSERT_TRUE(ptyharness::StartInPty(process, {SKIMLORE_BINARY, directory + "/long.txt"}, environment));
    ASSERT_TRUE(ptyharness::ReadUntilWaiting(process)) << process.output;
    ASSERT_TRUE(Contains(shadowterminal::TextShownAfter(process.output), "\nLine 23\n")) << process.output;
  }

  // What came after the terminal was given back: the final rows.
  static std::string AfterTheMainScreen(const PtyProcess& process) {
    size_t off = process.output.rfind(kAlternateScreenOff);
    return off == std::string::npos ? std::string() : process.output.substr(off);
  }

  std::string directory;
  std::vector<std::string> environment;
  struct rlimit savedCoreLimit {};
};

TEST_F(Signals, SignalsThatWouldEndSilentlyEndAsSigtermDoes) {
  const struct termios fresh = FreshPtyModes();
  for (int signalNumber : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(strsignal(signalNumber));
    PtyProcess process;
    StartViewing(process);
    kill(process.pid, signalNumber);
    EXPECT_EQ(ptyharness::WaitForExit(process), 128 + signalNumber);
    EXPECT_TRUE(Contains(AfterTheMainScreen(process), "Skimlore v")) << "the final rows: " << process.output;
    struct termios after {};
    ASSERT_EQ(tcgetattr(process.master, &after), 0);
    ExpectSameModes(after, fresh);
  }
}

TEST_F(Signals, SignalsThatDumpCoreGiveTheTerminalBackFirst) {
  const struct termios fresh = FreshPtyModes();
  for (int signalNumber : {SIGXCPU, SIGSYS, SIGTRAP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    PtyProcess process;
    StartViewing(process);
    kill(process.pid, signalNumber);
    EXPECT_EQ(ptyharness::WaitForExit(process), 128 + signalNumber)
        << "the default action, after the terminal";
    EXPECT_TRUE(Contains(process.output, kAlternateScreenOff));
    struct termios after {};
    ASSERT_EQ(tcgetattr(process.master, &after), 0);
    ExpectSameModes(after, fresh);
  }
}

TEST_F(Signals, TwoEndSignalsTogetherEndAsTheFirstWithTheFinalRows) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    PtyProcess process;
    StartViewing(process);
    kill(process.pid, SIGTERM);
    kill(process.pid, SIGHUP);
    EXPECT_EQ(ptyharness::WaitForExit(process), 128 + SIGTERM);
    EXPECT_TRUE(Contains(AfterTheMainScreen(process), "Skimlore v")) << process.output;
  }
}

TEST_F(Signals, AnEndSignalBeforeTheHandlersAreInWaitsForThem) {
  // Sent before the program starts, blocked: it reaches the program's own
  // handler, as one in its first moments does, and ends it the program's
  // way (an exit with 128 + the signal, not the signal's default). Also
  // when a small stack limit has the program start itself again.
  for (rlim_t stack : {rlim_t{8} << 20, rlim_t{512} << 10}) {
    SCOPED_TRACE(std::to_string(stack >> 10) + " KiB of stack");
    ptyharness::StartLimits limits;
    limits.limits = {{RLIMIT_STACK, stack, RLIM_INFINITY}};
    PtyProcess process;
    ASSERT_TRUE(ptyharness::StartInPtyUnder(process, {SKIMLORE_BINARY, directory + "/long.txt"}, environment,
                                            limits, {SIGTERM}));
    EXPECT_EQ(ptyharness::WaitForExit(process), 128 + SIGTERM) << process.output;
    EXPECT_EQ(process.endSignal, 0) << "ended by the signal's default action";
  }
}

TEST_F(Signals, AnEndSignalNeverInterruptsAnothersHandler) {
  // In a child of the test on a pty of its own: SIGTERM comes just as the
  // handler of SIGHUP takes the first end. Let in there, it would be taken
  // as the first and then overwritten by SIGHUP; held off, it comes after,
  // and the SIGTERM among them counts first.
  PtyProcess process;
  ASSERT_TRUE(ptyharness::StartFunctionInPty(
      process,
      [] {
        shell::ResetScreen();
        shell::UseTerminalConsole();
        shell::InstallSignalHandlers();
        shell::WhileTakingFirstEnd = [] { kill(getpid(), SIGTERM); };
        raise(SIGHUP);
        try {
          shell::ActOnPendingEnd();
        } catch (const shell::ProgramEnded& end) {
          return end.exitCode;
        }
        return 90;  // no end was raised at all
      },
      environment));
  EXPECT_EQ(ptyharness::WaitForExit(process), 128 + SIGTERM) << process.output;
}

TEST_F(Signals, AFaultOnAWorkerThreadGivesTheTerminalBackAndEndsWithItsSignal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers report a fault themselves, so the program leaves it to them";
#endif
  const struct termios fresh = FreshPtyModes();
  PtyProcess process;
  ASSERT_TRUE(ptyharness::StartFunctionInPty(
      process,
      [] {
        shell::ResetScreen();
        shell::UseTerminalConsole();
        shell::UseTerminalDevice("/dev/tty");
        shell::InstallSignalHandlers();
        shell::TerminalUpdate();  // takes the terminal over
        if (!shell::TerminalTakenOver()) return 91;
        pthread_t worker;
        auto faults = [](void*) -> void* {
          raise(SIGSEGV);  // a fault on this thread
          return nullptr;
        };
        if (!shell::StartWorkerThread(worker, faults, nullptr)) return 92;
        pthread_join(worker, nullptr);
        return 93;  // the fault never reached a handler
      },
      environment));
  EXPECT_EQ(ptyharness::WaitForExit(process), 128 + SIGSEGV) << "the fault's own end, after the terminal";
  EXPECT_TRUE(Contains(process.output, kAlternateScreenOff)) << process.output;
  struct termios after {};
  ASSERT_EQ(tcgetattr(process.master, &after), 0);
  ExpectSameModes(after, fresh);
}

TEST_F(Signals, AFileSizeLimitOnStandardOutputLeavesTheExitCodeAlone) {
  const std::string out = directory + "/out.txt";
  const std::string err = directory + "/err.txt";
  for (const std::string& name : {std::string("missing.txt"), std::string()}) {
    SCOPED_TRACE(name.empty() ? "no argument" : name);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct rlimit zero {};
      setrlimit(RLIMIT_FSIZE, &zero);
      int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int input = open("/dev/null", O_RDONLY);
      dup2(input, 0);
      dup2(output, 1);
      dup2(error, 2);
      std::string binary = SKIMLORE_BINARY;
      std::string argument = directory + "/" + name;
      char* withName[] = {binary.data(), argument.data(), nullptr};
      char* alone[] = {binary.data(), nullptr};
      execv(binary.c_str(), name.empty() ? alone : withName);
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, name.empty() ? 1 : 2);
    EXPECT_EQ(harness::ReadFile(out), "") << "the limit let nothing through";
  }
}

// A stand-in for lp that takes the job, notes its pid and the signals it
// ignores, and then takes far longer than any test may wait.
class SlowPrinter : public Signals {
 protected:
  void SetUp() override {
    Signals::SetUp();
    std::string bin = directory + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    // Its files live where the test says, through the environment.
    harness::WriteFile(bin + "/lp",
                       "#!/bin/sh\n"
                       "echo $$ > \"$LP_DIR/lp.pid\"\n"
                       "grep '^SigIgn' /proc/$$/status > \"$LP_DIR/lp.ignored\"\n"
                       "cat > \"$LP_DIR/job\"\n"
                       "touch \"$LP_DIR/lp.waiting\"\n"
                       "exec sleep 30\n");
    ASSERT_EQ(chmod((bin + "/lp").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    environment.push_back("LP_DIR=" + directory);
    environment.push_back("PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  }
  void TearDown() override {
    std::string pid = harness::ReadFile(directory + "/lp.pid");
    if (!pid.empty()) kill(std::atoi(pid.c_str()), SIGKILL);
    Signals::TearDown();
  }

  // P, then waits until lp holds the whole job and the program waits for it.
  void PrintAndWait(PtyProcess& process) {
    StartViewing(process);
    ptyharness::SendBytes(process, "p");
    struct stat marker {};
    for (int i = 0; i < 500 && stat((directory + "/lp.waiting").c_str(), &marker) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(stat((directory + "/lp.waiting").c_str(), &marker), 0) << "lp never got the job";
    ASSERT_TRUE(ptyharness::ReadUntilWaiting(process)) << "the program waits for lp";
  }
};

TEST_F(SlowPrinter, CtrlCWhileWaitingForLpIsTheBreakAndEndsAtOnce) {
  PtyProcess process;
  PrintAndWait(process);
  ptyharness::SendBytes(process, "\x03");  // through the terminal, to its foreground group
  EXPECT_EQ(ptyharness::WaitForExit(process, 5000), 255) << "lp takes 30 s; the break must not wait for it";
  std::string after = AfterTheMainScreen(process);
  // "^C" at the cursor, wherever the row ends it.
  std::string joined;
  for (char c : after) {
    if (c != '\r' && c != '\n') joined += c;
  }
  EXPECT_EQ(joined.substr(joined.size() >= 2 ? joined.size() - 2 : 0), "^C") << process.output;
  EXPECT_FALSE(Contains(process.output, "skimlore:")) << "the break's report, no plain-words line";
  EXPECT_FALSE(Contains(process.output, "Runtime error")) << process.output;
  EXPECT_TRUE(Contains(harness::ReadFile(directory + "/job"), "Line 23\r\n")) << "lp had the whole job";
  std::string pid = harness::ReadFile(directory + "/lp.pid");
  EXPECT_EQ(kill(std::atoi(pid.c_str()), 0), 0) << "lp is left to finish on its own";
}

TEST_F(SlowPrinter, AnEndSignalWhileWaitingForLpEndsAtOnce) {
  PtyProcess process;
  PrintAndWait(process);
  kill(process.pid, SIGTERM);
  EXPECT_EQ(ptyharness::WaitForExit(process, 5000), 128 + SIGTERM);
  EXPECT_TRUE(Contains(AfterTheMainScreen(process), "Skimlore v")) << process.output;
}

TEST_F(SlowPrinter, LpGetsTheDefaultSignalsBack) {
  PtyProcess process;
  PrintAndWait(process);
  std::string line = harness::ReadFile(directory + "/lp.ignored");  // "SigIgn:\t<hex mask>"
  ASSERT_NE(line.find(':'), std::string::npos) << line;
  unsigned long long ignored = std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << line;
  EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << line;
  kill(process.pid, SIGTERM);
  EXPECT_EQ(ptyharness::WaitForExit(process, 5000), 128 + SIGTERM);
}

}  // namespace
