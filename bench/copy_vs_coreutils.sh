#!/usr/bin/env bash
# Our copy, move and checksums against coreutils, side by side, on data built
# here (one 1 GiB file; 20,000 files of 4 KiB in nested folders) on the build
# tree's file system. Warm cache; $QM_BENCH_RUNS pairs, ours and the peer's in turns.
# usage: copy_vs_coreutils.sh <release build dir>
set -euo pipefail
build=$(cd "${1:?release build dir}" && pwd)
ops="$build/bench/ops_bench"
[[ -x "$ops" ]] || { echo "copy_vs_coreutils: $ops is missing (make build)" >&2; exit 1; }
runs=${QM_BENCH_RUNS:-5}
# A folder of its own: the whole of it goes at the end, and bench-data keeps
# the archives and listings other scripts build once.
data="$build/bench-data-copy"
rm -rf "$data"
mkdir -p "$data/src" "$data/out" "$data/a" "$data/b"
trap 'rm -rf "$data"' EXIT

echo "== copy_vs_coreutils: building data in $data"
head -c 1073741824 /dev/urandom > "$data/src/big"
"$ops" make-small "$data/src/small"
cat "$data/src/big" > /dev/null
find "$data/src/small" -type f -print0 | xargs -0 cat > /dev/null

# Ours and the peer in turns (alternate.sh): a change of load hits both alike.
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=alternate.sh
source "$here/alternate.sh"
# pair <label> <peer name> <clean-up> <ours...> -- <peer...>; the clean-up runs
# untimed before every run, followed by a sync.
pair() {
  local label=$1 peer=$2 cleanup=$3
  shift 3
  QM_ALT_BEFORE="$cleanup; sync" alternate "$label" "$peer" "$runs" "$@"
}

clean_out='rm -rf "$data/out" && mkdir -p "$data/out"'
sums() { find "$@" -type f -print0 | xargs -0 sha256sum; }
cp_then_sum() { cp -a "$1" "$data/out/" && sums "$1" "$data/out/$(basename "$1")"; }
# Moves between a/ and b/ of one file system; the untimed step puts the data back in a/.
move_back() { [[ -e "$data/b/$1" ]] && mv "$data/b/$1" "$data/a/"; return 0; }
mv "$data/src/big" "$data/src/small" "$data/a/"
src="$data/a"

echo "== copy (1 GiB file; 20,000 files of 4 KiB)"
pair "copy 1 GiB" "cp -a" "$clean_out" "$ops" copy "$data/out" "$src/big" -- cp -a "$src/big" "$data/out/"
pair "copy 20,000 small" "cp -a" "$clean_out" "$ops" copy "$data/out" "$src/small" -- cp -a "$src/small" "$data/out/"

echo "== copy with verification vs cp then sha256sum of source and copy"
pair "verified copy 1 GiB" "cp+sha256sum" "$clean_out" "$ops" copy --verify "$data/out" "$src/big" -- cp_then_sum "$src/big"
pair "verified copy 20,000 small" "cp+sha256sum" "$clean_out" \
  "$ops" copy --verify "$data/out" "$src/small" -- cp_then_sum "$src/small"

echo "== checksums"
pair "sha256_file 1 GiB" "sha256sum" : "$ops" sha256 "$src/big" -- sha256sum "$src/big"
pair "checksum job 20,000 small" "sha256sum" : "$ops" checksums "$src/small" -- sums "$src/small"

echo "== move between two folders of one file system"
pair "move 1 GiB" "mv" "move_back big" "$ops" move "$data/b" "$src/big" -- mv "$src/big" "$data/b/"
# The worker moves file by file (folders are recreated, never renamed whole);
# mv renames the top folder once.
pair "move 20,000 small" "mv" "move_back small" "$ops" move "$data/b" "$src/small" -- mv "$src/small" "$data/b/"
