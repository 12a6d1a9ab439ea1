#!/usr/bin/env bash
# The sound alone: `mode13 --export show.wav` beside openmpt123 rendering the same module to a 16-bit
# WAV file for the show's 49.45 s (`--render --no-float`), in one hyperfine run. The WAV's data is
# first checked against the sound's digest in tests/host/output_digests.txt, so the timed run is known
# to make the whole show's sound. With BEFORE=PROGRAM another build is timed in the same run too.
#   bench/sound_export.sh    MODE13_EXE names the program (default build/release/host/mode13),
#                            RUNS the runs of each (default 20); pin it with taskset -c N.
set -euo pipefail
cd "$(dirname "$0")/.."
exe="$(realpath "${MODE13_EXE:-build/release/host/mode13}")"
runs="${RUNS:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp assets/module.mod "$work/module.mod"
want="$(sed -n 's/^sound [0-9]* //p' tests/host/output_digests.txt)"
programs=("$exe")
[ -n "${BEFORE:-}" ] && programs=("$(realpath "$BEFORE")" "${programs[@]}")
commands=()
for p in "${programs[@]}"; do
  rm -f "$work/show.wav"
  "$p" --export "$work/show.wav"
  got="$(tail -c +45 "$work/show.wav" | sha256sum | cut -d' ' -f1)"
  [ "$got" = "$want" ] || { echo "sound_export: $p's WAV is not the show's sound" >&2; exit 1; }
  commands+=("$p --export $work/show.wav")
done
if command -v openmpt123 >/dev/null; then
  commands+=("openmpt123 --quiet --render --no-float --force --end-time 49.45 $work/module.mod")
else
  echo "sound_export: openmpt123 is not installed: no anchor to time against"
fi
hyperfine -N -w 2 -r "$runs" "${commands[@]}"
