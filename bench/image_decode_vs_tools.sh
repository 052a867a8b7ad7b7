#!/usr/bin/env bash
# Our image decoding against libjpeg-turbo's djpeg and ImageMagick's convert,
# side by side in one run: a 24-megapixel JPEG (6000 x 4000) and a 4K PNG
# (3840 x 2160), each written out as a PPM to /dev/null by all three, process
# start included. Warm cache; each figure is the best of $QM_BENCH_RUNS.
# A second line gives our decode alone in a process that has decoded before
# (the viewer's steady state: freed pixel memory is reused, not faulted in anew).
# usage: image_decode_vs_tools.sh <release build dir>
set -euo pipefail
build=$(cd "${1:?release build dir}" && pwd)
ours="$build/bench/image_decode_bench"
[[ -x "$ours" ]] || { echo "image_decode_vs_tools: $ours is missing (make build)" >&2; exit 1; }
convert=/usr/bin/convert  # ImageMagick itself, not a wrapper earlier on PATH
for tool in "$convert" djpeg; do
  command -v "$tool" > /dev/null || { echo "image_decode_vs_tools: $tool is missing" >&2; exit 1; }
done
runs=${QM_BENCH_RUNS:-5}
data="$build/bench-data-images"
rm -rf "$data"
mkdir -p "$data"
trap 'rm -rf "$data"' EXIT

echo "== image_decode_vs_tools: building data in $data"
# Smooth shading with noise on top: roughly what a photo costs a decoder.
"$convert" -size 6000x4000 gradient:'#3070c0-#e0a040' -attenuate 0.4 +noise Gaussian -quality 90 "$data/photo-24mp.jpg"
"$convert" -size 3840x2160 gradient:'#204080-#f0c060' -attenuate 0.2 +noise Gaussian "$data/screen-4k.png"
"$convert" -size 8x8 xc:'#808080' "$data/tiny.png"

best_of() {  # prints the best wall time in seconds of the command
  local best="" t0 t1 t
  for ((r = 0; r < runs; r++)); do
    t0=$EPOCHREALTIME
    "$@" > /dev/null
    t1=$EPOCHREALTIME
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

report() {  # label ours reference-name reference-time
  awk -v l="$1" -v o="$2" -v n="$3" -v r="$4" \
    'BEGIN { printf "%-24s ours %7.3f s   %-8s %7.3f s   ratio %5.2f\n", l, o, n, r, (r > 0 ? o / r : 0) }'
}

jpeg="$data/photo-24mp.jpg" png="$data/screen-4k.png"
ours_jpeg=$(best_of "$ours" "$jpeg")
djpeg_jpeg=$(best_of djpeg "$jpeg")
convert_jpeg=$(best_of "$convert" "$jpeg" ppm:-)
ours_png=$(best_of "$ours" "$png")
convert_png=$(best_of "$convert" "$png" ppm:-)
start_tiny=$(best_of "$ours" "$data/tiny.png")
warm_jpeg=$(awk -v ms="$("$ours" --repeat "$runs" "$jpeg")" 'BEGIN { printf "%.4f", ms / 1000 }')
warm_png=$(awk -v ms="$("$ours" --repeat "$runs" "$png")" 'BEGIN { printf "%.4f", ms / 1000 }')
report "JPEG 24 MP" "$ours_jpeg" djpeg "$djpeg_jpeg"
report "JPEG 24 MP" "$ours_jpeg" convert "$convert_jpeg"
report "PNG 3840x2160" "$ours_png" convert "$convert_png"
report "JPEG 24 MP, warm" "$warm_jpeg" djpeg "$djpeg_jpeg"
report "PNG 3840x2160, warm" "$warm_png" convert "$convert_png"
# What the driver pays before decoding anything: loading the codec libraries.
report "start, 8x8 PNG" "$start_tiny" djpeg "$djpeg_jpeg"
