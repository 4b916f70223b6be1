#!/bin/sh
# Makes docs/screenshot.png: the built program in an 80 x 25 tmux pane with
# 256 colours, on samples/tour.txt after a search for "treasure" (the hit
# highlighted, scrolled back up to the top of the file so the tour shows),
# captured with its colours and drawn into a PNG by scripts/ansi_to_png.py.
#
#   scripts/screenshot.sh [BUILD_DIR]     (default: build)
#
# Needs tmux and python3 (Debian: apt-get install tmux python3); it installs
# nothing itself. Build the program first (make build).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$here/$build ;; esac
binary=$build/skimlore
out=$here/docs/screenshot.png

missing=""
for tool in tmux python3; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  echo "screenshot.sh needs:$missing (Debian: apt-get install$missing)" >&2
  exit 1
fi
if [ ! -x "$binary" ]; then
  echo "screenshot.sh: no program at $binary; run make build first" >&2
  exit 1
fi

work=$(mktemp -d /tmp/skimlore-shot-XXXXXX)
# A private server whose socket goes with the work directory.
tmux_() { tmux -S "$work/tmux.sock" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
cp "$here/samples/tour.txt" "$work/tour.txt"

# Waits until row 25 of the pane holds the text $1 (about 5 s at most).
await() {
  tries=0
  until tmux_ capture-pane -p -t shot | sed -n 25p | grep -qF -- "$1"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 250 ]; then
      echo "screenshot.sh: the screen never showed '$1':" >&2
      tmux_ capture-pane -p -t shot >&2
      exit 1
    fi
    sleep 0.02
  done
  sleep 0.1  # let the rest of the screen arrive
}

tmux_ new-session -d -s shot -x 80 -y 25 \
  "cd '$work' && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '$binary' tour.txt; sleep 60" \; \
  set-option -g status off
tmux_ resize-window -t shot -x 80 -y 25
await "1,1"
tmux_ send-keys -t shot S
await "Search:"
tmux_ send-keys -t shot -l treasure
tmux_ send-keys -t shot Enter
await " 20,1"
# Up scrolls within the page, so the highlight stays while the view climbs
# back to line 1.
line=20
while [ "$line" -gt 1 ]; do
  line=$((line - 1))
  tmux_ send-keys -t shot Up
  await " $line,1"
done

mkdir -p "$(dirname "$out")"
tmux_ capture-pane -e -p -N -t shot > "$work/capture.txt"
python3 "$here/scripts/ansi_to_png.py" "$out" 80 25 < "$work/capture.txt"
tmux_ send-keys -t shot Escape
echo "wrote $out"
