#!/usr/bin/env bash
# Search, compare and disk usage against the command-line tools, side by side,
# on generated trees (200,000 files; two trees of 100,000 for the compare) on
# the build tree's file system. Warm cache; each figure is the best of
# $QM_BENCH_RUNS wall times of the whole process. A missing peer is skipped.
# usage: tools_vs_cli.sh <release build dir>
set -euo pipefail
build=$(cd "${1:?release build dir}" && pwd)
tb="$build/bench/tools_bench"
[[ -x "$tb" ]] || { echo "tools_vs_cli: $tb is missing (make build)" >&2; exit 1; }
runs=${QM_BENCH_RUNS:-5}
files=${QM_BENCH_FILES:-200000}
data="$build/bench-tools-data"
rm -rf "$data"
mkdir -p "$data"
trap 'rm -rf "$data"' EXIT

echo "== tools_vs_cli: building $files files in $data"
"$tb" make-tree "$data/big" "$files"
"$tb" make-tree "$data/left" $((files / 2))
cp -a "$data/left" "$data/right"
# A few differences on the right.
for i in 0 7 700 7000; do f=$(find "$data/right" -name "file$i.*" | head -1); [[ -n "$f" ]] && echo changed >> "$f"; done
find "$data" -type f -print0 | xargs -0 cat > /dev/null

best_of() {
  local best="" t0 t1 t
  for ((r = 0; r < runs; r++)); do
    t0=$EPOCHREALTIME
    "$@" > /dev/null 2>&1 || true
    t1=$EPOCHREALTIME
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

pair() {  # label ours reference-name reference-seconds
  awk -v l="$1" -v o="$2" -v n="$3" -v r="$4" \
    'BEGIN { printf "%-34s ours %7.3f s   %-22s %7.3f s   ratio %5.2f\n", l, o, n, r, (r > 0 ? o / r : 0) }'
}
have() { command -v "$1" > /dev/null; }

echo "== name search *.rs"
ours=$(best_of "$tb" name "$data/big" "*.rs")
have fdfind && pair "name search" "$ours" "fdfind -g" "$(best_of fdfind -u -g '*.rs' "$data/big")"
pair "name search" "$ours" "find -name" "$(best_of find "$data/big" -name '*.rs')"

echo "== content search (plain, case-sensitive)"
ours=$(best_of "$tb" content "$data/big" "needle")
have rg && pair "content search" "$ours" "rg -uu -F" "$(best_of rg -uu -F -n needle "$data/big")"
pair "content search" "$ours" "grep -rnF" "$(best_of grep -rnF needle "$data/big")"

echo "== compare two trees of $((files / 2)) files by size and date"
ours=$(best_of "$tb" compare "$data/left" "$data/right")
have rsync && pair "compare" "$ours" "rsync -rn --size-only" \
  "$(best_of rsync -rn --size-only "$data/left/" "$data/right/")"
pair "compare" "$ours" "diff -rq" "$(best_of diff -rq "$data/left" "$data/right")"

echo "== disk usage scan"
ours=$(best_of "$tb" du "$data/big")
have gdu && pair "disk usage" "$ours" "gdu -n" "$(best_of gdu -n -p "$data/big")"
pair "disk usage" "$ours" "du -s" "$(best_of du -s "$data/big")"

echo "== treemap layout of the $files-file tree in 1600 x 1000 (best of 10, layout only)"
read -r secs items < <("$tb" treemap "$data/big")
awk -v s="$secs" -v n="$items" 'BEGIN { printf "treemap layout                     %7.2f ms for %d items (target < 20 ms)\n", s * 1000, n }'
