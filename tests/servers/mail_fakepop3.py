"""A POP3 server that misbehaves on purpose, for what a real server does not
do on demand: it offers no STARTTLS, and it drops the connection in the middle
of every RETR (for the user "stall": it stops sending in the middle of the
message and keeps the connection open). It takes an OAuth2 log-on (SASL
XOAUTH2 for the user "oauth" with the token "gavlin-test-token"). Listens on 127.0.0.1 only; writes its port to DIR/fakepop3.port
and every command it receives to DIR/fakepop3.log; stops when the watched
process is gone.
usage: mail_fakepop3.py DIR WATCHPID
"""
import os
import socket
import sys
import threading

folder = sys.argv[1]
watch = int(sys.argv[2])
log = open(os.path.join(folder, "fakepop3.log"), "a", buffering=1)

srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(8)
with open(os.path.join(folder, "fakepop3.port.tmp"), "w") as f:
    f.write(str(srv.getsockname()[1]))
os.rename(os.path.join(folder, "fakepop3.port.tmp"), os.path.join(folder, "fakepop3.port"))


def serve(conn):
    f = conn.makefile("rb")
    user = ""
    conn.sendall(b"+OK fake ready\r\n")
    for raw in f:
        line = raw.decode("latin-1").rstrip("\r\n")
        log.write(line.split(" ")[0] + (" ***" if line.upper().startswith("PASS") else line[len(line.split(" ")[0]):]) + "\n")
        cmd = line.split(" ")[0].upper()
        if cmd == "CAPA":
            conn.sendall(b"+OK\r\nUSER\r\nUIDL\r\nSASL XOAUTH2\r\n.\r\n")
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


threading.Thread(target=watcher, daemon=True).start()
while True:
    c, _ = srv.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
