#!/usr/bin/env bash
# Peak memory and time of `gavlin make-all` on a full site (30,000 auctions of
# 2,000-character descriptions, 30,000 users, 100 categories: auctions.dat is
# 203 MB). Usage: bench/site/make-all-memory.sh [path/to/gavlin]
set -euo pipefail
gavlin=${1:-build/gavlin}
site=$(mktemp -d /tmp/gavlin-fullsite-XXXXXX)
trap 'rm -rf "$site"' EXIT
python3 "$(dirname "$0")/make_site.py" "$site"
/usr/bin/time -f 'make-all: %e s wall, peak %M KB resident' "$gavlin" --dir "$site" make-all >/dev/null
echo "pages: $(ls "$site/HTML" | wc -l)"
