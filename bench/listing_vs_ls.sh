#!/usr/bin/env bash
# Listing + natural sort of a 100,000-entry folder against `ls -l -v`, both a
# whole process of their own: peak memory (maximum resident set) and wall
# time, runs alternated. Warm cache; the folder is made before any timing.
# usage: listing_vs_ls.sh <release build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?release build dir}" && pwd)
lb="$build/bench/listing_bench"
[[ -x "$lb" ]] || { echo "listing_vs_ls: $lb is missing (make build)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "listing_vs_ls: GNU time (/usr/bin/time) is missing" >&2; exit 1; }
# shellcheck source=alternate.sh
source "$here/alternate.sh"
runs=${QM_BENCH_RUNS:-7}
data="$build/bench-data/listing-100k"
"$lb" make "$data" 100000
ls -f "$data" > /dev/null

echo "== listing + natural sort of $(ls "$data" | wc -l) entries (goal: memory <= 2x ls -l -v)"
QM_MEASURE=rss alternate "peak memory" "ls -l -v" "$runs" "$lb" list "$data" -- ls -l -v "$data"
alternate "wall time" "ls -l -v" "$runs" "$lb" list "$data" -- ls -l -v "$data"
