#!/usr/bin/env bash
# The real program's image viewer (quillmoor --view) against feh, both under
# one X display (a private Xvfb, or the one QM_BENCH_DISPLAY names), on a 24-megapixel and a 50-megapixel JPEG: the time
# from the process start to the picture on screen, and the peak memory of
# the process once the picture is shown (and a second later). feh gets the
# viewer's window size (1100 x 760 inside) and --scale-down, so both show the
# whole picture fitted to a window of the same size. Both sides run on the
# same cores ($QM_BENCH_CORES, see alternate.sh). The runs
# of the two sides alternate ($QM_BENCH_RUNS pairs, 5): median ratio, spread,
# load average. Goals: memory <= 1.5x feh (24 MP).
# usage: viewer_vs_feh.sh <release build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/alternate.sh"
source "$here/x_display.sh"
build=$(cd "${1:?release build dir}" && pwd)
program="$build/quillmoor"
probe="$build/bench/first_frame_probe"
for f in "$program" "$probe"; do [[ -x "$f" ]] || { echo "viewer_vs_feh: $f is missing" >&2; exit 1; }; done
command -v feh > /dev/null || { echo "viewer_vs_feh: feh is missing (deps/debian-bench.txt)" >&2; exit 1; }
convert=/usr/bin/convert
runs=${QM_BENCH_RUNS:-5}
# The viewer's own window: its inner size.
window=1100x760
start_private_xvfb
echo "== viewer_vs_feh: display $display, cores $QM_BENCH_CORES, window $window"

echo "== viewer_vs_feh: building data in $work"
mkdir -p "$work/photos"
"$convert" -size 6000x4000 gradient:'#3070c0-#e0a040' -attenuate 0.4 +noise Gaussian -quality 90 "$work/photos/photo-24mp.jpg"
"$convert" -size 8660x5773 gradient:'#3070c0-#e0a040' -attenuate 0.4 +noise Gaussian -quality 90 "$work/photos/photo-50mp.jpg"

run=0
probe_once() {  # title program args... -> "seconds peak_kib_later"
  run=$((run + 1))
  as_fresh_user "$work/home-$run" "$probe" --title "$1" --picture --rss "${@:2}" | awk '{ print $4, $8 }'
}
for name in photo-24mp.jpg photo-50mp.jpg; do
  file="$work/photos/$name"
  ours_t="" feh_t="" ours_m="" feh_m=""
  for ((r = 0; r < runs; r++)); do
    read -r t m <<< "$(probe_once "$name" "$program" --view "$file")"
    ours_t+="$t " ours_m+="$m "
    read -r t m <<< "$(probe_once "$name" feh -g "$window" --scale-down "$file")"
    feh_t+="$t " feh_m+="$m "
  done
  alternate_report "$name: start to picture" feh "$ours_t" "$feh_t"
  QM_MEASURE=rss alternate_report "$name: peak memory" feh "$ours_m" "$feh_m"
done
