#!/bin/sh
# Makes the README's pictures from a small sample site:
#   docs/main-window.png  the main window, on a virtual X server (Xvfb)
#   docs/item-page.png    a generated item page, rendered by headless Chromium
#
#   bash scripts/screenshots.sh [BUILD_DIR]      (default: build; the program must be built)
#
# Needs xvfb, imagemagick and chromium (installs the first two when missing and
# run as root; they are not needed by CI). The sample site lives in a temporary
# folder: registrations, an item and two bids arrive as message files and are
# examined as mail would be.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
program=$build/gavlin
[ -x "$program" ] || { echo "build the program first: $program is missing" >&2; exit 1; }
if ! command -v xvfb-run > /dev/null || ! command -v import > /dev/null; then
    if [ "$(id -u)" = 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends xvfb xauth imagemagick > /dev/null
    else
        echo "install xvfb and imagemagick first (sudo apt-get install xvfb imagemagick)" >&2
        exit 1
    fi
fi
command -v chromium > /dev/null || { echo "install chromium first" >&2; exit 1; }

site=$(mktemp -d)
trap 'rm -rf "$site"' EXIT
gavlin() { "$program" --dir "$site" -q "$@"; }

gavlin make-main
# Accounts and Auto Validation into the configuration; two categories.
/usr/bin/python3 - "$site" <<'PY'
import sys, os
site = sys.argv[1]
def put(rec, off, width, text):
    return rec[:off] + text.encode("latin-1")[:width].ljust(width, b" ") + rec[off + width:]
p = os.path.join(site, "config.dat")
c = open(p, "rb").read()
for off, width, text in [(46, 1, "Y"), (47, 25, "auctions"), (97, 50, "ftp.example.com"),
                         (147, 75, "public_html/auction"), (222, 30, "auctions@example.com"),
                         (252, 25, "Village Auctions"), (277, 30, "mail.example.com"), (307, 20, "auctions"),
                         (347, 30, "mail.example.com")]:
    c = put(c, off, width, text)
open(p, "wb").write(c)
with open(os.path.join(site, "category.dat"), "wb") as f:
    for name in ["Antiques", "Books"]:
        f.write(put(b" " * 5000, 0, 1000, name))
PY

n=0
msg() {
    n=$((n + 1))
    printf 'From: <visitor@example.org>\r\nTo: auctions@example.com\r\nSubject: Form posted from browser\r\n\r\n%s\r\n' \
        "$1" > "$site/$n.msg"
}
year=$(date -d '+5 days' +%Y); month=$(date -d '+5 days' +%m); day=$(date -d '+5 days' +%d)
msg 'GAVLIN=REGISTER&ALIAS=alice&REALNAME=Alice+Archer&PASSWORD=apple&EMAIL=alice%40example.org&CITY=Springfield'
msg 'GAVLIN=REGISTER&ALIAS=bob&REALNAME=Bob+Baker&PASSWORD=banana&EMAIL=bob%40example.org&CITY=Leeds'
msg 'GAVLIN=REGISTER&ALIAS=carol&REALNAME=Carol+Cole&PASSWORD=cherry&EMAIL=carol%40example.org&CITY=Lyon'
msg "GAVLIN=NEWAUCTION&EMAIL=alice%40example.org&PASSWORD=apple&CATEGORY=Antiques&ITEMNAME=Blue+glass+vase&IMAGEURL=&DESCRIPTION=A+blue+glass+vase+from+about+1920%2C+30+cm+high%2C+two+handles%2C+no+chips.%0D%0ASent+well+packed+anywhere+in+Europe.&MINBID=10&ENDMONTH=$month&ENDDAY=$day&ENDYEAR=$year&ENDTIME=18"
gavlin examine
page=$(/usr/bin/python3 -c 'import sys; print(open(sys.argv[1] + "/auctions.dat", "rb").read()[:12].decode().strip())' "$site")
msg "GAVLIN=NEWBID&IDENTIFICATION=$page&EMAIL=bob%40example.org&PASSWORD=banana&ITEMBID=15"
gavlin examine
msg "GAVLIN=NEWBID&IDENTIFICATION=$page&EMAIL=carol%40example.org&PASSWORD=cherry&ITEMBID=22.50"
gavlin examine
gavlin make-all

mkdir -p "$here/docs"
profile=$site/chromium
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" --hide-scrollbars \
    --window-size=760,520 --screenshot="$here/docs/item-page.png" "file://$site/HTML/$page" 2> /dev/null

# The main window after the splash has gone; trimmed to the window on the empty screen.
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    QT_QPA_PLATFORM=xcb "$0" --dir "$1" & pid=$!
    sleep 7
    import -window root "$2"
    kill $pid; wait $pid 2> /dev/null || true
' "$program" "$site" "$site/screen.png"
convert "$site/screen.png" -trim +repage "$here/docs/main-window.png"
echo "wrote docs/main-window.png and docs/item-page.png"
