#!/usr/bin/python3
"""A real FTP server for the test suite, on 127.0.0.1 only.

Prints "PORT <n>" on standard output once it listens on a free port, logs every
command to --log, and serves one user with write rights in --root. With --tls
DIR it makes a test certificate authority with openssl in DIR (ca.pem) and
either requires AUTH TLS (--tls-mode explicit) or speaks TLS from the first
byte (--tls-mode implicit). --stall-after N makes the server stop reading the
data connection of the (N+1)th upload, so that a transfer stalls half-way;
--drop-after N makes it hang up the whole session (control and data) after the
first bytes of the (N+1)th upload, as a dropped link would (--drop-times K:
that upload and the K-1 after it); --no-rename refuses RNFR, as some hosts do;
--refuse NAME refuses to store or rename onto that name (550), as a host does
for a file the user may not write; --busy-logons N and --busy-stores N answer
the first N log-ons or STORs with "421" and hang up, as a host does when too
many are connected or it is going down. --delay-ms N holds back every reply on the
control connection for N milliseconds without stopping the server's loop, so
each command costs a round trip as on a distant server (for the benchmark).
--read-limit N reads every upload's data at N bytes a second, as a slow link
does (plain FTP only).
"""
import argparse
import logging
import os
import random
import subprocess
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, DTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def make_certificate(folder):
    cert = os.path.join(folder, "ca.pem")
    key = os.path.join(folder, "key.pem")
    if not os.path.exists(cert):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
             "-days", "2", "-subj", "/CN=Gavlin test CA", "-addext", "subjectAltName=IP:127.0.0.1"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="gavlin")
    p.add_argument("--password", default="secret")
    p.add_argument("--log", required=True)
    p.add_argument("--tls")
    p.add_argument("--tls-mode", choices=["explicit", "implicit"], default="explicit")
    p.add_argument("--stall-after", type=int, default=-1)
    p.add_argument("--drop-after", type=int, default=-1)
    p.add_argument("--drop-times", type=int, default=1)
    p.add_argument("--no-rename", action="store_true")
    p.add_argument("--refuse", action="append", default=[])
    p.add_argument("--busy-logons", type=int, default=0)
    p.add_argument("--busy-stores", type=int, default=0)
    p.add_argument("--delay-ms", type=int, default=0)
    p.add_argument("--read-limit", type=int, default=0)
    args = p.parse_args()

    logging.basicConfig(filename=args.log, level=logging.DEBUG,
                        format="%(asctime)s %(message)s")
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    base = FTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        cert, key = make_certificate(args.tls)
        base = TLS_FTPHandler

    stores = {"count": 0, "PASS": args.busy_logons, "STOR": args.busy_stores}

    dtp_base = base.dtp_handler
    if args.read_limit > 0 and not args.tls:
        class SlowDTP(ThrottledDTPHandler):
            read_limit = args.read_limit
        dtp_base = SlowDTP

    class StallingDTP(dtp_base):
        # A class attribute: the base constructor already asks readable().
        stalled = False

        def handle_read(self):
            if self.receive and self.stalled:
                return
            super().handle_read()
            if self.receive and getattr(self.cmd_channel, "drop_upload", False):
                self.cmd_channel.close()

        # The base class binds this name to its own handle_read.
        handle_read_event = handle_read

        def readable(self):
            if self.stalled:
                return False
            # curl starts the TLS handshake of a data connection before it sends
            # STOR; pyftpdlib would take that early data for a hang-up.
            if getattr(self, "_ssl_accepting", False):
                return True
            return super().readable()

    class Handler(base):
        dtp_handler = StallingDTP

        def busy(self, command):
            if stores[command] <= 0:
                return False
            stores[command] -= 1
            self.respond("421 Too many connections, try again later.")
            self.close_when_done()
            return True

        def ftp_PASS(self, line):
            if self.busy("PASS"):
                return
            return super().ftp_PASS(line)

        def ftp_RNTO(self, path):
            if os.path.basename(path) in args.refuse:
                self.respond("550 %s: Permission denied." % os.path.basename(path))
                return
            return super().ftp_RNTO(path)

        def ftp_STOR(self, file, mode="w"):
            if os.path.basename(file) in args.refuse:
                self.respond("550 %s: Permission denied." % os.path.basename(file))
                return
            if self.busy("STOR"):
                return
            stores["count"] += 1
            result = super().ftp_STOR(file, mode)
            if 0 <= args.stall_after < stores["count"] and self.data_channel is not None:
                self.data_channel.stalled = True
            # The data connection may come after STOR: it looks here.
            self.drop_upload = (args.drop_after >= 0 and
                                args.drop_after < stores["count"] <= args.drop_after + args.drop_times)
            return result

        def respond(self, resp, logfun=logging.debug):
            if args.delay_ms <= 0:
                return super().respond(resp, logfun)
            send = super().respond

            def later():
                if not self._closed:
                    send(resp, logfun)
            self.ioloop.call_later(args.delay_ms / 1000.0, later)

        def ftp_RNFR(self, path):
            if args.no_rename:
                self.respond("550 Renaming is not allowed here.")
                return
            return super().ftp_RNFR(path)

        def handle(self):
            if args.tls and args.tls_mode == "implicit":
                self.secure_connection(self.ssl_context)
            super().handle()

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0
    Handler.banner = "Gavlin test FTP server"
    start = random.randint(20000, 60000 - 3000)
    Handler.passive_ports = range(start, start + 3000)
    if args.tls:
        Handler.certfile = cert
        Handler.keyfile = key
        Handler.tls_control_required = True
        Handler.tls_data_required = True

    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 64
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    # Held-back replies go out on the loop's next turn: a short turn keeps their delay exact.
    server.serve_forever(timeout=0.002 if args.delay_ms > 0 else 0.5, handle_exit=True)


if __name__ == "__main__":
    main()
