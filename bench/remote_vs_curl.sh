#!/usr/bin/env bash
# Our FTP and WebDAV back-ends against the curl program, side by side, through
# servers started here on 127.0.0.1 (pyftpdlib, rclone serve webdav): one
# 256 MiB file and $QM_BENCH_SMALL_FILES (2,000) files of 4 KiB, each way.
# Each figure is the best of $QM_BENCH_RUNS (3) wall times; ratio = ours / curl.
# The curl program of Debian 12 (libcurl 7.88) waits up to a second before it
# opens each FTP data connection on a reused connection, so its FTP small-file
# figures are measured on the first $QM_BENCH_CURL_FTP_SMALL (200) files, once,
# and scaled to the whole count (set it to the count for the full run).
# usage: remote_vs_curl.sh <release build dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?release build dir}" && pwd)
drv="$build/bench/remote_bench"
[[ -x "$drv" ]] || { echo "remote_vs_curl: $drv is missing (make build)" >&2; exit 1; }
command -v curl >/dev/null || { echo "remote_vs_curl: curl is missing" >&2; exit 1; }
command -v rclone >/dev/null || { echo "remote_vs_curl: rclone is missing" >&2; exit 1; }
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || { echo "remote_vs_curl: python3-pyftpdlib is missing" >&2; exit 1; }
runs=${QM_BENCH_RUNS:-3}
count=${QM_BENCH_SMALL_FILES:-2000}
curl_ftp_small=${QM_BENCH_CURL_FTP_SMALL:-200}
data="$build/bench-remote"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$data"
}
rm -rf "$data"
mkdir -p "$data/srv/down/small" "$data/local/small" "$data/out"
trap cleanup EXIT

echo "== remote_vs_curl: building data in $data"
head -c 268435456 /dev/urandom > "$data/local/big.bin"
cp "$data/local/big.bin" "$data/srv/down/big.bin"
/usr/bin/python3 - "$data" "$count" <<'PY'
import os, sys
data, count = sys.argv[1], int(sys.argv[2])
with open(os.path.join(data, "small.names"), "w") as names:
    for i in range(count):
        name = "f%05d.bin" % i
        body = os.urandom(4096)
        for d in ("local/small", "srv/down/small"):
            with open(os.path.join(data, d, name), "wb") as f:
                f.write(body)
        names.write(name + "\n")
PY
echo big.bin > "$data/big.names"
head -n "$curl_ftp_small" "$data/small.names" > "$data/some.names"
curl_ftp_small=$(wc -l < "$data/some.names")

# wait_port <file> <sed expression>: the port a server printed, once it did.
wait_port() {
  for _ in $(seq 1 200); do
    local p
    p=$(sed -n "$2" "$1" 2>/dev/null | head -n 1)
    if [[ -n "$p" ]]; then echo "$p"; return 0; fi
    sleep 0.05
  done
  echo "remote_vs_curl: no server on $1" >&2
  exit 1
}
/usr/bin/python3 "$root/tests/remote/servers/pyftpd.py" "$data/srv" u p > "$data/ftp.out" 2>&1 &
pids+=($!)
RCLONE_CONFIG="$data/rclone.conf" rclone serve webdav --user u --pass p --addr 127.0.0.1:0 \
  --dir-cache-time 0s "$data/srv" > "$data/dav.out" 2>&1 &
pids+=($!)
ftp_port=$(wait_port "$data/ftp.out" '1s/^\([0-9]*\)$/\1/p')
dav_port=$(wait_port "$data/dav.out" 's/.*started on http:\/\/127\.0\.0\.1:\([0-9]*\)\/.*/\1/p')

# The same transfers for curl: one invocation, one connection, in name order.
curl_config() {  # curl_config <ftp|webdav> <down|up> <server folder> <local folder> <names>
  local name url
  while read -r name; do
    if [[ $1 == ftp ]]; then url="ftp://127.0.0.1:$ftp_port/%2F${3#/}/$name"; else url="http://127.0.0.1:$dav_port$3/$name"; fi
    if [[ $2 == down ]]; then echo "output = \"$4/$name\""; else echo "upload-file = \"$4/$name\""; fi
    echo "url = \"$url\""
  done < "$5"
}
curl_run() {  # curl_run <ftp|webdav> <down|up> <server folder> <local folder> <names>
  curl_config "$@" > "$data/curl.conf"
  local extra=()
  [[ $1 == ftp ]] && extra=(--ftp-method nocwd --disable-epsv --ftp-skip-pasv-ip)
  curl -sS --fail -u u:p "${extra[@]}" -K "$data/curl.conf"
}

# best_of <cleanup command> <timed command...>: the best wall time in seconds.
best_of() {
  local cleanup=$1; shift
  local best="" t0 t1 t
  for ((r = 0; r < runs; r++)); do
    eval "$cleanup"
    t0=$EPOCHREALTIME
    "$@" > /dev/null
    t1=$EPOCHREALTIME
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  eval "$cleanup"
  echo "$best"
}
pair() {  # label ours curl [note]
  awk -v l="$1" -v o="$2" -v r="$3" -v n="${4:-}" \
    'BEGIN { printf "%-36s ours %8.3f s   curl %8.3f s   ratio %5.2f%s\n", l, o, r, (r > 0 ? o / r : 0), n }'
}
# The curl figure of the FTP small files: measured on some, scaled to all.
curl_ftp_small_time() {  # <down|up> <server folder> <local folder> <cleanup command>
  local t
  t=$(runs=1 best_of "$4" curl_run ftp "$1" "$2" "$3" "$data/some.names")
  awk -v t="$t" -v n="$curl_ftp_small" -v c="$count" 'BEGIN { printf "%.4f", t * c / n }'
}
clean_down='rm -rf "$data/out" && mkdir -p "$data/out/small"'
clean_up='rm -rf "$data/srv/up" && mkdir -p "$data/srv/up/small"'

for proto in ftp webdav; do
  port=$ftp_port; [[ $proto == webdav ]] && port=$dav_port
  echo "== $proto (port $port): one 256 MiB file, $count files of 4 KiB"
  pair "$proto download 256 MiB" \
    "$(best_of "$clean_down" "$drv" "$proto" "$port" down /down "$data/out" "$data/big.names")" \
    "$(best_of "$clean_down" curl_run "$proto" down /down "$data/out" "$data/big.names")"
  pair "$proto upload 256 MiB" \
    "$(best_of "$clean_up" "$drv" "$proto" "$port" up "$data/local" /up "$data/big.names")" \
    "$(best_of "$clean_up" curl_run "$proto" up /up "$data/local" "$data/big.names")"
  if [[ $proto == ftp && $curl_ftp_small -lt $count ]]; then
    note="   (curl: $curl_ftp_small files, scaled)"
    curl_down=$(curl_ftp_small_time down /down/small "$data/out/small" "$clean_down")
    curl_up=$(curl_ftp_small_time up /up/small "$data/local/small" "$clean_up")
  else
    note=""
    curl_down=$(best_of "$clean_down" curl_run "$proto" down /down/small "$data/out/small" "$data/small.names")
    curl_up=$(best_of "$clean_up" curl_run "$proto" up /up/small "$data/local/small" "$data/small.names")
  fi
  pair "$proto download $count small" \
    "$(best_of "$clean_down" "$drv" "$proto" "$port" down /down/small "$data/out/small" "$data/small.names")" \
    "$curl_down" "$note"
  pair "$proto upload $count small" \
    "$(best_of "$clean_up" "$drv" "$proto" "$port" up "$data/local/small" /up/small "$data/small.names")" \
    "$curl_up" "$note"
done
