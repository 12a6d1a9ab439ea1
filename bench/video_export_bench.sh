#!/usr/bin/env bash
# Each whole-show export's time and size against the ffmpeg program encoding the same frames and sound
# alone, with the same encoders and settings, as a ratio; and the show's own share (rendering it with
# its sound to a WAV file) of the export's time. The two encodes take turns, $REPEAT times each, and
# the best time of each counts, so a busy machine weighs on both alike.
#   bench/video_export_bench.sh [mp4|mkv|webm|lossless|gif|apng ...]      (default: mp4)
# MODE13_EXE names the program (default build/release/host/mode13); WORK a scratch folder; TO=T
# measures the show up to the moment T only (as --to T), for a quick run.
set -euo pipefail
cd "$(dirname "$0")/.."
exe="${MODE13_EXE:-build/release/host/mode13}"
repeat="${REPEAT:-3}"
work="${WORK:-$(mktemp -d)}"
formats=("$@")
((${#formats[@]})) || formats=(mp4)
trap 'rm -rf "$work"' EXIT
part=()
[ -n "${TO:-}" ] && part=(--to "$TO")

seconds() { # runs a command quietly and prints its wall time in seconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
}
lesser() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# The same frames and sound as raw input for ffmpeg (not timed).
"$exe" "${part[@]}" --frames "$work/frames" --export "$work/show.wav" >/dev/null
ffmpeg -v error -y -framerate 25175000/359200 -i "$work/frames/frame-%05d.png" -f rawvideo -pix_fmt rgb24 "$work/frames.rgb"

show=""
for _ in $(seq "$repeat"); do show=$(lesser "$(seconds "$exe" "${part[@]}" --export "$work/alone.wav")" "$show"); done
echo "the show alone, rendered with its sound to a WAV file: $show s"
threads=$(($(nproc) < 16 ? $(nproc) : 16))
raw=(-f rawvideo -pix_fmt rgb24 -s 320x200 -framerate 25175000/359200 -i "$work/frames.rgb" -i "$work/show.wav")
pngs=(-framerate 25175000/359200 -i "$work/frames/frame-%05d.png")
to_yuv=(-vf "scale=1600:1200:flags=neighbor:out_color_matrix=bt709:out_range=tv,format=yuv420p"
        -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709)
for f in "${formats[@]}"; do
  ext="$f" ours_options=()
  case "$f" in
    mp4 | mkv) theirs_args=("${raw[@]}" "${to_yuv[@]}" -c:v libx264 -preset medium -crf 17 -c:a aac -b:a 192k) ;;
    webm) theirs_args=("${raw[@]}" "${to_yuv[@]}" -c:v libvpx-vp9 -crf 20 -b:v 0 -deadline good -cpu-used 4 -row-mt 1
                       -threads "$threads" -c:a libopus -b:a 160k) ;;
    lossless) ext=mkv ours_options=(--lossless)
      theirs_args=("${raw[@]}" -vf "scale=1600:1200:flags=neighbor,format=bgr0" -c:v ffv1 -level 3 -slicecrc 1 -slices 16
                   -g 1 -threads "$threads" -c:a flac) ;;
    # The animated images from the indexed PNGs, so ffmpeg keeps the palettes as mode13 does.
    gif) theirs_args=("${pngs[@]}" -vf "fps=50:round=down,scale=320:240:flags=neighbor" -c:v gif -loop 0) ;;
    apng) theirs_args=("${pngs[@]}" -vf "scale=320:240:flags=neighbor,format=rgb24" -c:v apng -pred none -plays 0 -f apng) ;;
    *) echo "unknown format $f" >&2; exit 2 ;;
  esac
  ours="" theirs=""
  for _ in $(seq "$repeat"); do
    ours=$(lesser "$(seconds "$exe" "${part[@]}" --export "$work/show.$ext" "${ours_options[@]}")" "$ours")
    theirs=$(lesser "$(seconds ffmpeg -v error -y "${theirs_args[@]}" "$work/ffmpeg.$ext")" "$theirs")
  done
  awk -v f="$f" -v o="$ours" -v t="$theirs" -v s="$show" -v a="$(stat -c %s "$work/show.$ext")" \
      -v b="$(stat -c %s "$work/ffmpeg.$ext")" 'BEGIN {
    printf "%s: mode13 --export %.2f s (%.1f MB), ffmpeg on the same frames and sound %.2f s (%.1f MB), ratio %.2f; the show alone is %.1f%% of the export\n",
      f, o, a / 1e6, t, b / 1e6, o / t, 100 * s / o }'
done
