#!/usr/bin/env bash
# Archive speed beside the real tools, on generated data under the build tree:
#   listing a 100,000-entry ZIP          vs bsdtar -tf
#   extracting a 1 GiB ZIP of mixed files vs bsdtar -xf and unzip -q
#   creating a ZIP of 20,000 small files vs zip -qr -6 and bsdtar -a -cf
#   extracting that ZIP of 20,000 small files vs bsdtar -xf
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

# Ours and each peer in turns (alternate.sh), so that a change of load hits
# both alike; ratio = ours / that peer.
# shellcheck source=alternate.sh
source "$here/alternate.sh"
runs=${QM_BENCH_RUNS:-5}
out="$data/out"
echo "archives: side by side ($runs pairs, alternated)"

QM_ALT_BEFORE=: alternate "list 100,000-entry zip" "bsdtar-tf" "$runs" \
  "$cli" list "$data/many.zip" -- bsdtar -tf "$data/many.zip"

export QM_ALT_BEFORE="rm -rf '$out' && mkdir -p '$out'"
alternate "extract 1 GiB mixed zip" "bsdtar-xf" "$runs" \
  "$cli" extract "$data/mixed.zip" "$out" -- bsdtar -xf "$data/mixed.zip" -C "$out"
alternate "extract 1 GiB mixed zip" "unzip-q" "$runs" \
  "$cli" extract "$data/mixed.zip" "$out" -- unzip -q "$data/mixed.zip" -d "$out"
rm -rf "$out"

export QM_ALT_BEFORE="rm -f '$data/new.zip'"
alternate "create zip of 20,000 small files" "zip-qr-6" "$runs" \
  "$cli" create "$data/new.zip" "$data/small" -- bash -c "cd '$data/small' && zip -qr -6 '$data/new.zip' ."
alternate "create zip of 20,000 small files" "bsdtar-a-cf" "$runs" \
  "$cli" create "$data/new.zip" "$data/small" -- bash -c "cd '$data/small' && bsdtar -a -cf '$data/new.zip' ."
rm -f "$data/new.zip"

if [[ ! -f "$data/small.zip" ]]; then
  (cd "$data/small" && zip -qr -6 "$data/small.zip.tmp" . && mv "$data/small.zip.tmp" "$data/small.zip")
fi
export QM_ALT_BEFORE="rm -rf '$out' && mkdir -p '$out'"
alternate "extract zip of 20,000 small files" "bsdtar-xf" "$runs" \
  "$cli" extract "$data/small.zip" "$out" -- bsdtar -xf "$data/small.zip" -C "$out"
rm -rf "$out"
