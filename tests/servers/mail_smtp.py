"""SMTP servers for the tests (aiosmtpd), on 127.0.0.1 only:
  smtp          clear text, no log-on
  smtpstarttls  STARTTLS required, log-on required (user "sender", password "secret")
  smtps         TLS from the first byte, no log-on
  smtp7bit      clear text, no log-on, and no 8BITMIME in its EHLO answer
  smtpoauth     STARTTLS required, log-on required by OAuth2 only (SASL XOAUTH2,
                user "sender", bearer token "gavlin-test-token")
Every accepted message is stored as DIR/smtp/N.eml (the DATA as received) with
DIR/smtp/N.env (server kind, MAIL FROM, each RCPT TO on a line). A recipient
beginning with "refused" is refused (550), and so is a sender beginning with
"refused" (553). The end of the data is answered by the recipient's first
word: "spam" 554, "busy" 451, "drop" a closed connection, "stall" nothing for
30 seconds; and for a sender beginning with "sendas" by "554 5.2.252
SendAsDenied" (a provider's answer to an address the account may not send as). Every QUIT is counted in DIR/smtp.quits. Writes DIR/smtp.ports when ready and
stops when the watched process is gone.
usage: mail_smtp.py DIR WATCHPID
"""
import asyncio
import os
import signal
import socket
import ssl
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, SMTP

folder = sys.argv[1]
watch = int(sys.argv[2])
out = os.path.join(folder, "smtp")
os.makedirs(out, exist_ok=True)
lock = threading.Lock()
counter = [0]


class Handler:
    def __init__(self, kind):
        self.kind = kind

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if address.lower().startswith("refused"):
            return "553 5.7.1 Sender address rejected"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        with lock:
            with open(os.path.join(folder, "smtp.quits"), "a") as f:
                f.write("QUIT\n")
        return "221 Bye"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("refused"):
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        first = envelope.rcpt_tos[0].lower() if envelope.rcpt_tos else ""
        if envelope.mail_from.lower().startswith("sendas"):
            return ("554 5.2.252 SendAsDenied; sender@gavlin-test-smtp not allowed to send as %s; "
                    "STOREDRV.Submission.Exception:SendAsDeniedException; id %d" % (envelope.mail_from, time.time_ns()))
        if first.startswith("spam"):
            return "554 5.7.1 Message rejected as spam"
        if first.startswith("busy"):
            return "451 4.3.0 Try again later"
        if first.startswith("drop"):
            server.transport.close()
            return "250 never seen"
        if first.startswith("stall"):
            await asyncio.sleep(30)
        with lock:
            counter[0] += 1
            n = counter[0]
        base = os.path.join(out, str(n))
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env", "w") as f:
            f.write(self.kind + "\n" + envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 Message accepted for delivery"


class SevenBitHandler(Handler):
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return [r for r in responses if r != "250-8BITMIME"]


class OAuthHandler(Handler):
    # SASL XOAUTH2: base64 of "user=NAME^Aauth=Bearer TOKEN^A^A"; the token is checked, no identity provider.
    async def auth_XOAUTH2(self, server, args):
        import base64
        if len(args) > 1:
            try:
                raw = base64.b64decode(args[1], validate=True)
            except Exception:
                return AuthResult(success=False, handled=False)
        else:
            raw = await server.challenge_auth("")
            if not isinstance(raw, bytes):
                return AuthResult(success=False, handled=True)
        text = raw.decode("latin-1")
        with open(os.path.join(folder, "smtp.oauth.log"), "a") as f:
            f.write(text.replace("\x01", "^A") + "\n")
        ok = text == "user=sender\x01auth=Bearer gavlin-test-token\x01\x01"
        return AuthResult(success=ok, handled=False)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = getattr(auth_data, "login", None) == b"sender" and getattr(auth_data, "password", None) == b"secret"
    return AuthResult(success=ok, handled=False)


def context():
    c = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    c.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    return c


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Ctl(Controller):
    def __init__(self, kind, **kw):
        self.smtp_kw = kw
        implicit = kw.pop("implicit", None)
        handler = kw.pop("handler", None) or Handler(kind)
        super().__init__(handler, hostname="127.0.0.1", port=free_port(), server_hostname="gavlin-test-smtp",
                         ssl_context=implicit)

    def factory(self):
        return SMTP(self.handler, hostname="gavlin-test-smtp", **self.smtp_kw)

    def _trigger_server(self):
        # The readiness probe of this version cannot speak TLS to an implicit-TLS server.
        if self.ssl_context is None:
            super()._trigger_server()
        else:
            import socket as s
            with s.create_connection(("127.0.0.1", self.port), 1.0):
                pass


makers = {
    "smtp": lambda: Ctl("smtp"),
    "smtpstarttls": lambda: Ctl("smtpstarttls", tls_context=context(), require_starttls=True,
                                authenticator=authenticator, auth_required=True),
    "smtps": lambda: Ctl("smtps", implicit=context()),
    "smtp7bit": lambda: Ctl("smtp7bit", handler=SevenBitHandler("smtp7bit")),
    "smtpoauth": lambda: Ctl("smtpoauth", handler=OAuthHandler("smtpoauth"), tls_context=context(),
                             require_starttls=True, auth_required=True, auth_exclude_mechanism=["PLAIN", "LOGIN"]),
}
controllers = {}
lines = []
for kind, make in makers.items():
    for attempt in range(5):
        c = make()
        try:
            c.start()
            break
        except OSError:
            time.sleep(0.1)
    else:
        raise SystemExit("no free port for " + kind)
    controllers[kind] = c
    lines.append("%s %d\n" % (kind, c.port))
with open(os.path.join(folder, "smtp.ports.tmp"), "w") as f:
    f.writelines(lines)
os.rename(os.path.join(folder, "smtp.ports.tmp"), os.path.join(folder, "smtp.ports"))

stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *a: stop.set())
while not stop.is_set():
    try:
        os.kill(watch, 0)
    except OSError:
        break
    stop.wait(0.5)
for c in controllers.values():
    c.stop()
