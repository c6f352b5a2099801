#!/usr/bin/env bash
# Installs the Debian packages Gavlin needs. Each package is named once, in
# the list of what needs it:
#   bash scripts/install-deps.sh run    building and running the program (scripts/run.sh)
#   bash scripts/install-deps.sh test   the above plus what the test suite needs (scripts/test.sh)
set -euo pipefail

# Building and running.
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libcurl4-openssl-dev libssl-dev
  # a font, so that the windows show text on a bare machine
  fonts-dejavu-core
  # passwords in the desktop's keyring (Secret Service)
  qtkeychain-qt6-dev
  # SFTP uploads go through OpenSSH's ssh
  openssh-client
  # item pictures sent as WebP (JPEG and PNG come with Qt itself)
  qt6-image-formats-plugins
)

# Tests, benchmarks and checks.
TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # real servers and browser used by the test suite
  dovecot-pop3d python3-aiosmtpd python3-pyftpdlib python3-openssl openssl
  chromium
  faketime strace
  # the formatting check
  clang-format
  # a compiler cache: the suite builds three times, and again after each change
  ccache
  # the package test: appstreamcli validates the metainfo (dpkg-deb and
  # dpkg-shlibdeps come with build-essential's dpkg-dev)
  appstream
  # a comma-decimal locale: numbers in pages and records must not follow it
  locales
  # a keyring for the keyring test, started in its own D-Bus session
  gnome-keyring dbus
  # the SFTP upload's tests start their own sshd on 127.0.0.1
  openssh-server
  # the upload benchmark compares with lftp's reverse mirror
  lftp
  # the upload benchmark's FTP server
  pure-ftpd
)

case "${1:-test}" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locale test runs under de_DE.UTF-8; Debian ships it only as a source.
if [ "${1:-test}" = test ] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
