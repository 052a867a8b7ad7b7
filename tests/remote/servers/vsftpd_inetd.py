"""Debian's vsftpd on 127.0.0.1, a free port, run as inetd runs it: this
script listens and hands each connection to a vsftpd of its own (listen=NO
in the configuration). So a test that holds this process (SIGSTOP) holds
every new login, and killing it ends the server.

Usage: vsftpd_inetd.py CONFIG
Prints the port on the first line of standard output once it listens.
"""
import ctypes
import os
import signal
import socket
import sys

VSFTPD = "/usr/sbin/vsftpd"
if not os.access(VSFTPD, os.X_OK):
    print("MISSING vsftpd", flush=True)
    sys.exit(77)

config = sys.argv[1]
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # sessions are reaped by the kernel
libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1

while True:
    conn, _ = listener.accept()
    pid = os.fork()
    if pid == 0:
        listener.close()
        signal.signal(signal.SIGCHLD, signal.SIG_DFL)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)  # a session ends with the server
        os.dup2(conn.fileno(), 0)
        os.dup2(conn.fileno(), 1)
        os.execv(VSFTPD, [VSFTPD, config])
    conn.close()
