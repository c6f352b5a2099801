#!/bin/sh
# Times `gavlin retrieve` and `gavlin send` against the real test servers of
# tests/servers/mail_servers.sh (127.0.0.1 only), and the peak memory of a
# retrieval of one large message.
#   bench/mail/retrieve_send.sh BUILD_DIR [MESSAGES] [BIG_MB]
set -eu
build=$(cd "$1" && pwd)
n=${2:-200}
# 23 MiB: a message over 25,000,000 bytes is left on the server by design.
big=${3:-23}
here=$(cd "$(dirname "$0")" && pwd)
servers="$here/../../tests/servers/mail_servers.sh"
work=$(mktemp -d /tmp/gavlin-bench-XXXXXX)
chmod 755 "$work"
trap 'sh "$servers" stop "$work/srv"; rm -rf "$work"' EXIT
mkdir "$work/srv"
mkdir -m 700 "$work/site"
sh "$servers" start "$work/srv" $$
pop3=$(awk '/^pop3 /{print $2}' "$work/srv/ports")
smtp=$(awk '/^smtp /{print $2}' "$work/srv/ports")
export GAVLIN_CA_FILE="$work/srv/ca.pem"

"$build/gavlin" --dir "$work/site" examine > /dev/null  # a default config.dat
# The mail fields of config.dat (offset, width): POP3 host, user, password, SMTP host.
/usr/bin/python3 - "$work/site/config.dat" "127.0.0.1:$pop3" "127.0.0.1:$smtp" <<'PY'
import sys
path, pop3, smtp = sys.argv[1:4]
data = bytearray(open(path, "rb").read())
for offset, width, text in ((277, 30, pop3), (307, 20, "mb1"), (327, 20, "secret"), (347, 30, smtp)):
    data[offset:offset + width] = text.encode().ljust(width)
open(path, "wb").write(data)
PY

i=1
while [ $i -le "$n" ]; do
    printf 'From: v@example.com\r\nSubject: form\r\n\r\nGAVLIN=REGISTER&ALIAS=user%s&REALNAME=User+%s&EMAIL=u%s@example.com\r\n' \
        $i $i $i > "$work/m.eml"
    sh "$servers" deliver "$work/srv" mb1 "$work/m.eml"
    printf 'bidder%s@example.com\r\nAuction results\r\nYou won item %s.\r\n' $i $i > "$work/site/n$i.out"
    i=$((i + 1))
done

echo "retrieve: $n form messages (download, examine, delete from the mailbox)"
/usr/bin/time -f "  %e s wall, %U s user, %M KB peak" "$build/gavlin" --dir "$work/site" retrieve > /dev/null
echo "send: $n notices, one SMTP connection each"
/usr/bin/time -f "  %e s wall, %U s user, %M KB peak" "$build/gavlin" --dir "$work/site" send > /dev/null

/usr/bin/python3 - "$work/big.eml" "$big" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"From: a@example.com\r\nSubject: big\r\n\r\n")
    line = b"x" * 998 + b"\r\n"
    for _ in range(int(sys.argv[2]) * 1024 * 1024 // len(line)):
        f.write(line)
PY
sh "$servers" deliver "$work/srv" mb1 "$work/big.eml"
echo "retrieve: one message of $big MiB (not a form: it stays in the mailbox; over 25,000,000 bytes it is not downloaded)"
/usr/bin/time -f "  %e s wall, %U s user, %M KB peak" "$build/gavlin" --dir "$work/site" retrieve > /dev/null
