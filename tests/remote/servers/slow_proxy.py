"""Forwards connections on 127.0.0.1 to another local port, the server's
bytes slowed to a rate, so that a transfer is sure to be under way for a
while whatever the machine's speed.

Usage: slow_proxy.py PORT BYTES_PER_SECOND [both]
With "both" the client's bytes are slowed to the same rate (uploads).
Prints its own port on the first line of standard output.
"""
import socket
import sys
import threading
import time

target = int(sys.argv[1])
rate = int(sys.argv[2])
both = len(sys.argv) > 3 and sys.argv[3] == "both"


def pump(src, dst, limit):
    try:
        while True:
            data = src.recv(4096 if limit else 65536)
            if not data:
                break
            dst.sendall(data)
            if limit:
                time.sleep(len(data) / limit)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print(listener.getsockname()[1], flush=True)
while True:
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", target))
    threading.Thread(target=pump, args=(client, server, rate if both else 0), daemon=True).start()
    threading.Thread(target=pump, args=(server, client, rate), daemon=True).start()
