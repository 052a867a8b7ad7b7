#!/usr/bin/env bash
# Search, compare and disk usage against the command-line tools that do the
# same work, on generated trees (200,000 files; two trees of 100,000 for the
# compare) on the build tree's file system: the compare against rsync's own
# quick check (size and modification time, nothing read), the disk usage
# against gdu and du. Warm cache; whole processes on both sides, their runs in
# turns ($QM_BENCH_RUNS pairs), median ratio and spread; then the peak memory
# of the same processes. A missing peer is skipped.
# usage: tools_vs_cli.sh <release build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/alternate.sh"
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

have() { command -v "$1" > /dev/null; }
quiet() { "$@" > /dev/null 2>&1 || true; }  # grep and rsync exit 1 on "nothing found"

echo "== name search *.rs"
have fdfind && alternate "name search" "fdfind -g" "$runs" "$tb" name "$data/big" "*.rs" -- \
  fdfind -u -g '*.rs' "$data/big"
alternate "name search" "find -name" "$runs" "$tb" name "$data/big" "*.rs" -- find "$data/big" -name '*.rs'

echo "== content search (plain, case-sensitive)"
have rg && alternate "content search" "rg -uu -F" "$runs" "$tb" content "$data/big" needle -- \
  quiet rg -uu -F -n needle "$data/big"
alternate "content search" "grep -rnF" "$runs" "$tb" content "$data/big" needle -- quiet grep -rnF needle "$data/big"

echo "== compare two trees of $((files / 2)) files by size and date"
if have rsync; then
  alternate "compare" "rsync -rn -i" "$runs" "$tb" compare "$data/left" "$data/right" -- \
    rsync -rn --itemize-changes "$data/left/" "$data/right/"
  QM_MEASURE=rss alternate "compare, peak memory" "rsync -rn -i" "$runs" "$tb" compare "$data/left" "$data/right" -- \
    rsync -rn --itemize-changes "$data/left/" "$data/right/"
fi

echo "== disk usage scan"
if have gdu; then
  alternate "disk usage" "gdu -n" "$runs" "$tb" du "$data/big" -- gdu -n -p "$data/big"
  QM_MEASURE=rss alternate "disk usage, peak memory" "gdu -n" "$runs" "$tb" du "$data/big" -- gdu -n -p "$data/big"
fi
alternate "disk usage" "du -s" "$runs" "$tb" du "$data/big" -- du -s "$data/big"
QM_MEASURE=rss alternate "disk usage, peak memory" "du -s" "$runs" "$tb" du "$data/big" -- du -s "$data/big"

echo "== treemap layout of the $files-file tree in 1600 x 1000 (best of 10, layout only)"
read -r secs items < <("$tb" treemap "$data/big")
awk -v s="$secs" -v n="$items" 'BEGIN { printf "treemap layout                     %7.2f ms for %d items (target < 20 ms)\n", s * 1000, n }'
