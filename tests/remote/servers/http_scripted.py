"""A tiny WebDAV-like HTTP server whose answers a test chooses.

Usage: http_scripted.py BODY_FILE [--endless] [--delay-ms N]
                        [--answer METHOD=CODE]... [--redirect CODE] [--log FILE]
  BODY_FILE   sent with status 207 for every PROPFIND (and with any status
              --answer gives)
  --endless   the 207 answer never ends (a chunked body without a last chunk)
  --delay-ms  wait N milliseconds before answering
  --answer    METHOD is answered with CODE (and BODY_FILE as its body)
  --redirect  every request outside /moved/ is answered with CODE and a
              Location naming the same path under /moved; there PROPFIND
              answers BODY_FILE, GET "moved content", the others 201
  --log       each request's method and path, one line each
  --drop-put N  the first PUT reads up to N bytes of its body, then two seconds
              later answers 408 and closes (logging "DROPPED"); every PUT
              logs "PUT <path> <bytes received>"
  --hangup-get  GET is answered by closing the connection, nothing said
  --short-get   GET announces twice the bytes it sends, then closes
  --drop-get FILE N  GET serves FILE; the first one stops after N bytes and
              closes the connection two seconds later (logging "DROPPED"); later ones honour
              "Range: bytes=K-" with a 206 (unless --ignore-range)
Without --answer or --redirect, methods other than PROPFIND answer 201 (GET:
"content"). Prints the port on the first line of standard output.
"""
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

args = sys.argv[2:]
body_file = sys.argv[1]
endless = "--endless" in args


def option(name, default=None):
    return args[args.index(name) + 1] if name in args else default


def options(name):
    return [args[i + 1] for i, a in enumerate(args) if a == name and i + 1 < len(args)]


delay_ms = int(option("--delay-ms", "0"))
redirect = int(option("--redirect", "0"))
log_file = option("--log")
answers = {m.upper(): int(c) for m, c in (a.split("=", 1) for a in options("--answer"))}
drop_file = option("--drop-get")
drop_after = int(args[args.index("--drop-get") + 2]) if drop_file else 0
gets = [0]
puts = [0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def reply(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        with open(body_file, "rb") as f:
            return f.read()

    def answer(self):
        length = int(self.headers.get("Content-Length", "0"))
        if self.command == "PUT" and "--drop-put" in args:
            puts[0] += 1
            if puts[0] == 1:
                # What comes within a second (a paused client sends no more).
                self.connection.settimeout(1)
                try:
                    left = int(option("--drop-put"))
                    while left > 0:
                        chunk = self.rfile.read1(min(left, 65536))
                        if not chunk:
                            break
                        left -= len(chunk)
                except OSError:
                    pass
                time.sleep(2)
                self.reply(408, b"")
                self.close_connection = True
                self.connection.shutdown(2)
                with open(log_file, "a") as f:
                    f.write("DROPPED\n")
                return
            got = len(self.rfile.read(length))
            with open(log_file, "a") as f:
                f.write("PUT %s %d\n" % (self.path, got))
            return self.reply(201)
        self.rfile.read(length)
        if log_file:
            with open(log_file, "a") as f:
                f.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Range", "")))
        time.sleep(delay_ms / 1000)
        xml = [("Content-Type", "application/xml; charset=utf-8")]
        if redirect and not self.path.startswith("/moved/"):
            host = "127.0.0.1:%d" % self.server.server_address[1]
            return self.reply(redirect, b"<html>moved</html>",
                              [("Location", "http://%s/moved%s" % (host, self.path))])
        if self.command in answers:
            return self.reply(answers[self.command], self.body(), xml)
        if self.command == "GET" and drop_file:
            with open(drop_file, "rb") as f:
                data = f.read()
            gets[0] += 1
            if gets[0] == 1:
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[:drop_after])
                self.wfile.flush()
                time.sleep(2)
                self.close_connection = True
                self.connection.shutdown(2)
                if log_file:
                    with open(log_file, "a") as f:
                        f.write("DROPPED\n")
                return
            wanted = self.headers.get("Range", "")
            if wanted.startswith("bytes=") and "--ignore-range" not in args:
                start = int(wanted[6:].split("-")[0])
                return self.reply(206, data[start:],
                                  [("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))])
            return self.reply(200, data)
        if self.command == "GET" and "--hangup-get" in args:
            self.close_connection = True
            return
        if self.command == "GET" and "--short-get" in args:
            self.send_response(200)
            self.send_header("Content-Length", "14")
            self.end_headers()
            self.wfile.write(b"content")
            self.close_connection = True
            return
        if self.command == "GET":
            return self.reply(200, b"moved content" if redirect else b"content")
        if self.command != "PROPFIND":
            return self.reply(201)
        if endless:
            self.send_response(207)
            self.send_header("Content-Type", "application/xml; charset=utf-8")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"<!-- " + b"x" * 4000 + b" -->"
            piece = b"%x\r\n%s\r\n" % (len(chunk), chunk)
            try:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(b"<multistatus>"), b"<multistatus>"))
                while True:
                    self.wfile.write(piece)
            except OSError:
                return
        self.reply(207, self.body(), xml)

    do_PROPFIND = do_GET = do_PUT = do_DELETE = do_MKCOL = do_MOVE = do_COPY = answer


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
