"""A POP3 server that misbehaves on purpose, for what a real server does not
do on demand: it offers no STARTTLS, and it drops the connection in the middle
of every RETR (for the user "stall": it stops sending in the middle of the
message and keeps the connection open). It takes an OAuth2 log-on (SASL
XOAUTH2 for the user "oauth" with the token "gavlin-test-token"). A second
port behaves the same but offers STLS (with DIR/server.pem). Listens on
127.0.0.1 only; writes its ports to DIR/fakepop3stls.port and DIR/fakepop3.port
(in that order) and every command it receives to DIR/fakepop3.log; stops when
the watched process is gone.

A user "box.NAME" has a mailbox instead: the files of DIR/fakebox/NAME, in the
order of their names, each file one message whose id is its name. A message
whose name begins with "noretr" is refused by RETR (-ERR), one beginning with
"cutretr" drops the connection in the middle of RETR, one whose file the
owner may not write is refused by DELE; QUIT removes the messages marked for deletion.
usage: mail_fakepop3.py DIR WATCHPID
"""
import os
import socket
import sys
import threading

folder = sys.argv[1]
watch = int(sys.argv[2])
log = open(os.path.join(folder, "fakepop3.log"), "a", buffering=1)



def listener(name):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    with open(os.path.join(folder, name + ".port.tmp"), "w") as f:
        f.write(str(s.getsockname()[1]))
    os.rename(os.path.join(folder, name + ".port.tmp"), os.path.join(folder, name + ".port"))
    return s


srv_stls = listener("fakepop3stls")
srv = listener("fakepop3")


def serve_box(conn, f, name):
    box = os.path.join(folder, "fakebox", name)
    os.makedirs(box, exist_ok=True)
    ids = sorted(os.listdir(box))
    marked = set()

    def body(i):
        with open(os.path.join(box, ids[i]), "rb") as m:
            return m.read()

    def number(line):
        try:
            n = int(line.split(" ")[1])
        except (IndexError, ValueError):
            return None
        return n - 1 if 1 <= n <= len(ids) and n - 1 not in marked else None

    for raw in f:
        line = raw.decode("latin-1").rstrip("\r\n")
        log.write("PASS ***\n" if line.upper().startswith("PASS") else line + "\n")
        cmd = line.split(" ")[0].upper()
        if cmd in ("NOOP", "PASS"):
            conn.sendall(b"+OK\r\n")
        elif cmd == "RSET":
            marked.clear()
            conn.sendall(b"+OK\r\n")
        elif cmd == "UIDL":
            conn.sendall(b"+OK\r\n" + b"".join(b"%d %s\r\n" % (i + 1, ids[i].encode())
                                                for i in range(len(ids)) if i not in marked) + b".\r\n")
        elif cmd == "LIST":
            conn.sendall(b"+OK\r\n" + b"".join(b"%d %d\r\n" % (i + 1, len(body(i)))
                                                for i in range(len(ids)) if i not in marked) + b".\r\n")
        elif cmd == "RETR":
            i = number(line)
            if i is None:
                conn.sendall(b"-ERR no such message\r\n")
            elif ids[i].startswith("noretr"):
                conn.sendall(b"-ERR [SYS/TEMP] message unavailable\r\n")
            elif ids[i].startswith("cutretr"):
                conn.sendall(b"+OK\r\n" + body(i)[:20])
                conn.shutdown(socket.SHUT_RDWR)
                return
            else:
                data = body(i).replace(b"\r\n.", b"\r\n..")
                conn.sendall(b"+OK\r\n" + data + b".\r\n")
        elif cmd == "DELE":
            i = number(line)
            if i is None:
                conn.sendall(b"-ERR no such message\r\n")
            elif not os.stat(os.path.join(box, ids[i])).st_mode & 0o200:
                conn.sendall(b"-ERR [IN-USE] message is locked\r\n")
            else:
                marked.add(i)
                conn.sendall(b"+OK\r\n")
        elif cmd == "QUIT":
            for i in marked:
                os.remove(os.path.join(box, ids[i]))
            conn.sendall(b"+OK bye\r\n")
            return
        else:
            conn.sendall(b"-ERR not here\r\n")


def serve(conn, stls=False):
    f = conn.makefile("rb")
    user = ""
    conn.sendall(b"+OK fake ready\r\n")
    while True:
        raw = f.readline()
        if not raw:
            break
        line = raw.decode("latin-1").rstrip("\r\n")
        log.write(line.split(" ")[0] + (" ***" if line.upper().startswith("PASS") else line[len(line.split(" ")[0]):]) + "\n")
        cmd = line.split(" ")[0].upper()
        if cmd == "CAPA":
            conn.sendall(b"+OK\r\nUSER\r\nUIDL\r\nSASL XOAUTH2\r\n" + (b"STLS\r\n" if stls else b"") + b".\r\n")
        elif cmd == "STLS" and stls:
            import ssl
            ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            ctx.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
            conn.sendall(b"+OK begin TLS\r\n")
            conn = ctx.wrap_socket(conn, server_side=True)
            f = conn.makefile("rb")
            stls = False
        elif cmd == "AUTH" and line.split(" ")[1:2] == ["XOAUTH2"]:
            import base64
            parts = line.split(" ")
            if len(parts) > 2:
                blob = parts[2]
            else:
                conn.sendall(b"+ \r\n")
                blob = f.readline().decode("latin-1").strip()
                log.write("(response) " + blob + "\n")
            try:
                text = base64.b64decode(blob).decode("latin-1")
            except Exception:
                text = ""
            if text == "user=oauth\x01auth=Bearer gavlin-test-token\x01\x01":
                user = "oauth"
                conn.sendall(b"+OK token accepted\r\n")
            else:
                conn.sendall(b"-ERR token refused\r\n")
        elif cmd == "USER":
            user = line[5:]
            conn.sendall(b"+OK\r\n")
            if user.startswith("box."):
                serve_box(conn, f, user[4:])
                break
        elif cmd in ("PASS", "NOOP", "RSET"):
            conn.sendall(b"+OK\r\n")
        elif cmd == "UIDL":
            conn.sendall(b"+OK\r\n1 fake-1\r\n.\r\n")
        elif cmd == "LIST":
            conn.sendall(b"+OK\r\n1 200000\r\n.\r\n")
        elif cmd == "STAT":
            conn.sendall(b"+OK 1 200000\r\n")
        elif cmd == "RETR":
            conn.sendall(b"+OK 200000 octets\r\nSubject: cut\r\n\r\nGAVLIN=REGISTER&ALIAS=cut\r\n" + b"x" * 50000)
            if user == "stall":
                conn.recv(1)  # until the client gives up
            else:
                conn.shutdown(socket.SHUT_RDWR)
            break
        elif cmd == "QUIT":
            conn.sendall(b"+OK bye\r\n")
            break
        else:
            conn.sendall(b"-ERR not here\r\n")
    conn.close()


def watcher():
    import time
    while True:
        try:
            os.kill(watch, 0)
        except OSError:
            os._exit(0)
        time.sleep(0.5)


def accept(s, stls):
    while True:
        c, _ = s.accept()
        threading.Thread(target=serve, args=(c, stls), daemon=True).start()


threading.Thread(target=watcher, daemon=True).start()
threading.Thread(target=accept, args=(srv_stls, True), daemon=True).start()
accept(srv, False)
