#!/usr/bin/env bash
# Our copy, move and checksums against coreutils, side by side, on data built
# here (one 1 GiB file; 20,000 files of 4 KiB in nested folders) on the build
# tree's file system. Warm cache; each figure is the best of $QM_BENCH_RUNS.
# usage: copy_vs_coreutils.sh <release build dir>
set -euo pipefail
build=$(cd "${1:?release build dir}" && pwd)
ops="$build/bench/ops_bench"
[[ -x "$ops" ]] || { echo "copy_vs_coreutils: $ops is missing (make build)" >&2; exit 1; }
runs=${QM_BENCH_RUNS:-5}
data="$build/bench-data"
rm -rf "$data"
mkdir -p "$data/src" "$data/out" "$data/a" "$data/b"
trap 'rm -rf "$data"' EXIT

echo "== copy_vs_coreutils: building data in $data"
head -c 1073741824 /dev/urandom > "$data/src/big"
"$ops" make-small "$data/src/small"
cat "$data/src/big" > /dev/null
find "$data/src/small" -type f -print0 | xargs -0 cat > /dev/null

# best_of <cleanup command> <timed command...>: prints the best wall time in seconds.
best_of() {
  local cleanup=$1; shift
  local best="" t0 t1 t
  for ((r = 0; r < runs; r++)); do
    eval "$cleanup"
    sync
    t0=$EPOCHREALTIME
    "$@" > /dev/null
    t1=$EPOCHREALTIME
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  eval "$cleanup"
  echo "$best"
}

pair() {  # label ours reference
  awk -v l="$1" -v o="$2" -v r="$3" 'BEGIN { printf "%-44s ours %8.3f s   reference %8.3f s   ratio %5.2f\n", l, o, r, (r > 0 ? o / r : 0) }'
}

clean_out='rm -rf "$data/out" && mkdir -p "$data/out"'
sums() { find "$@" -type f -print0 | xargs -0 sha256sum; }
cp_then_sum() { cp -a "$1" "$data/out/" && sums "$1" "$data/out/$(basename "$1")"; }
# Moves between a/ and b/ of one file system; the untimed step puts the data back in a/.
move_back() { [[ -e "$data/b/$1" ]] && mv "$data/b/$1" "$data/a/"; return 0; }
mv "$data/src/big" "$data/src/small" "$data/a/"
src="$data/a"

echo "== copy (1 GiB file; 20,000 files of 4 KiB)"
pair "copy 1 GiB vs cp -a" \
  "$(best_of "$clean_out" "$ops" copy "$data/out" "$src/big")" \
  "$(best_of "$clean_out" cp -a "$src/big" "$data/out/")"
pair "copy 20,000 small vs cp -a" \
  "$(best_of "$clean_out" "$ops" copy "$data/out" "$src/small")" \
  "$(best_of "$clean_out" cp -a "$src/small" "$data/out/")"

echo "== copy with verification vs cp then sha256sum of source and copy"
pair "verified copy 1 GiB" \
  "$(best_of "$clean_out" "$ops" copy --verify "$data/out" "$src/big")" \
  "$(best_of "$clean_out" cp_then_sum "$src/big")"
pair "verified copy 20,000 small" \
  "$(best_of "$clean_out" "$ops" copy --verify "$data/out" "$src/small")" \
  "$(best_of "$clean_out" cp_then_sum "$src/small")"

echo "== checksums"
pair "sha256_file 1 GiB vs sha256sum" \
  "$(best_of : "$ops" sha256 "$src/big")" \
  "$(best_of : sha256sum "$src/big")"
pair "checksum job 20,000 small vs sha256sum" \
  "$(best_of : "$ops" checksums "$src/small")" \
  "$(best_of : sums "$src/small")"

echo "== move between two folders of one file system"
pair "move 1 GiB vs mv" \
  "$(best_of "move_back big" "$ops" move "$data/b" "$src/big")" \
  "$(best_of "move_back big" mv "$src/big" "$data/b/")"
# The worker moves file by file (folders are recreated, never renamed whole);
# mv renames the top folder once.
pair "move 20,000 small vs mv" \
  "$(best_of "move_back small" "$ops" move "$data/b" "$src/small")" \
  "$(best_of "move_back small" mv "$src/small" "$data/b/")"
