"""Debian's pyftpdlib on 127.0.0.1, a free port, one user with every right.

Usage: pyftpd.py ROOT USER PASSWORD [BYTES_PER_SECOND]
Prints the port on the first line of standard output once it listens.
"""
import sys

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError:
    print("MISSING pyftpdlib", flush=True)
    sys.exit(77)

root, user, password = sys.argv[1:4]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")


class Handler(FTPHandler):
    pass


Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0.05  # a wrong password is refused at once
if len(sys.argv) > 4:
    class Slow(ThrottledDTPHandler):
        # Small blocks, each followed by the pause it takes at the rate: the
        # bytes flow evenly, never a second's burst and then silence.
        ac_in_buffer_size = ac_out_buffer_size = 4096

        def _throttle_bandwidth(self, len_chunk, max_speed):
            if len_chunk <= 0:
                return

            def unsleep():
                self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

            self.del_channel()
            self._cancel_throttler()
            self._throttler = self.ioloop.call_later(len_chunk / max_speed, unsleep, _errback=self.handle_error)
    Slow.read_limit = Slow.write_limit = int(sys.argv[4])
    Handler.dtp_handler = Slow

server = FTPServer(("127.0.0.1", 0), Handler)
print(server.address[1], flush=True)
server.serve_forever()
