#!/usr/bin/env bash
# How long the real program's image viewer (quillmoor --view) shows each
# frame of an animated GIF whose frames last 300 ms, against ImageMagick's
# animate on the same X display (a private Xvfb, or the one
# QM_BENCH_DISPLAY names): the time each new frame reached the screen after
# the one before (bench/frame_times_probe reads the window back from the
# server), $QM_BENCH_FRAMES frame changes (40) per run, the two sides in
# turns ($QM_BENCH_RUNS pairs, 3). Prints per side the median, the 10th and
# 90th percentiles, the extremes, how many frames were early (shown less
# than 300 - 17 ms, one display frame) and late (more than 300 + 17 ms),
# and the load average. Goal: no early frame; the late ones as few as
# animate's.
# usage: animation_frame_times.sh <release build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x_display.sh"
build=$(cd "${1:?release build dir}" && pwd)
program="$build/quillmoor"
probe="$build/bench/frame_times_probe"
for f in "$program" "$probe"; do [[ -x "$f" ]] || { echo "animation_frame_times: $f is missing" >&2; exit 1; }; done
command -v animate > /dev/null || { echo "animation_frame_times: animate is missing (imagemagick)" >&2; exit 1; }
runs=${QM_BENCH_RUNS:-3}
frames=${QM_BENCH_FRAMES:-40}
delay_ms=300
slack_ms=17
start_private_xvfb

mkdir -p "$work/anim"
gif="$work/anim/frames-300ms.gif"
# Six frames of one colour each, so that the middle pixel tells them apart.
/usr/bin/convert -delay $((delay_ms / 10)) -size 240x240 xc:'#e03030' xc:'#30c030' xc:'#3050e0' xc:'#e0c020' \
  xc:'#c030c0' xc:'#20c0c0' -loop 0 "$gif"

ours="$work/ours.txt" theirs="$work/animate.txt"
: > "$ours"
: > "$theirs"
run=0
probe_once() {  # out program args...
  run=$((run + 1))
  local out=$1
  shift
  as_fresh_user "$work/home-$run" "$probe" --title frames-300ms.gif --frames "$frames" "$@" | awk '/^shown/ { print $2 }' >> "$out"
}
for ((r = 0; r < runs; r++)); do
  probe_once "$ours" "$program" --view "$gif"
  probe_once "$theirs" animate "$gif"
done

report() {  # label file
  sort -g "$2" | awk -v l="$1" -v d=$delay_ms -v s=$slack_ms -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
    { v[NR] = $1; if ($1 < d - s) early++; if ($1 > d + s) late++ }
    END {
      if (NR == 0) { printf "%-8s no frames\n", l; exit }
      lo = int(NR * 0.1) + 1; hi = int(NR * 0.9); if (hi < 1) hi = 1
      printf "%-8s frames %4d  median %6.1f ms  p10 %6.1f  p90 %6.1f  min %6.1f  max %6.1f  early %3d  late %3d  load %s\n",
             l, NR, v[int((NR + 1) / 2)], v[lo], v[hi], v[1], v[NR], early + 0, late + 0, load }'
}
echo "== animation_frame_times: $runs runs of $frames frame changes, frames of $delay_ms ms"
report ours "$ours"
report animate "$theirs"
