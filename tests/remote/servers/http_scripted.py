"""A tiny HTTP server that answers PROPFIND with a body a test chooses.

Usage: http_scripted.py BODY_FILE [--endless] [--delay-ms N]
  BODY_FILE   sent with status 207 for every PROPFIND
  --endless   the 207 answer never ends (a chunked body without a last chunk)
  --delay-ms  wait N milliseconds before answering
Prints the port on the first line of standard output.
"""
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

body_file = sys.argv[1]
endless = "--endless" in sys.argv[2:]
delay_ms = int(sys.argv[sys.argv.index("--delay-ms") + 1]) if "--delay-ms" in sys.argv else 0


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def do_PROPFIND(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        time.sleep(delay_ms / 1000)
        self.send_response(207)
        self.send_header("Content-Type", "application/xml; charset=utf-8")
        if endless:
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
        with open(body_file, "rb") as f:
            body = f.read()
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
