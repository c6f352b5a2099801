#!/bin/sh
# Runs a test program inside its own D-Bus session with an unlocked GNOME
# Keyring in a fresh home folder, so that the keyring tests reach a real
# Secret Service and never the operator's own keyring. Where dbus-run-session
# or gnome-keyring-daemon is missing, the program runs as it is and its
# keyring tests skip, saying why.
#   keyring_session.sh PROGRAM [ARGS...]
set -u
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    GAVLIN_KEYRING_MISSING="dbus-run-session or gnome-keyring-daemon is not installed (Debian dbus, gnome-keyring)" \
        exec "$@"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config \
    dbus-run-session -- sh -c '
        echo gavlin-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
        "$@"' sh "$@"
