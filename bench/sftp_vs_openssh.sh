#!/usr/bin/env bash
# Our SFTP back-end against OpenSSH's sftp program (sftp -b), side by side,
# through an sshd started here on 127.0.0.1 with a host key, a configuration
# and a login of its own: one 256 MiB file and $QM_BENCH_SMALL_FILES (2,000)
# files of 4 KiB, each way, one connection per run for both.
# Each figure is the best of $QM_BENCH_RUNS (3) wall times; ratio = ours / sftp.
# Our uploads end with the server's fsync (fsync@openssh.com), which sftp
# sends only with -f: the uploads are also timed against "sftp -f".
# Needs root (a login for sshd's password check, removed at the end).
# usage: sftp_vs_openssh.sh <release build dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?release build dir}" && pwd)
drv="$build/bench/sftp_bench"
[[ -x "$drv" ]] || { echo "sftp_vs_openssh: $drv is missing (make build)" >&2; exit 1; }
for p in /usr/sbin/sshd sftp ssh-keygen ssh-keyscan useradd userdel chpasswd; do
  command -v "$p" >/dev/null || { echo "sftp_vs_openssh: $p is missing" >&2; exit 1; }
done
[[ $(id -u) -eq 0 ]] || { echo "sftp_vs_openssh: skipped, needs root for sshd's login" >&2; exit 0; }
runs=${QM_BENCH_RUNS:-3}
count=${QM_BENCH_SMALL_FILES:-2000}
data="$build/bench-sftp"
user="qmbench$$"
sshd_pid=""
cleanup() {
  [[ -n "$sshd_pid" ]] && kill "$sshd_pid" 2>/dev/null || true
  userdel "$user" 2>/dev/null || true
  rm -rf "$data"
}
rm -rf "$data"
mkdir -p "$data/srv/down/small" "$data/local/small" "$data/out/small" "$data/keys"
trap cleanup EXIT

echo "== sftp_vs_openssh: building data in $data"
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

password="pw-$RANDOM$RANDOM$RANDOM"
useradd -M -d "$data/srv" -s /bin/sh "$user"
echo "$user:$password" | chpasswd
ssh-keygen -q -t ed25519 -N "" -C "" -f "$data/keys/host"
ssh-keygen -q -t ed25519 -N "" -C "" -f "$data/keys/client"
cp "$data/keys/client.pub" "$data/keys/authorized"
chmod 755 "$data" "$data/keys"; chmod 644 "$data/keys/authorized"
chown -R "$user" "$data/srv"
mkdir -p /run/sshd
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$data/sshd_config" <<CFG
ListenAddress 127.0.0.1:$port
HostKey $data/keys/host
PidFile none
UsePAM no
PasswordAuthentication yes
PubkeyAuthentication yes
AuthorizedKeysFile $data/keys/authorized
KbdInteractiveAuthentication no
PermitRootLogin no
StrictModes no
AllowUsers $user
Subsystem sftp internal-sftp
LogLevel ERROR
CFG
/usr/sbin/sshd -D -e -f "$data/sshd_config" 2> "$data/sshd.log" &
sshd_pid=$!
for _ in $(seq 1 200); do ssh-keyscan -p "$port" 127.0.0.1 > "$data/known_hosts" 2>/dev/null && [[ -s "$data/known_hosts" ]] && break; sleep 0.05; done
[[ -s "$data/known_hosts" ]] || { echo "sftp_vs_openssh: sshd did not start" >&2; cat "$data/sshd.log" >&2; exit 1; }

export QM_BENCH_SFTP_PASSWORD="$password"
ours() {  # ours <down|up> <from> <to> <names>
  "$drv" "$port" "$user" "$data/known_hosts" "$@"
}
theirs() {  # theirs <down|up> <from> <to> <names>: one sftp -b session, in name order
  local name
  while read -r name; do
    if [[ $1 == down ]]; then echo "get $2/$name $3/$name"; else echo "put $2/$name $3/$name"; fi
  done < "$4" > "$data/batch"
  local flags=()
  [[ -n "${sftp_fsync:-}" ]] && flags=(-f)
  sftp -q "${flags[@]}" -b "$data/batch" -F /dev/null -i "$data/keys/client" -o IdentitiesOnly=yes \
    -o UserKnownHostsFile="$data/known_hosts" -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes \
    -P "$port" "$user@127.0.0.1"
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
pair() {  # label ours sftp
  awk -v l="$1" -v o="$2" -v r="$3" \
    'BEGIN { printf "%-30s ours %8.3f s   sftp %8.3f s   ratio %5.2f\n", l, o, r, (r > 0 ? o / r : 0) }'
}
clean_down='rm -rf "$data/out" && mkdir -p "$data/out/small"'
clean_up='rm -rf "$data/srv/up" && mkdir -p "$data/srv/up/small" && chown -R "$user" "$data/srv/up"'
srv="$data/srv"

echo "== sftp (sshd on port $port): one 256 MiB file, $count files of 4 KiB"
pair "sftp download 256 MiB" "$(best_of "$clean_down" ours down "$srv/down" "$data/out" "$data/big.names")" \
  "$(best_of "$clean_down" theirs down "$srv/down" "$data/out" "$data/big.names")"
pair "sftp upload 256 MiB" "$(best_of "$clean_up" ours up "$data/local" "$srv/up" "$data/big.names")" \
  "$(best_of "$clean_up" theirs up "$data/local" "$srv/up" "$data/big.names")"
pair "sftp upload 256 MiB (sftp -f)" "$(best_of "$clean_up" ours up "$data/local" "$srv/up" "$data/big.names")" \
  "$(sftp_fsync=1 best_of "$clean_up" theirs up "$data/local" "$srv/up" "$data/big.names")"
pair "sftp download $count small" \
  "$(best_of "$clean_down" ours down "$srv/down/small" "$data/out/small" "$data/small.names")" \
  "$(best_of "$clean_down" theirs down "$srv/down/small" "$data/out/small" "$data/small.names")"
pair "sftp upload $count small" \
  "$(best_of "$clean_up" ours up "$data/local/small" "$srv/up/small" "$data/small.names")" \
  "$(best_of "$clean_up" theirs up "$data/local/small" "$srv/up/small" "$data/small.names")"
pair "sftp upload $count small (sftp -f)" \
  "$(best_of "$clean_up" ours up "$data/local/small" "$srv/up/small" "$data/small.names")" \
  "$(sftp_fsync=1 best_of "$clean_up" theirs up "$data/local/small" "$srv/up/small" "$data/small.names")"
