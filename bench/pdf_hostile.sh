#!/usr/bin/env bash
# Hostile PDFs through the viewer's engine path and the thumbnails: the time
# and peak memory (of the process and the copies it draws in) of page 1 at
# 72 dpi and of a 256-pixel thumbnail, one process per measurement.
# usage: pdf_hostile.sh <release build dir>
set -euo pipefail
build=$(cd "${1:?release build dir}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
pb="$build/bench/pdf_bench"
gen="$here/../tests/support_pdf/hostile_pdf_gen.py"
[[ -x "$pb" ]] || { echo "pdf_hostile: $pb is missing (make build)" >&2; exit 1; }
data=$(mktemp -d "$build/bench-hostile-XXXXXX")
trap 'rm -rf "$data"' EXIT
printf '%-18s %-7s %9s %12s  %s\n' file mode seconds "peak KiB" result
for kind in nested_saves huge_page compression_bomb reference_loop many_pages; do
  /usr/bin/python3 "$gen" "$kind" "$data/$kind.pdf"
  for mode in "render 72" "thumb 256"; do
    set -- $mode
    /usr/bin/time -o "$data/time" -f "%e %M" timeout 600 "$pb" "$1" "$data/$kind.pdf" "$2" > "$data/out" 2>/dev/null || true
    read -r secs peak < <(tail -1 "$data/time")
    printf '%-18s %-7s %9s %12s  %s\n' "$kind" "$1" "$secs" "$peak" "$(head -c 60 "$data/out" | tr '\n' ' ')"
  done
done
