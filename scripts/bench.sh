#!/bin/sh
# Runs the benches of a test build one after the other, as `make bench` does:
#
#   scripts/bench.sh BUILD_DIR [NAME...]     (default: every BUILD_DIR/*_bench)
#
# Each prints its figures, those with a goal marked met or missed. A bench
# that cannot run here (no pseudo-terminal, no tmux) says why in one line and
# exits 77: it is named as skipped. The last line sums up; the exit code is 1
# only when a bench failed to run, never for a missed goal.
set -u

build=${1:?usage: scripts/bench.sh BUILD_DIR [NAME...]}
shift
[ $# -gt 0 ] || set -- "$build"/*_bench
ran=0 skipped="" failed=""
for bench in "$@"; do
  case $bench in */*) ;; *) bench=$build/$bench ;; esac
  name=${bench##*/}
  echo "== $name"
  "$bench"
  status=$?
  if [ "$status" -eq 0 ]; then
    ran=$((ran + 1))
  elif [ "$status" -eq 77 ]; then
    skipped="$skipped $name"
  else
    echo "$name failed (exit $status)"
    failed="$failed $name"
  fi
done
echo "make bench: $ran ran, skipped:${skipped:- none}, failed:${failed:- none}"
[ -z "$failed" ]
