#!/usr/bin/env bash
# Start-up of the real program under Xvfb (or the display QM_BENCH_DISPLAY names): from the process start to its main
# window mapped and to its first drawn frame, for a fresh user (no settings),
# $QM_BENCH_RUNS times; the median, the range and the load average. Also the
# number of shared libraries the program maps before its first frame, which
# must not follow the number of codecs it can use. Goal: drawn <= 0.4 s.
# With a second folder holding another build's quillmoor (say, the one before
# a change), both start in turns and the ratio of the two is printed too.
# usage: startup_to_frame.sh <release build dir> [other build dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/alternate.sh"
source "$here/x_display.sh"
build=$(cd "${1:?release build dir}" && pwd)
program="$build/quillmoor"
probe="$build/bench/first_frame_probe"
other=${2:+$(cd "$2" && pwd)/quillmoor}
for f in "$program" "$probe" $other; do [[ -x "$f" ]] || { echo "startup_to_frame: $f is missing" >&2; exit 1; }; done
runs=${QM_BENCH_RUNS:-9}
start_private_xvfb
echo "== startup_to_frame: display $display, cores $QM_BENCH_CORES"

probe_once() {  # program run -> "mapped drawn"
  as_fresh_user "$work/home-$2" "$probe" "$1" | awk '{ print $2, $4 }'
}
mapped="" drawn="" other_drawn=""
for ((r = 0; r < runs; r++)); do
  read -r m d <<< "$(probe_once "$program" "a$r")"
  mapped+="$m"$'\n'
  drawn+="$d"$'\n'
  if [[ -n "$other" ]]; then
    read -r _ d <<< "$(probe_once "$other" "b$r")"
    other_drawn+="$d "
  fi
done
summary() {  # label values
  sort -g <<< "$2" | awk -v l="$1" -v cores="$QM_BENCH_CORES" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'NF { v[++n] = $1 }
    END { m = int((n + 1) / 2); med = (n % 2 ? v[m] : (v[m] + v[m + 1]) / 2);
          printf "%-34s median %6.3f s  (%.3f-%.3f, %d runs)  load %s  cores %s\n", l, med, v[1], v[n], n, load, cores }'
}
summary "start to the main window mapped" "$mapped"
summary "start to the first drawn frame" "$drawn"
if [[ -n "$other" ]]; then
  alternate_report "first drawn frame, this vs other" other "$(tr '\n' ' ' <<< "$drawn")" "$other_drawn"
fi
# Libraries mapped at start (those the program links, directly or not).
count_libs() { ldd "$1" | wc -l; }
count_codecs() { ldd "$1" | grep -Eci 'raw|heif|jxl|jxr|jpegxr|exr|Imath|de265|x265|dav1d|aom|hwy' || true; }
echo "shared libraries loaded at start: $(count_libs "$program"), codec libraries among them: $(count_codecs "$program")"
[[ -n "$other" ]] && echo "the other build: $(count_libs "$other"), codec libraries among them: $(count_codecs "$other")"
true
