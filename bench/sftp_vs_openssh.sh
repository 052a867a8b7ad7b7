#!/usr/bin/env bash
# Our SFTP back-end against OpenSSH's sftp program (sftp -b), side by side,
# through an sshd started here on 127.0.0.1 with a host key, a configuration
# and a login of its own: one 256 MiB file and $QM_BENCH_SMALL_FILES (2,000)
# files of 4 KiB, each way, one connection per run for both. sftp's batch
# files are written before any timing. The runs of the two sides alternate
# ($QM_BENCH_RUNS pairs, 3); median ratio ours / sftp and its spread.
# Our uploads end with the server's fsync (fsync@openssh.com), which sftp
# sends only with -f: the uploads are also timed against "sftp -f".
# Needs root (a login for sshd's password check, removed at the end).
# QM_BENCH_SFTP_DATA names the folder for the files (see below);
# QM_BENCH_PORT sets sshd's port (else a free one); QM_BENCH_SFTP_ROWS picks
# rows by name (down-big up-big down-small up-small; all by default).
# usage: sftp_vs_openssh.sh <release build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/alternate.sh"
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
# The files live in $QM_BENCH_SFTP_DATA (say, a folder on /dev/shm) when
# set: on a busy machine the page cache may drop a 256 MiB source between
# runs, and then the disk is measured instead of the transfer.
data="${QM_BENCH_SFTP_DATA:-$build}/bench-sftp"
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
port=${QM_BENCH_PORT:-$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')}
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
batch() {  # batch <down|up> <from> <to> <names>: sftp's batch file, on stdout
  local name
  while read -r name; do
    if [[ $1 == down ]]; then echo "get $2/$name $3/$name"; else echo "put $2/$name $3/$name"; fi
  done < "$4"
}
theirs() {  # theirs <batch file> [-f]: one sftp -b session
  sftp -q ${2:-} -b "$1" -F /dev/null -i "$data/keys/client" -o IdentitiesOnly=yes \
    -o UserKnownHostsFile="$data/known_hosts" -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes \
    -P "$port" "$user@127.0.0.1"
}
clean_down='rm -rf "$data/out" && mkdir -p "$data/out/small"'
clean_up='rm -rf "$data/srv/up" && mkdir -p "$data/srv/up/small" && chown -R "$user" "$data/srv/up"'
srv="$data/srv"
batch down "$srv/down" "$data/out" "$data/big.names" > "$data/down-big.batch"
batch up "$data/local" "$srv/up" "$data/big.names" > "$data/up-big.batch"
batch down "$srv/down/small" "$data/out/small" "$data/small.names" > "$data/down-small.batch"
batch up "$data/local/small" "$srv/up/small" "$data/small.names" > "$data/up-small.batch"

echo "== sftp (sshd on port $port): one 256 MiB file, $count files of 4 KiB"
rows=${QM_BENCH_SFTP_ROWS:-down-big up-big down-small up-small}
row() { [[ " $rows " == *" $1 "* ]]; }
if row down-big; then
  QM_ALT_BEFORE=$clean_down alternate "sftp download 256 MiB" sftp "$runs" \
    ours down "$srv/down" "$data/out" "$data/big.names" -- theirs "$data/down-big.batch"
fi
if row up-big; then
  QM_ALT_BEFORE=$clean_up alternate "sftp upload 256 MiB" sftp "$runs" \
    ours up "$data/local" "$srv/up" "$data/big.names" -- theirs "$data/up-big.batch"
  QM_ALT_BEFORE=$clean_up alternate "sftp upload 256 MiB" "sftp -f" "$runs" \
    ours up "$data/local" "$srv/up" "$data/big.names" -- theirs "$data/up-big.batch" -f
fi
if row down-small; then
  QM_ALT_BEFORE=$clean_down alternate "sftp download $count small" sftp "$runs" \
    ours down "$srv/down/small" "$data/out/small" "$data/small.names" -- theirs "$data/down-small.batch"
fi
if row up-small; then
  QM_ALT_BEFORE=$clean_up alternate "sftp upload $count small" sftp "$runs" \
    ours up "$data/local/small" "$srv/up/small" "$data/small.names" -- theirs "$data/up-small.batch"
  QM_ALT_BEFORE=$clean_up alternate "sftp upload $count small" "sftp -f" "$runs" \
    ours up "$data/local/small" "$srv/up/small" "$data/small.names" -- theirs "$data/up-small.batch" -f
fi
# QM_BENCH_SFTP_HOLD=1: the server stays up for profiling until Enter.
if [[ -n "${QM_BENCH_SFTP_HOLD:-}" ]]; then
  echo "sshd on port $port; ours: QM_BENCH_SFTP_PASSWORD=$password $drv $port $user $data/known_hosts down $srv/down $data/out $data/big.names"
  read -r _ || true
fi
