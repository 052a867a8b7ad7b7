#!/usr/bin/env bash
# The real program's image viewer (quillmoor --view) on a 100-megapixel
# 16-bit RGB PNG (12500 x 8000, noise), under one X display (a private Xvfb,
# or the one QM_BENCH_DISPLAY names): the peak resident memory of the process
# once the picture is on screen, against the decoded picture itself (RGBA
# 8-bit). Goal: the picture, its texture with its smaller levels, and the
# program's own start-up memory, no second copy of the pixels.
# usage: viewer_upload_peak.sh <release build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x_display.sh"
build=$(cd "${1:?release build dir}" && pwd)
program="$build/quillmoor"
probe="$build/bench/first_frame_probe"
for f in "$program" "$probe"; do [[ -x "$f" ]] || { echo "viewer_upload_peak: $f is missing" >&2; exit 1; }; done
start_private_xvfb
w=12500 h=8000
echo "== viewer_upload_peak: building a ${w}x${h} 16-bit PNG in $work"
python3 "$here/png16_noise.py" "$w" "$h" "$work/big.png"
read -r peak < <(as_fresh_user "$work/home" "$probe" --title big.png --picture --rss "$program" --view "$work/big.png" |
  awk '{ print $8 }')
picture=$((w * h * 4 / 1024))
echo "picture (RGBA 8-bit): $((picture / 1024)) MiB"
echo "peak resident memory: $((peak / 1024)) MiB ($(awk -v p="$peak" -v q="$picture" 'BEGIN { printf "%.2f", p / q }') x the picture)"
