#!/usr/bin/env bash
# The image conversion job against ImageMagick in the same run: 100 JPEG
# photos of 12 megapixels (4000 x 3000) to 1920-wide lossless WebP at the
# fastest effort on both sides, ours as the queue runs it (one picture at a
# time, the resize and the encoder spread over the cores) and `mogrify
# -resize 1920x -format webp` with lossless, method 0 and quality 0 (OpenMP over
# the cores): libwebp's lossless level 0, which ours uses, is that method and
# quality, and ImageMagick's default quality of 75 would be a higher effort; the runs of the two sides in turns (median ratio and spread).
# Then the large-icons view of a folder of 1,000 such photos: the time until
# every visible tile has its thumbnail. Warm cache.
# usage: convert_vs_mogrify.sh <release build dir> [visible tiles]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/alternate.sh"
build=$(cd "${1:?release build dir}" && pwd)
visible=${2:-40}
ours="$build/bench/convert_bench"
thumbs="$build/bench/thumbs_bench"
for tool in "$ours" "$thumbs"; do
  [[ -x "$tool" ]] || { echo "convert_vs_mogrify: $tool is missing (build the release tree)" >&2; exit 1; }
done
convert=/usr/bin/convert
mogrify=/usr/bin/mogrify
for tool in "$convert" "$mogrify"; do
  [[ -x "$tool" ]] || { echo "convert_vs_mogrify: $tool is missing (package imagemagick)" >&2; exit 1; }
done
runs=${QM_BENCH_RUNS:-3}
data="$build/bench-data-convert"
rm -rf "$data"
mkdir -p "$data/src" "$data/ours" "$data/magick" "$data/folder"
trap 'rm -rf "$data"' EXIT

echo "== convert_vs_mogrify: building data in $data"
# Ten distinct photo-like pictures (gradient with noise), each copied ten times.
for i in $(seq 0 9); do
  "$convert" -size 4000x3000 gradient:"#$((30 + i * 7))70c0-#e0a0$((40 + i))" -attenuate 0.3 +noise Gaussian \
    -quality 90 "$data/src/p$i.jpg"
done
for i in $(seq 0 9); do
  for j in $(seq 0 9); do cp "$data/src/p$i.jpg" "$data/src/photo-$i$j.jpg"; done
  rm "$data/src/p$i.jpg"
done
# The thumbnail folder: 1,000 names, hard links to the hundred photos.
n=0
for f in "$data"/src/*.jpg; do
  for k in $(seq 0 9); do ln "$f" "$data/folder/img-$(printf %04d $n).jpg"; n=$((n + 1)); done
done

alternate "100 x 12 MP JPEG -> WebP" mogrify "$runs" "$ours" webp 1920 "$data/ours" "$data"/src/*.jpg -- \
  "$mogrify" -path "$data/magick" -resize 1920x -define webp:lossless=true -define webp:method=0 -quality 0 -format webp \
  "$data"/src/*.jpg
echo "  output: ours $(($(du -sb "$data/ours" | cut -f1) / 1048576)) MiB," \
  "mogrify $(($(du -sb "$data/magick" | cut -f1) / 1048576)) MiB (both lossless; goal ratio <= 1.0)"

best=""
for ((r = 0; r < runs; r++)); do
  line=$("$thumbs" "$data/folder" "$visible" 112)
  t=${line%% *}
  if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
done
echo "large icons, 1,000 photos: the $visible visible thumbnails (112 px) in ${best} s (target < 2 s)"
