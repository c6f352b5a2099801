#!/usr/bin/python3
"""An HTTPS server on 127.0.0.1 that answers mail autoconfiguration requests
for the tests, with a test CA made by openssl in the given folder.

  autoconfig_server.py DIR

Writes DIR/ca.pem, then DIR/port once it listens; every request's path goes
to DIR/requests.log. The first part of the path picks the answer:
  /good/...        the document, at both places
  /fallback/...    404 at autoconfig.DOMAIN, the document at .well-known
  /missing/...     404 at both
  /badxml/...      a document cut off in the middle, at both
  /imaponly/...    a document with IMAP and SMTP but no POP3, at both
  /slow/...        the document after 5 seconds
"""
import http.server
import os
import ssl
import subprocess
import sys
import time

folder = sys.argv[1]

GOOD = """<?xml version="1.0" encoding="UTF-8"?>
<!-- a provider's own document -->
<clientConfig version="1.1">
  <emailProvider id="club.test">
    <domain>club.test</domain>
    <displayName>Club &amp; Co Mail</displayName>
    <incomingServer type="imap">
      <hostname>imap.club.test</hostname><port>993</port><socketType>SSL</socketType>
      <username>%EMAILADDRESS%</username>
    </incomingServer>
    <incomingServer type="pop3">
      <hostname>HOST</hostname>
      <port>1995</port>
      <socketType>SSL</socketType>
      <username>%EMAILLOCALPART%</username>
      <authentication>password-cleartext</authentication>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>smtp.club.test</hostname>
      <port>587</port>
      <socketType>STARTTLS</socketType>
      <username>%EMAILADDRESS%</username>
    </outgoingServer>
  </emailProvider>
</clientConfig>
"""


def make_ca():
    def run(*args):
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p = lambda name: os.path.join(folder, name)
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
        "2", "-keyout", p("ca.key"), "-out", p("ca.pem"), "-subj", "/CN=Gavlin Test CA")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
        p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1")
    with open(p("san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    run("openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
        "-CAcreateserial", "-days", "2", "-extfile", p("san.ext"), "-out", p("server.pem"))


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        case = self.path.split("/")[1]
        wellKnown = "/.well-known/autoconfig/mail/config-v1.1.xml" in self.path
        first = "/mail/config-v1.1.xml?emailaddress=" in self.path
        body = None
        if case == "good" and (first or wellKnown):
            body = GOOD.replace("HOST", "pop.first.test" if first else "pop.wellknown.test")
        elif case == "fallback" and wellKnown:
            body = GOOD.replace("HOST", "pop.wellknown.test")
        elif case == "badxml" and (first or wellKnown):
            body = GOOD[: len(GOOD) // 2]
        elif case == "imaponly" and (first or wellKnown):
            start = GOOD.index('<incomingServer type="pop3">')
            end = GOOD.index("</incomingServer>", start) + len("</incomingServer>")
            body = GOOD[:start] + GOOD[end:]
        elif case == "slow":
            time.sleep(5)
            body = GOOD.replace("HOST", "pop.slow.test")
        if body is None:
            self.send_error(404)
            return
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass


make_ca()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
