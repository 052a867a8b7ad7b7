"""A small FTP server whose answers a test chooses.

Usage: ftp_scripted.py LOG [options]
  --listing FILE       bytes sent for LIST
  --retr FILE          bytes sent for RETR
  --stall-after N      RETR sends N bytes of --retr, then nothing until closed
  --drop-after N       the first RETR sends N bytes of --retr, then two seconds
                       later closes both connections (logging "DROPPED");
                       later RETRs start where REST says
  --reply CMD=TEXT     answer CMD with TEXT ("\\n" separates the lines)
  --silent CMD         never answer CMD
  --hangup CMD=TEXT    answer CMD with TEXT, then close the connection
  --slow-login SECONDS PASS is answered after this long
  --pasv-host A.B.C.D  PASV names this address; a decoy listens there and
                       serves "decoy.txt"; the real data listener stays on
                       127.0.0.1 with the same port
Every command line received is appended to LOG, and "SESSION CLOSED" when a
control connection ends; a decoy connection writes "DECOY". Prints the port on the first line of standard output.
"""
import argparse
import socket
import socketserver
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("log")
parser.add_argument("--listing")
parser.add_argument("--retr")
parser.add_argument("--stall-after", type=int)
parser.add_argument("--drop-after", type=int)
parser.add_argument("--reply", action="append", default=[])
parser.add_argument("--pasv-host")
parser.add_argument("--silent", action="append", default=[])
parser.add_argument("--hangup", action="append", default=[])
parser.add_argument("--slow-login", type=float, default=0)
args = parser.parse_args()

replies = {}
for item in args.reply:
    cmd, text = item.split("=", 1)
    replies[cmd.upper()] = text.replace("\\n", "\r\n")
hangups = {}
for item in args.hangup:
    cmd, text = item.split("=", 1)
    hangups[cmd.upper()] = text.replace("\\n", "\r\n")
log_lock = threading.Lock()
retrs = [0]


def log(line):
    with log_lock, open(args.log, "a") as f:
        f.write(line + "\n")


def read_file(path):
    if not path:
        return b""
    with open(path, "rb") as f:
        return f.read()


def decoy(listener):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        log("DECOY")
        conn.sendall(b"-rw-r--r-- 1 u g 5 Jan 01 2020 decoy.txt\r\n")
        conn.close()


class Handler(socketserver.StreamRequestHandler):
    def send(self, text):
        self.wfile.write((text + "\r\n").encode())
        self.wfile.flush()

    def handle(self):
        try:
            self.session()
        finally:
            log("SESSION CLOSED")

    def session(self):
        self.data = None
        self.send("220 scripted ready")
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            log(line)
            cmd, _, arg = line.partition(" ")
            cmd = cmd.upper()
            if cmd in args.silent:
                continue
            if cmd in hangups:
                self.send(hangups[cmd])
                return
            if cmd in replies:
                self.send(replies[cmd])
                continue
            handler = getattr(self, "cmd_" + cmd, None)
            if handler is None:
                self.send("502 not implemented")
            elif handler(arg) is False:
                return

    def cmd_USER(self, arg):
        self.send("331 password please")

    def cmd_PASS(self, arg):
        time.sleep(args.slow_login)
        self.send("230 logged in")

    def cmd_PWD(self, arg):
        self.send('257 "/" is the current directory')

    def cmd_TYPE(self, arg):
        self.send("200 type set")

    def cmd_NOOP(self, arg):
        self.send("200 ok")

    def cmd_QUIT(self, arg):
        self.send("221 bye")
        return False

    def cmd_MKD(self, arg):
        self.send('257 "%s" created' % arg)

    def cmd_DELE(self, arg):
        self.send("250 deleted")

    def cmd_RMD(self, arg):
        self.send("250 removed")

    def cmd_RNFR(self, arg):
        self.send("350 ready")

    def cmd_RNTO(self, arg):
        self.send("250 renamed")

    def cmd_PASV(self, arg):
        self.data = socket.socket()
        self.data.bind(("127.0.0.1", 0))
        self.data.listen(1)
        port = self.data.getsockname()[1]
        host = "127.0.0.1"
        if args.pasv_host:
            host = args.pasv_host
            fake = socket.socket()
            fake.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            fake.bind((host, port))
            fake.listen(1)
            threading.Thread(target=decoy, args=(fake,), daemon=True).start()
        self.send("227 Entering Passive Mode (%s,%d,%d)" % (host.replace(".", ","), port >> 8, port & 255))

    def accept_data(self):
        self.data.settimeout(10)
        conn, _ = self.data.accept()
        self.data.close()
        return conn

    def cmd_LIST(self, arg):
        conn = self.accept_data()
        self.send("150 here it comes")
        conn.sendall(read_file(args.listing))
        conn.close()
        self.send("226 done")

    def cmd_REST(self, arg):
        self.rest = int(arg)
        self.send("350 restarting at %d" % self.rest)

    def cmd_RETR(self, arg):
        conn = self.accept_data()
        self.send("150 here it comes")
        body = read_file(args.retr)[getattr(self, "rest", 0):]
        self.rest = 0
        if args.drop_after is not None:
            retrs[0] += 1
            if retrs[0] == 1:
                conn.sendall(body[: args.drop_after])
                time.sleep(2)
                conn.close()
                self.send("426 connection closed; transfer aborted")
                log("DROPPED")
                return False
        if args.stall_after is not None:
            conn.sendall(body[: args.stall_after])
            conn.settimeout(30)
            try:
                conn.recv(1)  # until the client gives up
            except OSError:
                pass
            conn.close()
            return False
        conn.sendall(body)
        conn.close()
        self.send("226 done")

    def cmd_STOR(self, arg):
        conn = self.accept_data()
        self.send("150 send it")
        while conn.recv(65536):
            pass
        conn.close()
        self.send("226 stored")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
