#!/usr/bin/env bash
# Our image decoding against libjpeg-turbo's djpeg and ImageMagick's convert,
# side by side: a 24-megapixel JPEG (6000 x 4000), a 4K PNG (3840 x 2160) and
# the viewer's first picture of a 50-megapixel JPEG,
# each decoded and written out as a PPM to /dev/null by a whole process on
# both sides (start, decode, write, exit), the runs of the two sides in turns;
# then the peak memory of the same processes. Our process keeps the whole
# frame in the layout its codec gives (RGB for the JPEG, as djpeg writes it);
# djpeg streams rows.
# The last line gives our decode alone in a process that has decoded before
# (the viewer's steady state), beside the peer's whole process.
# usage: image_decode_vs_tools.sh <release build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/alternate.sh"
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
"$convert" -size 8660x5773 gradient:'#3070c0-#e0a040' -attenuate 0.4 +noise Gaussian -quality 90 "$data/photo-50mp.jpg"
"$convert" -size 8x8 xc:'#808080' "$data/tiny.png"
"$convert" -size 8x8 xc:'#808080' "$data/tiny.jpg"

jpeg="$data/photo-24mp.jpg" png="$data/screen-4k.png"
# Both sides write the same file: the same decoder, the same PPM.
if cmp -s <("$ours" "$jpeg") <(djpeg "$jpeg"); then echo "JPEG 24 MP: our PPM is djpeg's, byte for byte"
else echo "JPEG 24 MP: our PPM differs from djpeg's"; fi
alternate "JPEG 24 MP" djpeg "$runs" "$ours" "$jpeg" -- djpeg -outfile /dev/null "$jpeg"
alternate "JPEG 24 MP" convert "$runs" "$ours" "$jpeg" -- "$convert" "$jpeg" ppm:-
alternate "PNG 3840x2160" convert "$runs" "$ours" "$png" -- "$convert" "$png" ppm:-
QM_MEASURE=rss alternate "JPEG 24 MP, peak memory" djpeg "$runs" "$ours" "$jpeg" -- djpeg -outfile /dev/null "$jpeg"
QM_MEASURE=rss alternate "JPEG 24 MP, peak memory" convert "$runs" "$ours" "$jpeg" -- "$convert" "$jpeg" ppm:-
# The image viewer's first picture of a 50 MP photo in a 1280 x 800 window:
# ours decodes at the largest JPEG scale that still covers the window (1/4,
# 2165 x 1443); the peers decode at that same scale.
alternate "JPEG 50 MP, first picture" "djpeg 1/4" "$runs" "$ours" --fit 1280 "$data/photo-50mp.jpg" -- \
  djpeg -scale 1/4 -outfile /dev/null "$data/photo-50mp.jpg"
alternate "JPEG 50 MP, first picture" "convert 1/4" "$runs" "$ours" --fit 1280 "$data/photo-50mp.jpg" -- \
  "$convert" -define jpeg:size=2165x1443 "$data/photo-50mp.jpg" ppm:-
# What a process pays before decoding anything: start and exit.
alternate "start, 8x8 PNG" djpeg "$runs" "$ours" "$data/tiny.png" -- djpeg -outfile /dev/null "$data/tiny.jpg"
warm=$(awk -v ms="$("$ours" --repeat "$runs" "$jpeg")" 'BEGIN { printf "%.4f", ms / 1000 }')
echo "JPEG 24 MP, our decode alone in a warm process: $warm s (the peer figures above are whole processes)"
