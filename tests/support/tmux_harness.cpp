// The tmux driver: every tmux command runs without a shell, against the
// session's own socket; the pane is polled with timeouts so a test can fail
// but never hang.
#include "tmux_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

// Drives a private tmux server by spawning one tmux client for each command and collecting its
// output. StartSession has to succeed before the pane functions are of use; RunInPane and SendKey
// then act on the pane, and the WaitFor functions poll it, or a file, through PollUntil. Coloured
// captures go through ParseColouredCapture, which sizes its grid from the session's columns and
// rows, so a change of size should go through ResizePane. The destructor kills the server of a
// session that started.
extern char** environ;

namespace tmuxharness {
namespace {

// The session name given at creation and the target of the later pane commands; the two must stay
// the same.
constexpr const char* kTarget = "main";
constexpr int kPollMs = 15;

// Runs tmux with `arguments`; gives its standard output, and its exit status
// in `status`.
std::string Tmux(const TmuxSession& session, const std::vector<std::string>& arguments,
                 int* status = nullptr) {
  // A socket by its full path: -L would leave tmux's folder for sockets
  // (tmux-UID) behind in the temporary folder.
  std::vector<std::string> all = {"tmux", "-S", "/tmp/" + session.socket, "-f", "/dev/null"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // argv points into the strings of `all`, so `all` must not change from here until the spawn.
  // posix_spawnp needs the null at the end.
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int output[2];
  // Close-on-exec keeps both pipe ends out of the child, while the copy made on its standard
  // output stays open. If no pipe can be had, `status` is left as the caller set it.
  if (pipe2(output, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t child = -1;
  int spawned = posix_spawnp(&child, "tmux", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or the read would never see the end of
  // the output.
  close(output[1]);
  std::string text;
  if (spawned == 0) {
    char buffer[4096];
    // The output is drained before waitpid: a child with more to write than the pipe holds would
    // otherwise block while the parent waited for it to exit.
    ssize_t got;
    while ((got = read(output[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  }
  close(output[0]);
  int result = -1;
  if (spawned == 0) waitpid(child, &result, 0);
  // An exit status is passed on as it is; a failed spawn or a death by signal gives -1.
  if (status != nullptr) *status = (spawned == 0 && WIFEXITED(result)) ? WEXITSTATUS(result) : -1;
  return text;
}

// Asks `holds` every kPollMs until it is true (at least once, however late).
bool PollUntil(int timeoutMs, const std::function<bool()>& holds) {
  // A steady clock keeps a change of the system time from stretching or cutting the wait. The
  // deadline is looked at only after `holds` has failed, so the last check can end past it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

// Applies the SGR parameters of one escape sequence to `cell`.
void ApplySgr(const std::string& parameters, PaneCell& cell) {
  // Codes act from left to right: "1;38;5;12" sets bold, then foreground 12. An empty part counts
  // as 0, a reset.
  std::vector<int> values;
  std::stringstream in(parameters);
  std::string part;
  while (std::getline(in, part, ';')) values.push_back(part.empty() ? 0 : std::stoi(part));
  // A sequence with no parameters at all yields no parts, yet it means a reset.
  if (values.empty()) values.push_back(0);
  for (size_t i = 0; i < values.size(); ++i) {
    int v = values[i];
    if (v == 0) {
      cell = PaneCell{};
    } else if (v == 1) {
      cell.bold = true;
    } else if (v == 5) {
      cell.blink = true;
    } else if (v == 7) {
      cell.reverse = true;
    } else if (v == 22) {
      cell.bold = false;
    } else if (v == 25) {
      cell.blink = false;
    } else if (v == 27) {
      cell.reverse = false;
    } else if (v >= 30 && v <= 37) {
      cell.foreground = v - 30;
    } else if (v >= 40 && v <= 47) {
      cell.background = v - 40;
    } else if (v >= 90 && v <= 97) {
      // Bright colours follow the eight plain ones: 91 gives 9, where 31 gives 1.
      cell.foreground = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      cell.background = v - 100 + 8;
    } else if (v == 39) {
      cell.foreground = -1;
    } else if (v == 49) {
      cell.background = -1;
    } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      (v == 38 ? cell.foreground : cell.background) = values[i + 2];
      // Steps over the 5 and the index; otherwise the 5 would be taken for blink and the index for
      // a code of its own.
      i += 2;
    }
  }
}

// The lead byte alone decides: 0xE2, which starts the box-drawing lines, gives 3. ASCII and stray
// continuation bytes give 1, so the parser always moves on.
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Together with the process id this gives each session its own socket, also when several test
// processes run at once.
std::atomic<int> sessionCount{0};

}  // namespace

bool TmuxAvailable() {
  // The probe is never marked started, so its destructor runs no tmux command.
  TmuxSession probe;
  probe.socket = "skimlore-probe-" + std::to_string(getpid());
  int status = -1;
  Tmux(probe, {"-V"}, &status);
  return status == 0;
}

TmuxSession::~TmuxSession() {
  if (!started) return;
  Tmux(*this, {"kill-server"});
  if (!socketPath.empty()) unlink(socketPath.c_str());
}

bool StartSession(TmuxSession& session, int columns, int rows) {
  session.socket = "skimlore-test-" + std::to_string(getpid()) + "-" + std::to_string(sessionCount++);
  session.columns = columns;
  session.rows = rows;
  // The call below carries three commands, parted by arguments that are a lone ";". With
  // remain-on-exit the pane outlives its command, so the last screen can still be captured.
  int status = -1;
  // The pane starts idle; the status line goes before anything runs in it.
  // A sanitizer build's leak check has nowhere to report from a pane, and run
  // at the hang-up that ends the session it can leave the program stalled.
  Tmux(session,
       {"new-session",
        "-d",
        "-e",
        "ASAN_OPTIONS=detect_leaks=0",
        "-s",
        kTarget,
        "-x",
        std::to_string(columns),
        "-y",
        std::to_string(rows),
        "exec sleep 600",
        ";",
        "set-option",
        "-g",
        "status",
        "off",
        ";",
        "set-option",
        "-g",
        "remain-on-exit",
        "on"},
       &status);
  // Set before the calls that follow, so the destructor ends the server whatever they give.
  session.started = status == 0;
  if (!session.started) return false;
  session.socketPath = PaneFormat(session, "#{socket_path}");
  ResizePane(session, columns, rows);
  return true;
}

void RunInPane(TmuxSession& session, const std::string& command) {
  // -k ends what the pane is running, at first the idle sleep, which would otherwise make tmux
  // refuse.
  Tmux(session, {"respawn-pane", "-k", "-t", kTarget, command});
}

void SendKey(TmuxSession& session, const std::string& key, bool literal) {
  // With -l, "Down" is typed as four letters; without it, it is the arrow key.
  if (literal) {
    Tmux(session, {"send-keys", "-t", kTarget, "-l", key});
  } else {
    Tmux(session, {"send-keys", "-t", kTarget, key});
  }
}

void ResizePane(TmuxSession& session, int columns, int rows) {
  session.columns = columns;
  session.rows = rows;
  Tmux(session, {"resize-window", "-t", kTarget, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string CapturePane(TmuxSession& session, bool colours) {
  // -e adds the colour sequences and -N keeps trailing blanks, whose background colours would
  // otherwise be lost.
  if (colours) return Tmux(session, {"capture-pane", "-p", "-e", "-N", "-t", kTarget});
  return Tmux(session, {"capture-pane", "-p", "-t", kTarget});
}

PaneCells CaptureCells(TmuxSession& session) {
  return ParseColouredCapture(CapturePane(session, true), session.columns, session.rows);
}

std::string PaneFormat(TmuxSession& session, const std::string& format) {
  std::string text = Tmux(session, {"display-message", "-p", "-t", kTarget, format});
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string WaitForPane(TmuxSession& session, const std::function<bool(const std::string&)>& ready,
                        int timeoutMs) {
  std::string text;
  // The predicate stores each capture before judging it, so the text returned is the very one
  // `ready` accepted, not a later one.
  if (PollUntil(timeoutMs, [&] { return ready(text = CapturePane(session)); })) return text;
  return {};
}

PaneCells WaitForCells(TmuxSession& session, const std::function<bool(const PaneCells&)>& ready,
                       int timeoutMs) {
  PaneCells cells;
  PollUntil(timeoutMs, [&] { return ready(cells = CaptureCells(session)); });
  return cells;
}

std::string WaitForFormat(TmuxSession& session, const std::string& format, const std::string& value,
                          int timeoutMs) {
  std::string now;
  PollUntil(timeoutMs, [&] { return (now = PaneFormat(session, format)) == value; });
  return now;
}

std::string WaitForFile(const std::string& path, int timeoutMs) {
  struct stat info {};
  if (!PollUntil(timeoutMs, [&] { return stat(path.c_str(), &info) == 0; })) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

PaneCells ParseColouredCapture(const std::string& capture, int columns, int rows) {
  // Cells the capture does not reach keep an empty text and default colours.
  PaneCells cells(static_cast<size_t>(rows), std::vector<PaneCell>(static_cast<size_t>(columns)));
  // The pen is not reset at a line end, so a colour set in one row carries into the next.
  PaneCell pen;
  size_t row = 0;
  size_t column = 0;
  for (size_t i = 0; i < capture.size();) {
    unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
      size_t end = i + 2;
      while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
      // Only sequences ending in 'm' change the pen; others are skipped. In "\x1b[31mA" `end` is
      // 4, the parameters are "31" and reading goes on at 5. An unfinished sequence ends the loop.
      if (end < capture.size() && capture[end] == 'm') ApplySgr(capture.substr(i + 2, end - i - 2), pen);
      i = end + 1;
      continue;
    }
    if (c == '\n') {
      ++row;
      column = 0;
      ++i;
      continue;
    }
    // Shift out and in, which tmux writes around the alternate character
    // set's letters, take no cell.
    if (c == 0x0E || c == 0x0F) {
      ++i;
      continue;
    }
    size_t length = Utf8Length(c);
    if (row < cells.size() && column < cells[row].size()) {
      PaneCell& cell = cells[row][column];
      // The pen is copied first because it would overwrite the text. Characters outside the grid
      // are dropped, but the column still advances.
      cell = pen;
      cell.text = capture.substr(i, length);
    }
    ++column;
    i += length;
  }
  return cells;
}

std::string CaptureRow(const std::string& capture, int row) {
  std::stringstream in(capture);
  std::string line;
  // Rows count from 1, so row 0 matches nothing and gives "".
  for (int i = 1; std::getline(in, line); ++i) {
    if (i == row) return line;
  }
  return {};
}

}  // namespace tmuxharness
