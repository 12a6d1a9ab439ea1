#!/usr/bin/env bash
# Start-up: `--frame 1 --png` (the show's first frame rendered and written) beside the program's
# `--version` (start and exit, nothing else) in one hyperfine run, and the shared libraries each
# run loads at start (ldd). With BEFORE=PROGRAM another build is measured in the same run too.
#   bench/start_up.sh        MODE13_EXE names the program (default build/release/host/mode13),
#                            RUNS the runs of each (default 40); pin it with taskset -c N.
set -euo pipefail
cd "$(dirname "$0")/.."
exe="$(realpath "${MODE13_EXE:-build/release/host/mode13}")"
runs="${RUNS:-40}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
programs=("$exe")
[ -n "${BEFORE:-}" ] && programs=("$(realpath "$BEFORE")" "${programs[@]}")
commands=()
for p in "${programs[@]}"; do
  echo "$p: $(ldd "$p" | wc -l) shared libraries at start"
  # The frame is really written: a PNG of the show's first frame.
  rm -f "$work/f1.png"
  "$p" --frame 1 --png "$work/f1.png"
  [ "$(head -c 4 "$work/f1.png" | tail -c 3)" = PNG ] || { echo "start_up: $p wrote no PNG" >&2; exit 1; }
  commands+=("$p --frame 1 --png $work/f1.png" "$p --version")
done
hyperfine -N -w 5 -r "$runs" "${commands[@]}"
