#!/usr/bin/env bash
# Our FTP and WebDAV back-ends against the curl program, side by side, through
# servers started here on 127.0.0.1 (pyftpdlib, rclone serve webdav): one
# 256 MiB file and $QM_BENCH_SMALL_FILES (2,000) files of 4 KiB, each way, the
# same files on both sides. curl gets every transfer in one configuration
# file, written before the timing, and runs them over one connection with
# its own default data-connection mode. Over FTP the curl program of Debian 12
# (libcurl 7.88) still waits on each data connection of a reused connection
# (about 0.2 s a file here; our back-end works around that stall), so the FTP
# small-file rows move $QM_BENCH_FTP_SMALL_FILES (200) files on both sides.
# The runs of the two sides alternate ($QM_BENCH_RUNS pairs, 3); median ratio
# ours / curl and its spread.
# usage: remote_vs_curl.sh <release build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/alternate.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?release build dir}" && pwd)
drv="$build/bench/remote_bench"
[[ -x "$drv" ]] || { echo "remote_vs_curl: $drv is missing (make build)" >&2; exit 1; }
command -v curl >/dev/null || { echo "remote_vs_curl: curl is missing" >&2; exit 1; }
command -v rclone >/dev/null || { echo "remote_vs_curl: rclone is missing" >&2; exit 1; }
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || { echo "remote_vs_curl: python3-pyftpdlib is missing" >&2; exit 1; }
runs=${QM_BENCH_RUNS:-3}
count=${QM_BENCH_SMALL_FILES:-2000}
ftp_count=${QM_BENCH_FTP_SMALL_FILES:-200}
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
head -n "$ftp_count" "$data/small.names" > "$data/ftp-small.names"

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

# The same transfers for curl: one invocation, one connection, in name order;
# the configuration is written before any timing.
curl_config() {  # curl_config <ftp|webdav> <down|up> <server folder> <local folder> <names>
  local name url
  while read -r name; do
    if [[ $1 == ftp ]]; then url="ftp://127.0.0.1:$ftp_port/%2F${3#/}/$name"; else url="http://127.0.0.1:$dav_port$3/$name"; fi
    if [[ $2 == down ]]; then echo "output = \"$4/$name\""; else echo "upload-file = \"$4/$name\""; fi
    echo "url = \"$url\""
  done < "$5"
}
# Our uploads write a hidden part file and rename it onto the name (so a cut
# upload never leaves a partial file there): curl making the same requests
# per file (PUT then MOVE; STOR then RNFR and RNTO) is the peer for that promise.
curl_part_rename_config() {  # curl_part_rename_config <ftp|webdav> <server folder> <local folder> <names>
  local name base
  if [[ $1 == ftp ]]; then base="ftp://127.0.0.1:$ftp_port/%2F${2#/}"; else base="http://127.0.0.1:$dav_port$2"; fi
  while read -r name; do
    # "next" drops the command line's options: each request names its own.
    printf 'user = "u:p"\nfail\nsilent\nshow-error\nupload-file = "%s"\nurl = "%s"\n' "$3/$name" "$base/.$name.part"
    if [[ $1 == ftp ]]; then
      printf 'ftp-method = "nocwd"\nquote = "-RNFR %s"\nquote = "-RNTO %s"\nnext\n' "$2/.$name.part" "$2/$name"
    else
      printf 'next\nuser = "u:p"\nfail\nsilent\nshow-error\nrequest = "MOVE"\nheader = "Destination: %s"\n' "$base/$name"
      printf 'header = "Overwrite: T"\nurl = "%s"\nnext\n' "$base/.$name.part"
    fi
  done < "$4" | sed '$d'  # no "next" after the last
}
curl_run() {  # curl_run <protocol> <configuration file>
  local extra=()
  [[ $1 == ftp ]] && extra=(--ftp-method nocwd)
  curl -sS --fail -u u:p "${extra[@]}" -K "$2"
}
clean_down='rm -rf "$data/out" && mkdir -p "$data/out/small"'
clean_up='rm -rf "$data/srv/up" && mkdir -p "$data/srv/up/small"'

for proto in ftp webdav; do
  port=$ftp_port n=$(wc -l < "$data/ftp-small.names") small="$data/ftp-small.names"
  [[ $proto == webdav ]] && port=$dav_port n=$count small="$data/small.names"
  echo "== $proto (port $port): one 256 MiB file, $n files of 4 KiB"
  curl_config "$proto" down /down "$data/out" "$data/big.names" > "$data/$proto-down-big.conf"
  curl_config "$proto" up /up "$data/local" "$data/big.names" > "$data/$proto-up-big.conf"
  curl_config "$proto" down /down/small "$data/out/small" "$small" > "$data/$proto-down-small.conf"
  curl_config "$proto" up /up/small "$data/local/small" "$small" > "$data/$proto-up-small.conf"
  QM_ALT_BEFORE=$clean_down alternate "$proto download 256 MiB" curl "$runs" \
    "$drv" "$proto" "$port" down /down "$data/out" "$data/big.names" -- curl_run "$proto" "$data/$proto-down-big.conf"
  QM_ALT_BEFORE=$clean_up alternate "$proto upload 256 MiB" curl "$runs" \
    "$drv" "$proto" "$port" up "$data/local" /up "$data/big.names" -- curl_run "$proto" "$data/$proto-up-big.conf"
  QM_ALT_BEFORE=$clean_down alternate "$proto download $n small" curl "$runs" \
    "$drv" "$proto" "$port" down /down/small "$data/out/small" "$small" -- \
    curl_run "$proto" "$data/$proto-down-small.conf"
  QM_ALT_BEFORE=$clean_up alternate "$proto upload $n small" curl "$runs" \
    "$drv" "$proto" "$port" up "$data/local/small" /up/small "$small" -- \
    curl_run "$proto" "$data/$proto-up-small.conf"
  curl_part_rename_config "$proto" /up/small "$data/local/small" "$small" > "$data/$proto-up-small-part.conf"
  QM_ALT_BEFORE=$clean_up alternate "$proto upload $n small" "curl, part file renamed" "$runs" \
    "$drv" "$proto" "$port" up "$data/local/small" /up/small "$small" -- \
    curl_run "$proto" "$data/$proto-up-small-part.conf"
done
