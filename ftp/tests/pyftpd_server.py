# A pyftpdlib server for the tests: one user with a password (and, when asked, an
# anonymous account) on a private root folder, bound to 127.0.0.1 (or to --host, such as ::1).
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--host", default="127.0.0.1")
p.add_argument("--root", required=True)
p.add_argument("--user", default="tester")
p.add_argument("--password", default="secret12")
p.add_argument("--pasv-from", type=int, required=True)
p.add_argument("--pasv-to", type=int, required=True)
p.add_argument("--masquerade")
p.add_argument("--anonymous", action="store_true")
p.add_argument("--throttle", type=int, help="bytes per second on data connections")
p.add_argument("--tls-cert", help="certificate (PEM): TLS required on control and data connections")
p.add_argument("--tls-key")
p.add_argument("--raw-names", action="store_true",
               help="names go out and come in as the bytes on disk (e.g. Latin-1), not as UTF-8")
a = p.parse_args()

auth = DummyAuthorizer()
auth.add_user(a.user, a.password, a.root, perm="elradfmwMT")
if a.anonymous:
    auth.add_anonymous(a.root, perm="elradfmwMT")


base = FTPHandler
if a.tls_cert:
    from pyftpdlib.handlers import TLS_FTPHandler

    base = TLS_FTPHandler
    base.certfile = a.tls_cert
    base.keyfile = a.tls_key
    base.tls_control_required = True
    base.tls_data_required = True


class Handler(base):
    auth_failed_timeout = 0.1
    if a.raw_names:
        unicode_errors = "surrogateescape"


Handler.authorizer = auth
Handler.passive_ports = range(a.pasv_from, a.pasv_to + 1)
if a.throttle:
    from pyftpdlib.handlers import ThrottledDTPHandler

    throttled_base = ThrottledDTPHandler
    if a.tls_cert:
        from pyftpdlib.handlers import TLS_DTPHandler

        class throttled_base(TLS_DTPHandler, ThrottledDTPHandler):
            pass

    class Throttled(throttled_base):
        read_limit = a.throttle
        write_limit = a.throttle

    Handler.dtp_handler = Throttled
if a.masquerade:
    Handler.masquerade_address = a.masquerade
logging.basicConfig(level=logging.INFO, stream=sys.stderr)
server = FTPServer((a.host, a.port), Handler)
server.serve_forever()
