#!/usr/bin/env bash
# Archive speed beside the real tools, on generated data under the build tree:
#   listing a 100,000-entry ZIP          vs bsdtar -tf
#   extracting a 1 GiB ZIP of mixed files vs bsdtar -xf and unzip -q
#   creating a ZIP of 20,000 small files vs zip -qr -6 and bsdtar -a -cf
# Each command runs 3 times (best time kept); ratio = ours / fastest peer.
set -euo pipefail
build=$(cd "${1:?release build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cli="$build/bench/bench_archive_cli"
data="$build/bench-data/archives"
py=/usr/bin/python3
mkdir -p "$data"

[[ -f "$data/many.zip" ]] || "$py" "$here/archive_data_gen.py" many-entries "$data/many.zip" 100000
if [[ ! -f "$data/mixed.zip" ]]; then
  rm -rf "$data/mixed"
  "$py" "$here/archive_data_gen.py" mixed "$data/mixed" 1024
  (cd "$data/mixed" && zip -qr -6 "$data/mixed.zip.tmp" . && mv "$data/mixed.zip.tmp" "$data/mixed.zip")
  rm -rf "$data/mixed"
fi
if [[ ! -d "$data/small" ]]; then
  "$py" "$here/archive_data_gen.py" small "$data/small.tmp" 20000 && mv "$data/small.tmp" "$data/small"
fi

now() { date +%s.%N; }
# best_of CLEANUP_CMD -- COMMAND...: the best wall time of 3 runs
best_of() {
  local cleanup=$1; shift 2
  local best=""
  for _ in 1 2 3; do
    eval "$cleanup"
    local t0 t1
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    best=$(echo "$t0 $t1 $best" | awk '{d=$2-$1; if ($3=="" || d<$3) print d; else print $3}')
  done
  echo "$best"
}
report() {  # name ours peer1 time1 [peer2 time2]
  local name=$1 ours=$2; shift 2
  local line="" fastest=""
  while (($#)); do
    line+=$(printf "  %s %.3fs" "$1" "$2")
    fastest=$(echo "$2 $fastest" | awk '{if ($2=="" || $1<$2) print $1; else print $2}')
    shift 2
  done
  printf "%-34s quillmoor %.3fs%s  ratio %.2fx\n" "$name" "$ours" "$line" \
    "$(echo "$ours $fastest" | awk '{print $1/$2}')"
}

out="$data/out"
echo "archives: side by side (best of 3)"

t_ours=$(best_of ":" -- "$cli" list "$data/many.zip")
t_bsd=$(best_of ":" -- bsdtar -tf "$data/many.zip")
report "list 100,000-entry zip" "$t_ours" "bsdtar-tf" "$t_bsd"

clean="rm -rf '$out' && mkdir -p '$out'"
t_ours=$(best_of "$clean" -- "$cli" extract "$data/mixed.zip" "$out")
t_bsd=$(best_of "$clean" -- bsdtar -xf "$data/mixed.zip" -C "$out")
t_unz=$(best_of "$clean" -- unzip -q "$data/mixed.zip" -d "$out")
report "extract 1 GiB mixed zip" "$t_ours" "bsdtar-xf" "$t_bsd" "unzip-q" "$t_unz"
rm -rf "$out"

clean="rm -f '$data/new.zip'"
t_ours=$(best_of "$clean" -- "$cli" create "$data/new.zip" "$data/small")
t_zip=$(best_of "$clean" -- bash -c "cd '$data/small' && zip -qr -6 '$data/new.zip' .")
t_bsd=$(best_of "$clean" -- bash -c "cd '$data/small' && bsdtar -a -cf '$data/new.zip' .")
report "create zip of 20,000 small files" "$t_ours" "zip-qr-6" "$t_zip" "bsdtar-a-cf" "$t_bsd"
rm -f "$data/new.zip"
