#!/usr/bin/env bash
# What animations cost the image viewer's decode job and the thumbnails: a
# 458-byte-like WebP and a 400-frame one on a 720,652 x 9 canvas, a GIF of
# 1,000 one-pixel frames on a 65,535 x 99 screen, one of 2,000 on a
# 10,000 x 10,000 screen, and a real 4K GIF of 300 frames. One process per
# measure: time, frames kept, peak memory.
# usage: animation_bounds.sh <release build dir>
set -euo pipefail
build=$(cd "${1:?release build dir}" && pwd)
ours="$build/bench/animation_bench"
[[ -x "$ours" ]] || { echo "animation_bounds: $ours is missing (make build)" >&2; exit 1; }
data="$build/bench-data-animations"
[[ -f "$data/real-4k-300.gif" ]] || "$ours" make "$data"
for f in hostile-2.webp hostile-400.webp hostile-1000.gif hostile-100mp.gif real-4k-300.gif; do
  "$ours" viewer "$data/$f" || true
  "$ours" thumb "$data/$f" || true
done
