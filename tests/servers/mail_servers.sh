#!/bin/sh
# Real mail servers for the tests, on 127.0.0.1 only, on free high ports:
# Dovecot (POP3 and POP3S, STARTTLS offered) and aiosmtpd (plain; STARTTLS
# required with log-on; implicit TLS), with a test CA made by openssl, and a
# small fake POP3 server (mail_fakepop3.py) for a connection dropped mid-message.
#
#   mail_servers.sh start DIR WATCHPID   start both; DIR/ports lists the ports;
#                                        both stop by themselves once WATCHPID is gone
#   mail_servers.sh stop DIR             stop both and wait for them to go
#   mail_servers.sh deliver DIR USER FILE  put FILE into USER's mailbox
#
# Mailbox users mb1 ... mb80 and firstname.lastname@gmail.com, password
# "secret"; DIR/ca.pem is the CA.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cmd=$1
dir=$2

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

make_ca() {
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" -subj "/CN=Gavlin Test CA" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' > "$dir/san.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 2 -extfile "$dir/san.ext" -out "$dir/server.pem" 2>/dev/null
    chmod 644 "$dir/server.key"
}

write_dovecot_conf() {
    cat > "$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <$dir/server.pem
ssl_key = <$dir/server.key
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
mail_location = maildir:~/Maildir
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/passwd
}
userdb {
  driver = passwd-file
  args = username_format=%u $dir/passwd
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service pop3-login {
  inet_listener pop3 {
    port = $1
  }
  inet_listener pop3s {
    port = $2
    ssl = yes
  }
}
CONF
}

case "$cmd" in
start)
    watch=$3
    chmod 755 "$dir"
    mkdir -p "$dir/run" "$dir/state" "$dir/home" "$dir/smtp"
    make_ca
    : > "$dir/passwd"
    i=1
    while [ $i -le 80 ]; do
        echo "mb$i:{PLAIN}secret:65534:65534::$dir/home/mb$i::" >> "$dir/passwd"
        mkdir -p "$dir/home/mb$i"
        i=$((i + 1))
    done
    # A log-on name longer than the 20 characters config.dat holds for it.
    echo "firstname.lastname@gmail.com:{PLAIN}secret:65534:65534::$dir/home/longname::" >> "$dir/passwd"
    mkdir -p "$dir/home/longname"
    chown -R 65534:65534 "$dir/home" 2>/dev/null || chmod -R 777 "$dir/home"
    tries=0
    while :; do
        p1=$(free_port); p2=$(free_port)
        write_dovecot_conf "$p1" "$p2"
        if dovecot -c "$dir/dovecot.conf" 2>>"$dir/start.log"; then break; fi
        tries=$((tries + 1))
        [ $tries -lt 5 ] || { echo "dovecot did not start" >&2; cat "$dir/start.log" >&2; exit 1; }
    done
    # The SMTP servers pick their own ports and write them when ready.
    setsid /usr/bin/python3 "$here/mail_smtp.py" "$dir" "$watch" > "$dir/smtp.log" 2>&1 < /dev/null &
    echo $! > "$dir/smtp.pid"
    setsid /usr/bin/python3 "$here/mail_fakepop3.py" "$dir" "$watch" > "$dir/fakepop3.out" 2>&1 < /dev/null &
    echo $! > "$dir/fakepop3.pid"
    n=0
    while [ ! -s "$dir/smtp.ports" ] || [ ! -s "$dir/run/master.pid" ] || [ ! -s "$dir/fakepop3.port" ]; do
        n=$((n + 1))
        [ $n -lt 200 ] || { echo "servers not ready" >&2; cat "$dir/smtp.log" "$dir/dovecot.log" >&2; exit 1; }
        sleep 0.05
    done
    { echo "pop3 $p1"; echo "pop3s $p2"; cat "$dir/smtp.ports"; echo "fakepop3 $(cat "$dir/fakepop3.port")"; } > "$dir/ports.tmp"
    mv "$dir/ports.tmp" "$dir/ports"
    # Stops Dovecot when the test program is gone, even when it crashed.
    dpid=$(cat "$dir/run/master.pid")
    setsid sh -c "while kill -0 $watch 2>/dev/null; do sleep 1; done; kill $dpid 2>/dev/null" \
        > /dev/null 2>&1 < /dev/null &
    ;;
stop)
    pids=""
    for f in "$dir/run/master.pid" "$dir/smtp.pid" "$dir/fakepop3.pid"; do
        [ -s "$f" ] && pids="$pids $(cat "$f")"
    done
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    n=0
    for p in $pids; do
        while kill -0 "$p" 2>/dev/null; do
            n=$((n + 1))
            [ $n -lt 200 ] || { kill -9 "$p" 2>/dev/null || true; break; }
            sleep 0.05
        done
    done
    ;;
deliver)
    # The envelope sender (the Return-Path the delivery writes): $5, else
    # sender@example.com; an empty $5 leaves it to the message's own Return-Path.
    if [ -n "${5-x}" ]; then
        /usr/lib/dovecot/dovecot-lda -c "$dir/dovecot.conf" -d "$3" -f "${5-sender@example.com}" < "$4"
    else
        /usr/lib/dovecot/dovecot-lda -c "$dir/dovecot.conf" -d "$3" < "$4"
    fi
    ;;
*)
    echo "usage: $0 start DIR WATCHPID | stop DIR | deliver DIR USER FILE [SENDER]" >&2
    exit 2
    ;;
esac
