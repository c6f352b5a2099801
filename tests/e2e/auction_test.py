#!/usr/bin/python3
"""A whole auction, end to end, as the operator and the visitors play it, through
the real programs on 127.0.0.1: the gavlin program's commands, Dovecot (POP3),
aiosmtpd (SMTP), pyftpdlib (FTP), a web server for the uploaded folder and
headless Chromium as the visitors' browser.

A mailto: form cannot be sent by a headless browser, so for the run only the web
server appends a script to the pages it serves that fills the form as a visitor
would and points its action at the server's own /sink; the body the browser
posts there is mailed to the site address through the SMTP server and delivered
into the Dovecot mailbox, as a mail system does.

usage: auction_test.py GAVLIN_PROGRAM [--keep]
GAVLIN_SOURCE_DIR names the source tree (default: two folders above this file).
Exit status 0 when every check held, 1 at the first that did not (named on
standard error), 77 when a needed program is not installed. --keep keeps the
test's folder.
"""
import ctypes
import datetime
import http.server
import json
import os
import quopri
import re
import shutil
import signal
import smtplib
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

PROGRAM = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
KEEP = "--keep" in sys.argv[2:]
SOURCE = os.environ.get("GAVLIN_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
SERVERS = os.path.join(SOURCE, "tests", "servers")
CHROMIUM = "/usr/bin/chromium"
# Debian's libfaketime (package faketime), preloaded where the program needs a fixed wall clock.
FAKETIME_LIBRARY = next((p for p in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                     "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                                     "/usr/lib/faketime/libfaketime.so.1") if os.path.exists(p)),
                        "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1")
SITE_ADDRESS = "auctions@example.com"
HOSTILE_NAME = 'Vase <i>rare</i> "1920"'  # fits the 25 characters of an item name

# The visitors: alias, real name, password, e-mail, address.
ALICE = dict(ALIAS="alice", REALNAME="Alice Archer", PASSWORD="apple", EMAIL="alice@example.org",
             ADDRESS="12 Long Road, Flat 3 & Garden", CITY="Springfield", STATE="IL", ZIP="62704",
             PHONE="+1 217 555 0100", COUNTRY="USA")
BOB = dict(ALIAS="bob", REALNAME="Bob Baker", PASSWORD="banana", EMAIL="bob@example.org",
           ADDRESS="1 High Street", CITY="Leeds", STATE="", ZIP="LS1 1AA", PHONE="0113 496 0000", COUNTRY="UK")
CAROL = dict(ALIAS="carol", REALNAME="Carol Cole", PASSWORD="cherry", EMAIL="carol@example.org",
             ADDRESS="Rue 5", CITY="Lyon", STATE="", ZIP="69001", PHONE="", COUNTRY="France")


class Failed(Exception):
    pass


def check(condition, what, detail=""):
    if not condition:
        raise Failed(what + (("\n" + detail) if detail else ""))


def step(text):
    print("== " + text, flush=True)


def run_bounded(argv, timeout, env=None, cwd=None):
    """Runs a program in a session of its own; kills the whole session when it
    outlives timeout. Returns (exit status, stdout, stderr)."""
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                         env=env, cwd=cwd, start_new_session=True)
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        raise Failed("%s did not end within %d s" % (argv[0], timeout))
    return p.returncode, out.decode("latin-1"), err.decode("latin-1")


def wait_for(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise Failed("waited %d s in vain for %s" % (seconds, what))


# ---------------------------------------------------------------- record files

def records(path, length):
    if not os.path.exists(path):
        return []
    data = open(path, "rb").read()
    return [data[i:i + length] for i in range(0, len(data) - length + 1, length)]


def field(record, offset, width):
    return record[offset:offset + width].decode("latin-1").rstrip(" ")


def put(record, offset, width, text):
    raw = text.encode("latin-1")[:width].ljust(width, b" ")
    return record[:offset] + raw + record[offset + width:]


USER_FIELDS = {"Alias": (0, 30), "RealName": (30, 30), "Password": (60, 10), "Email": (70, 25),
               "Address": (95, 75), "Validated": (275, 1)}
ITEM_FIELDS = {"FileName": (0, 12), "Validated": (12, 1), "SellerAlias": (13, 30), "ItemName": (1043, 25),
               "EndMonth": (1568, 2), "EndDay": (1570, 2), "EndYear": (1572, 4), "EndHour": (1576, 2),
               "HighPrice": (6623, 10), "HighBidder": (6633, 30), "LastPrice": (6695, 10),
               "LastBidder": (6705, 30)}


def users(site):
    return [{k: field(r, *v) for k, v in USER_FIELDS.items()} for r in records(os.path.join(site, "reguser.dat"), 276)]


def items(site):
    return [{k: field(r, *v) for k, v in ITEM_FIELDS.items()}
            for r in records(os.path.join(site, "auctions.dat"), 6767)]


# ---------------------------------------------------------------- servers

def die_with_parent():
    # The servers go when the test goes, even when it is killed.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)


class Web:
    """Serves the uploaded folder; while a plan is set, appends the visitor's
    script to every page; takes the forms' posts at /sink."""

    def __init__(self, root):
        self.root = root
        self.plan = None
        self.posts = []
        web = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                name = urllib.parse.unquote(self.path.split("?")[0]).lstrip("/")
                path = os.path.join(web.root, name)
                if "/" in name or name.startswith(".") or not os.path.isfile(path):
                    self.send_error(404)
                    return
                data = open(path, "rb").read()
                if web.plan is not None and name.lower().endswith(".htm"):
                    data += VISITOR_SCRIPT.replace("PLAN", json.dumps(web.plan)).encode("latin-1")
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=iso-8859-1")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                web.posts.append((self.path, self.headers.get("Content-Type", ""), body))
                reply = b"<html><body><p id=\"received\">received</p></body></html>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# Follows a link or fills the form that carries the hidden GAVLIN field, then
# presses its submit button, as a visitor would; only the action is changed.
# It acts at once while the page loads: a headless browser that dumps its DOM
# waits forever for a navigation started later from a timer.
VISITOR_SCRIPT = """<script>
(function () {
  var plan = PLAN;
  var page = location.pathname.split('/').pop().toLowerCase();
  var todo = plan[page];
  if (!todo) return;
  (function () {
    if (todo.follow) {
      document.querySelector('a[href="' + todo.follow + '"]').click();
      return;
    }
    var form = null;
    document.querySelectorAll('form').forEach(function (f) {
      if (f.querySelector('[name="GAVLIN"]')) form = f;
    });
    Object.keys(todo.fill).forEach(function (name) {
      var e = form.elements[name];
      var value = todo.fill[name];
      if (e.tagName === 'SELECT') {
        Array.from(e.options).forEach(function (o) { o.selected = o.text.trim() === value; });
      } else {
        e.focus();
        e.value = value;
      }
    });
    form.action = '/sink';
    form.querySelector('input[type="submit"]').click();
  })();
})();
</script>"""


class Servers:
    def __init__(self, top):
        self.top = top
        self.mail = os.path.join(top, "mail")
        self.ftp_root = os.path.join(top, "ftp")
        self.ftp = None
        self.web = None
        self.mail_started = False

    def start(self):
        os.makedirs(self.mail)
        os.makedirs(os.path.join(self.ftp_root, "site"))
        rc, out, err = run_bounded(["sh", os.path.join(SERVERS, "mail_servers.sh"), "start", self.mail,
                                    str(os.getpid())], 60)
        self.mail_started = True
        check(rc == 0, "the mail servers did not start", out + err)
        ports = dict(line.split() for line in open(os.path.join(self.mail, "ports")))
        self.pop3 = int(ports["pop3"])
        self.smtp = int(ports["smtp"])

        self.ftp = subprocess.Popen(["/usr/bin/python3", os.path.join(SERVERS, "ftp_server.py"), "--root",
                                     self.ftp_root, "--log", os.path.join(self.top, "ftp.log")],
                                    stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        line = [b""]
        reader = threading.Thread(target=lambda: line.__setitem__(0, self.ftp.stdout.readline()), daemon=True)
        reader.start()
        reader.join(20)
        check(line[0].startswith(b"PORT "), "the FTP server did not start")
        self.ftp_port = int(line[0].split()[1])

        self.web = Web(os.path.join(self.ftp_root, "site"))

    def stop(self):
        if self.web:
            self.web.stop()
        if self.ftp:
            self.ftp.terminate()
            try:
                self.ftp.wait(10)
            except subprocess.TimeoutExpired:
                self.ftp.kill()
                self.ftp.wait()
        if self.mail_started:
            run_bounded(["sh", os.path.join(SERVERS, "mail_servers.sh"), "stop", self.mail], 30)


# ---------------------------------------------------------------- the actors

class Auction:
    def __init__(self, top, servers):
        self.top = top
        self.s = servers
        self.site = os.path.join(top, "site")
        os.makedirs(self.site)
        self.env = dict(os.environ, GAVLIN_MAIL_TIMEOUT="20", QT_QPA_PLATFORM="offscreen")
        self.env.pop("GAVLIN_DIR", None)
        self.browsers = 0

    # The operator.
    def gavlin(self, *args, clock=None, status=0):
        argv = [PROGRAM, "--dir", self.site] + list(args)
        env = self.env
        if clock is not None:
            # A wall clock that starts at the given time for the program; the
            # monotonic clock (time-outs) stays true. The library is preloaded
            # directly: the faketime wrapper names a semaphore after its pid and
            # fails on one left behind by an earlier killed process.
            env = dict(env, LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME=clock.strftime("@%Y-%m-%d %H:%M:%S"),
                       FAKETIME_DISABLE_SHM="1", DONT_FAKE_MONOTONIC="1",
                       ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        rc, out, err = run_bounded(argv, 90, env=env)
        check(rc == status, "gavlin %s ended with %d, not %d" % (" ".join(args), rc, status), out + err)
        return out, err

    def set_ftp_password(self, password):
        path = os.path.join(self.site, "config.dat")
        config = open(path, "rb").read()
        open(path, "wb").write(put(config, 72, 25, password))

    def configure(self):
        self.gavlin("make-main")  # writes the default configuration
        path = os.path.join(self.site, "config.dat")
        c = open(path, "rb").read()
        for offset, width, text in [(46, 1, "Y"), (47, 25, "gavlin"), (72, 25, "secret"),
                                    (97, 50, "127.0.0.1:%d" % self.s.ftp_port), (147, 75, "site"),
                                    (222, 30, SITE_ADDRESS), (252, 25, "Gavlin Auctions"),
                                    (277, 30, "127.0.0.1:%d" % self.s.pop3), (307, 20, "mb1"), (327, 20, "secret"),
                                    (347, 30, "127.0.0.1:%d" % self.s.smtp), (377, 20, ""), (397, 20, "")]:
            c = put(c, offset, width, text)
        open(path, "wb").write(c)
        category = put(b" " * 5000, 0, 1000, "Antiques")
        open(os.path.join(self.site, "category.dat"), "wb").write(category)
        # A new site answers its visitors; the mails link to the pages where the web server shows them.
        settings = os.path.join(self.site, "gavlin.ini")
        text = open(settings, "rb").read().decode("latin-1")
        check("receipts = on" in text and "outbid = on" in text, "a new site has no receipts", text)
        with open(settings, "a") as f:
            f.write("[site]\npublic-address = %s\n" % self.url(""))

    def url(self, page):
        return "http://127.0.0.1:%d/%s" % (self.s.web.port, page)

    # A visitor's browser: loads the page, lets the page's scripts run, returns the DOM.
    def browse(self, page, plan=None):
        self.browsers += 1
        profile = os.path.join(self.top, "profile%d" % self.browsers)
        self.s.web.plan = plan
        try:
            rc, out, err = run_bounded(
                [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--virtual-time-budget=5000", "--dump-dom", self.url(page)],
                60)
        finally:
            self.s.web.plan = None
        shutil.rmtree(profile, ignore_errors=True)
        check(rc == 0, "the browser failed on " + page, err[-2000:])
        return out

    # A visitor fills a form; returns the exact body the browser posted.
    def submit(self, page, plan):
        before = len(self.s.web.posts)
        dom = self.browse(page, plan)
        check(len(self.s.web.posts) == before + 1, "the browser posted no form from " + page, dom[-2000:])
        path, kind, body = self.s.web.posts[-1]
        check(kind == "application/x-www-form-urlencoded", "the form was posted as " + kind)
        check('id="received"' in dom, "the browser did not show the answer to its post")
        return body

    # The visitor's mail program mails the body; the mail system delivers it into the site's mailbox.
    def mail(self, sender, body, quoted):
        if quoted:
            payload = quopri.encodestring(body).replace(b"=\n", b"=\r\n")
            encoding = b"quoted-printable"
        else:
            payload, encoding = body, b"7bit"
        message = (b"From: <" + sender.encode() + b">\r\nTo: " + SITE_ADDRESS.encode() +
                   b"\r\nSubject: Form posted from browser\r\nMIME-Version: 1.0\r\n"
                   b"Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: " + encoding +
                   b"\r\n\r\n" + payload + b"\r\n")
        out = os.path.join(self.s.mail, "smtp")
        before = set(os.listdir(out))
        with smtplib.SMTP("127.0.0.1", self.s.smtp, local_hostname="visitor.example.org", timeout=20) as smtp:
            smtp.sendmail(sender, [SITE_ADDRESS], message)
        new = []
        wait_for(lambda: new.extend(f for f in os.listdir(out) if f.endswith(".eml") and f not in before) or new,
                 20, "the SMTP server to store the visitor's message")
        delivered = os.path.join(out, new[0])
        os.rename(delivered, delivered + ".delivered")
        rc, o, e = run_bounded(["sh", os.path.join(SERVERS, "mail_servers.sh"), "deliver", self.s.mail, "mb1",
                                delivered + ".delivered"], 30)
        check(rc == 0, "dovecot-lda did not deliver the visitor's message", o + e)
        check(payload in open(delivered + ".delivered", "rb").read(), "the message changed on its way")

    def notices(self):
        out = os.path.join(self.s.mail, "smtp")
        # In the order of arrival: the server numbers them 1.eml, 2.eml, ... 10.eml.
        return [open(os.path.join(out, f), "rb").read().decode("latin-1")
                for f in sorted(os.listdir(out), key=lambda f: int(f.split(".")[0])) if f.endswith(".eml")]

    def mails_to(self, address, since=0):
        """The mails sent to address after the first `since` mails of the SMTP server."""
        return [n for n in self.notices()[since:] if re.search(r"^To: .*%s" % re.escape(address), n, re.M)]

    def receipt(self, address, subject, since):
        """The one receipt or outbid notice to address with this subject, an automatic reply."""
        mails = [m for m in self.mails_to(address, since) if re.search(r"^Subject: %s\r?$" % re.escape(subject), m, re.M)]
        check(len(mails) == 1, "%d mails to %s with the subject %r, not 1" % (len(mails), address, subject),
              "\n".join(self.notices()[since:]))
        check(re.search(r"^Auto-Submitted: auto-replied\r?$", mails[0], re.M) is not None,
              "the mail to %s is not marked as an automatic reply" % address, mails[0])
        return mails[0]

    def register(self, visitor, quoted):
        fill = dict(visitor)
        body = self.submit("gavlin.htm", {"gavlin.htm": {"follow": "register.htm"}, "register.htm": {"fill": fill}})
        expected = "GAVLIN=REGISTER&" + urllib.parse.urlencode(
            [(k, fill[k]) for k in ["ALIAS", "EMAIL", "PASSWORD", "REALNAME", "ADDRESS", "CITY", "STATE", "ZIP",
                                    "COUNTRY", "PHONE"]])
        check(body.decode("latin-1") == expected, "the registration form sent another body",
              "%r\n%r" % (body, expected))
        self.mail(visitor["EMAIL"], body, quoted)

    def bid(self, page, visitor, amount):
        body = self.submit(page, {page: {"fill": {"EMAIL": visitor["EMAIL"], "PASSWORD": visitor["PASSWORD"],
                                                  "ITEMBID": amount}}})
        check(body.decode() == "GAVLIN=NEWBID&IDENTIFICATION=%s&EMAIL=%s&PASSWORD=%s&ITEMBID=%s" % (
            page, urllib.parse.quote(visitor["EMAIL"]), visitor["PASSWORD"], amount),
            "the bid form sent another body", repr(body))
        self.mail(visitor["EMAIL"], body, quoted=False)

    def round(self, clock=None):
        out, err = self.gavlin("round", clock=clock)
        check("== round finished" in out, "the round did not finish", out + err)
        return out

    def server_files(self):
        return sorted(os.listdir(os.path.join(self.s.ftp_root, "site")))


def high_bid_box(dom):
    """The first box of the item page as a person reads it: the current high bid and bidder."""
    m = re.search(r"High Bid: ([^<\n]*)\s*<br>\s*High Bidder: ([^<\n]*)", dom)
    if m:
        return (m.group(1).strip(), m.group(2).strip())
    # The modern look: a list of the bid and its bidder, or a line saying there is none yet.
    box = re.search(r'<section class="gv-box" aria-labelledby="gv-current">(.*?)</section>', dom, re.S)
    if not box:
        return None
    m = re.search(r"<dt>High Bid</dt><dd>([^<]*)</dd>\s*<dt>High Bidder</dt><dd>([^<]*)</dd>", box.group(1))
    return (m.group(1).strip(), m.group(2).strip()) if m else ("", "") if "No bid yet." in box.group(1) else None


def auctions_listed(dom):
    """The number of auctions the main page shows beside the category."""
    m = re.search(r'href="cat1\.htm">Antiques</a>.*?(?:<center>|<td data-label="Number of auctions">)(\d+)<', dom,
                  re.S | re.I)
    return m.group(1) if m else None


def play(top):
    servers = Servers(top)
    try:
        servers.start()
        a = Auction(top, servers)

        step("a fresh site: categories, accounts on the local servers, make-all, upload")
        a.configure()
        a.gavlin("make-all")
        a.gavlin("upload")
        for page in ["gavlin.htm", "register.htm", "inform.htm", "cat1.htm"]:
            check(page in a.server_files(), page + " is not on the FTP server", str(a.server_files()))
        check("Antiques" in a.browse("gavlin.htm"), "the main page in the browser shows no category")

        step("a visitor registers from the main page; the message is plain; the round sends her a receipt")
        a.register(ALICE, quoted=False)
        sent = len(a.notices())
        a.round()
        welcome = a.receipt(ALICE["EMAIL"], "Welcome to the auctions, alice", sent)
        check(a.url("inform.htm") in welcome, "the receipt does not link the new item form", welcome)
        stored = users(a.site)
        check([u["Alias"] for u in stored] == ["alice"], "the round did not store the user", str(stored))
        # The visitor's "&" (sent as %26) stays in her address.
        check(stored[0]["Address"] == "12 Long Road, Flat 3 & Garden" and stored[0]["Validated"] == "Y",
              "the user was stored otherwise", str(stored[0]))

        step("two more visitors register; one message quoted-printable")
        a.register(BOB, quoted=True)
        a.register(CAROL, quoted=False)
        a.round()
        check([u["Alias"] for u in users(a.site)] == ["alice", "bob", "carol"], "the round did not store the users",
              str(users(a.site)))

        step("the first visitor offers an item through inform.htm; the round publishes its page")
        end = datetime.date.today() + datetime.timedelta(days=3)
        offer = {"EMAIL": ALICE["EMAIL"], "PASSWORD": ALICE["PASSWORD"], "CATEGORY": "Antiques",
                 "ITEMNAME": HOSTILE_NAME, "IMAGEURL": "", "DESCRIPTION": "Blue glass.\nTwo <b>handles</b>.",
                 "MINBID": "10", "ENDMONTH": "%02d" % end.month, "ENDDAY": "%02d" % end.day,
                 "ENDYEAR": str(end.year), "ENDTIME": "14"}
        body = a.submit("gavlin.htm", {"gavlin.htm": {"follow": "inform.htm"}, "inform.htm": {"fill": offer}})
        check(body.startswith(b"GAVLIN=NEWAUCTION&") and b"ITEMNAME=Vase+%3Ci%3Erare%3C%2Fi%3E+%221920%22" in body and
              b"DESCRIPTION=Blue+glass.%0D%0ATwo+%3Cb%3Ehandles%3C%2Fb%3E." in body,
              "the item form sent another body", repr(body))
        a.mail(ALICE["EMAIL"], body, quoted=False)
        out = a.round()
        offered = items(a.site)
        check(len(offered) == 1 and offered[0]["ItemName"] == HOSTILE_NAME and offered[0]["Validated"] == "Y" and
              offered[0]["SellerAlias"] == "alice", "the round did not store the validated item", str(offered))
        page = offered[0]["FileName"]
        check(re.fullmatch(r"[a-z]{8}\.htm", page) is not None, "odd item page name " + page)
        check(page in a.server_files(), "the round did not upload the item page", out)
        dom = a.browse(page)
        check('Vase &lt;i&gt;rare&lt;/i&gt; "1920"' in dom and "<i>rare" not in dom,
              "the item page does not show the item name as text", dom[:3000])
        check(high_bid_box(dom) == ("", ""), "a new item page shows a high bid", str(high_bid_box(dom)))
        check(auctions_listed(a.browse("gavlin.htm")) == "1", "the main page does not count the new auction")
        check('href="%s"' % page in a.browse("cat1.htm"), "the category page does not link the item page")

        step("two visitors bid from the item page; each hears back, and the outbid one follows the link")
        a.bid(page, BOB, "15")
        sent = len(a.notices())
        a.round()
        mine = a.receipt(BOB["EMAIL"], "Your bid on %s is the top bid" % HOSTILE_NAME, sent)
        check("Your bid: 15" in mine and "Page: " + a.url(page) in mine, "bob's receipt lacks the bid or page", mine)
        check(high_bid_box(a.browse(page)) == ("15", "bob"), "the item page does not show bob's bid",
              str(high_bid_box(a.browse(page))))
        a.bid(page, CAROL, "20.50")
        sent = len(a.notices())
        a.round()
        a.receipt(CAROL["EMAIL"], "Your bid on %s is the top bid" % HOSTILE_NAME, sent)
        outbid = a.receipt(BOB["EMAIL"], "You have been outbid on %s" % HOSTILE_NAME, sent)
        link = re.search(r"^Page: (\S+)\r?$", outbid, re.M)
        check("New top bid: 20.50" in outbid and link is not None and link.group(1) == a.url(page),
              "the outbid notice lacks the new top bid or the page's address", outbid)
        check(len(a.notices()) == sent + 2, "the round sent more than the two answers", "\n".join(a.notices()[sent:]))
        dom = a.browse(page)
        check(high_bid_box(dom) == ("20.50", "carol"), "the item page does not show carol's bid",
              str(high_bid_box(dom)))
        check(re.search(r"High Bid: 15\s*<br>\s*High Bidder: bob", dom) is not None or
              re.search(r'aria-labelledby="gv-previous">.*?<dt>High Bid</dt><dd>15</dd>\s*<dt>High Bidder</dt>'
                        r"<dd>bob</dd>", dom, re.S) is not None,
              "the item page does not show bob as the previous bidder")
        check("<i>rare" not in a.browse("cat1.htm"), "the category page shows the item name as markup")

        step("after the auction's end a round whose upload fails still closes the auction and mails the notices")
        sent_before = len(a.notices())
        clock = datetime.datetime(end.year, end.month, end.day, 12) + datetime.timedelta(days=1)
        a.set_ftp_password("wrong")
        out, err = a.gavlin("round", clock=clock, status=1)
        check("the round failed at the step 'upload'" in err and "== send\n" in out,
              "the failed round did not name the upload or did not send", out + err)
        check(items(a.site) == [], "the round left the auction on file", out)
        check(page in a.server_files(), "the failed upload changed the server")
        notices = a.notices()[sent_before:]
        check(len(notices) == 2, "%d notices were mailed, not 2" % len(notices), "\n".join(notices))
        seller = [n for n in notices if re.search(r"^To: .*alice@example\.org", n, re.M)]
        buyer = [n for n in notices if re.search(r"^To: .*carol@example\.org", n, re.M)]
        check(len(seller) == 1 and len(buyer) == 1, "the notices went to other addresses", "\n".join(notices))
        for text in ["Auction: " + HOSTILE_NAME, "High Bid: 20.50", "High Bidder Name: Carol Cole",
                     "High Bidder Email: carol@example.org", "Second High Bid: 15", "Second High Bidder Name: Bob Baker",
                     "Second High Bidder Email: bob@example.org"]:
            check(text in seller[0], "the seller's notice lacks " + text, seller[0])
        for text in ["Auction: " + HOSTILE_NAME, "High Bid: 20.50", "Seller Name: Alice Archer",
                     "Seller Email: alice@example.org"]:
            check(text in buyer[0], "the top bidder's notice lacks " + text, buyer[0])
        check([f for f in os.listdir(a.site) if f.lower().endswith(".out")] == [], "notice files were left")
        log = open(os.path.join(a.site, "gavlin.log"), "rb").read().decode("latin-1")
        check("round = round: retrieve:" in log and "; upload:" in log, "the log has no summary of the round",
              log[-2000:])

        step("the next round uploads and removes the closed item's page")
        a.set_ftp_password("secret")
        out = a.round(clock=clock)
        check(page not in a.server_files(), "the closed item's page is still on the FTP server", out)
        check(auctions_listed(a.browse("gavlin.htm")) == "0", "the main page still counts the closed auction")
        check("404" in a.browse(page) or "rare" not in a.browse(page), "the browser still shows the closed item")
        check(len(a.notices()) == sent_before + 2, "the next round mailed the notices again")
        archive = os.path.join(a.site, "%d.old" % clock.year)
        check(os.path.exists(archive), "no archive " + archive)
        archived = open(archive, "rb").read().decode("latin-1")
        check("Item Name: " + HOSTILE_NAME in archived and "Top Bidder Email: carol@example.org" in archived,
              "the archive does not hold the auction", archived)

        step("no page ever carried the visitor's item name as markup")
        for folder in [os.path.join(a.site, "HTML"), os.path.join(servers.ftp_root, "site")]:
            for f in os.listdir(folder):
                check(b"<i>rare" not in open(os.path.join(folder, f), "rb").read(), f + " carries the item name as markup")
        print("browser runs: %d" % a.browsers)
    finally:
        servers.stop()


def main():
    for need in [PROGRAM, CHROMIUM, FAKETIME_LIBRARY, "/usr/sbin/dovecot", "/usr/lib/dovecot/dovecot-lda"]:
        if not need or not os.path.exists(need):
            print("not installed: %s; skipped" % need)
            return 77
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(1))
    top = tempfile.mkdtemp(prefix="gavlin-e2e-")
    os.chmod(top, 0o755)
    started = time.monotonic()
    try:
        play(top)
    except Failed as e:
        print("FAILED: %s\n(the test's folder is kept: %s)" % (e, top), file=sys.stderr)
        return 1
    print("passed in %.1f s" % (time.monotonic() - started))
    if KEEP:
        print("the test's folder: " + top)
    else:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
