#!/usr/bin/env bash
# --frames DIR (every frame of the show as a PNG in a fresh folder) beside --export x.wav (the same
# show's sound) in one hyperfine run, on the cores CPUS names (default 0-4: five), and the system
# calls one frame costs (strace -c over a run of 200 frames, when strace is there).
#   bench/frames_folder.sh   MODE13_EXE names the program (default build/release/host/mode13), RUNS
#                            the runs of each (default 20), CPUS the cores (taskset -c).
set -euo pipefail
cd "$(dirname "$0")/.."
exe="$(realpath "${MODE13_EXE:-build/release/host/mode13}")"
runs="${RUNS:-20}"
cpus="${CPUS:-0-4}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
# Both do the real work: every frame a PNG, the sound a whole WAV.
"$exe" --frames "$work/frames" --export "$work/check.wav" >/dev/null
count=$(find "$work/frames" -name 'frame-*.png' | wc -l)
[ "$count" = 3466 ] || { echo "frames_folder: $count frames, not 3466" >&2; exit 1; }
[ "$(head -c 4 "$work/frames/frame-03466.png" | tail -c 3)" = PNG ] ||
  { echo "frames_folder: the last frame is not a PNG" >&2; exit 1; }
[ "$(stat -c %s "$work/check.wav")" -gt 8000000 ] || { echo "frames_folder: no whole WAV" >&2; exit 1; }
if command -v strace >/dev/null; then
  rm -rf "$work/frames"
  strace -f -c -o "$work/calls" "$exe" --frames "$work/frames" --to 200 >/dev/null
  echo "system calls for 200 frames (futex and the rest of start-up included):"
  awk '$NF ~ /^(openat|write|linkat|renameat|rename|close|fchmod|umask|newfstatat|lstat|stat)$/ {
         print "  " $NF ": " $(NF - 1) }' "$work/calls"
fi
taskset -c "$cpus" hyperfine -N -w 2 -r "$runs" --prepare "rm -rf $work/frames" \
  "$exe --frames $work/frames" "$exe --export $work/show.wav"
