#!/usr/bin/env bash
# The live window's first frame under Xvfb: milliseconds from the program's start to the end of the
# first present of a frame with a picture in it, timed by a preloaded clock around SDL's calls
# (bench/first_frame/). Beside it in the same run, in turns, the anchor: a bare SDL program that
# opens the same window with the same renderer and presents one frame, SDL's own floor. Each runs
# $RUNS times (default 10); the medians and their difference are printed.
#   bench/first_frame.sh [NAME=value ...]     (environment for both, e.g. SDL_RENDER_DRIVER=software)
# MODE13_EXE names the program (default build/release/host/mode13).
set -euo pipefail
cd "$(dirname "$0")/.."
exe="$(realpath "${MODE13_EXE:-build/release/host/mode13}")"
runs="${RUNS:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
here=bench/first_frame
cc -O2 -shared -fPIC "$here/present_clock.c" -o "$work/present_clock.so" -ldl
cc -O2 "$here/start_clock.c" -o "$work/start_clock"
# shellcheck disable=SC2046
cc -O2 "$here/bare_window.c" -o "$work/bare_window" $(pkg-config --cflags --libs sdl2)

cat >"$work/turns" <<'TURNS'
set -euo pipefail
work="$1" exe="$2" runs="$3"
shift 3
export SDL_AUDIODRIVER=dummy "$@"
# One timed start: the program runs until its first frame is on the screen, then is stopped.
first_frame() { # first_frame LOG PROGRAM ARGS...
  local log="$1"
  shift
  LD_PRELOAD="$work/present_clock.so" "$work/start_clock" "$@" 2>"$log" &
  local pid=$! waited=0
  until grep -q "first frame presented" "$log" 2>/dev/null || ! kill -0 "$pid" 2>/dev/null; do
    sleep 0.01
    waited=$((waited + 1))
    ((waited < 3000)) || break
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sed -n 's/^first frame presented at \([0-9.]*\) ms$/\1/p' "$log"
}
for ((i = 0; i < runs; i++)); do
  echo "mode13 $(first_frame "$work/mode13.log" "$exe")"
  echo "bare $(first_frame "$work/bare.log" "$work/bare_window")"
done
TURNS
# -noreset: the server stays as it is between the runs, rather than resetting when a run's window
# goes and dropping the next run's connection if it comes meanwhile.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$work/turns" "$work" "$exe" "$runs" "$@" >"$work/times"
median() {
  awk -v who="$1" '$1 == who && NF == 2 { print $2 }' "$work/times" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "none"; else printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
m="$(median mode13)" b="$(median bare)"
echo "first frame, median of $runs: mode13 $m ms, bare SDL window (anchor) $b ms; all runs:"
awk '{ printf "  %s %s ms\n", $1, ($2 == "" ? "(no frame)" : $2) }' "$work/times"
[ "$m" != none ] && [ "$b" != none ] || { echo "first_frame: a run showed no frame" >&2; exit 1; }
awk -v m="$m" -v b="$b" 'BEGIN { printf "mode13 less SDL alone: %+.1f ms\n", m - b }'
