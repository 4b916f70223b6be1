// A tmux driver for tests of the real program on a real terminal emulator: a
// private tmux server (its own socket, no configuration) with one pane of a
// chosen size, keys sent one at a time, and the pane read back as text or as
// cells with their colours. The server is killed when the session ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tmuxharness {

// True when tmux can be run.
bool TmuxAvailable();

// One character cell of the pane as tmux holds it.
struct PaneCell {
  // The character, UTF-8; "" past the end of what tmux reports for the row
  // (the cells it keeps as erased, whose colours it does not give).
  std::string text;
  int foreground = -1;  // a colour index (0-255), -1 for the default
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};
using PaneCells = std::vector<std::vector<PaneCell>>;  // rows, then columns

struct TmuxSession {
  std::string socket;
  std::string socketPath;  // removed at the end, as tmux leaves it behind
  int columns = 80;
  int rows = 25;
  bool started = false;

  TmuxSession() = default;
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;
  ~TmuxSession();
};

// Starts a private server with one idle pane of columns x rows, the status
// line off. Gives false when tmux could not be started.
bool StartSession(TmuxSession& session, int columns, int rows);
// Replaces what runs in the pane by `command` (run by /bin/sh).
void RunInPane(TmuxSession& session, const std::string& command);
// Sends one key by its tmux name ("Down", "Escape", "C-c", "F1") or, with
// `literal`, the text as typed.
void SendKey(TmuxSession& session, const std::string& key, bool literal = false);
void ResizePane(TmuxSession& session, int columns, int rows);
// The pane as text rows (trailing blanks cut by tmux), or with colours.
std::string CapturePane(TmuxSession& session, bool colours = false);
PaneCells CaptureCells(TmuxSession& session);
// A tmux format evaluated for the pane, such as "#{pane_title}".
std::string PaneFormat(TmuxSession& session, const std::string& format);

// Every wait is for the condition the caller names, never for the pane to go
// quiet: a busy machine makes a wait longer, never its outcome different.
// Polls the pane until `ready` holds for its text; gives that text, or ""
// after `timeoutMs`.
std::string WaitForPane(TmuxSession& session, const std::function<bool(const std::string&)>& ready,
                        int timeoutMs = 5000);
// The same for the pane's cells; gives the last cells polled, which are the
// ones `ready` held for unless the time ran out.
PaneCells WaitForCells(TmuxSession& session, const std::function<bool(const PaneCells&)>& ready,
                       int timeoutMs = 5000);
// Polls a format until it evaluates to `value`; gives what it last gave.
std::string WaitForFormat(TmuxSession& session, const std::string& format, const std::string& value,
                          int timeoutMs = 5000);
// Polls until a file exists; gives its contents, or "" after `timeoutMs`. Its
// writer renames it into place once it is written (or has ended before the
// file is waited for), so a file that is there is whole.
std::string WaitForFile(const std::string& path, int timeoutMs = 5000);

// Reads a capture made with colours (capture-pane -e) into cells.
PaneCells ParseColouredCapture(const std::string& capture, int columns, int rows);

// The text of a whole row of a plain capture, "" past its end.
std::string CaptureRow(const std::string& capture, int row);  // row from 1

}  // namespace tmuxharness
