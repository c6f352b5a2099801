#!/usr/bin/env bash
# `gavlin maintenance` on the full random site against its durable floor, in one run.
# The floor is the bare file work the run cannot avoid: read every input record
# file once, write every file the run created or changed once (cp), one sync.
# Each repetition starts from a fresh copy of the same site with the caches
# flushed by `sync`; the programs alternate, so a loaded machine weighs on all alike.
#
# usage: bench/closeout/maintenance-floor.sh [reps] [gavlin ...]
#   (defaults: 5 repetitions, build/gavlin; give two binaries to set a
#   before and an after side by side)
set -euo pipefail
reps=${1:-5}
shift || true
bins=("$@")
[ ${#bins[@]} -gt 0 ] || bins=(build/gavlin)
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/gavlin-maint-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/../site/make_site.py" "$tmp/site" --auctions 32000 --users 32000
echo "site: $(du -sm "$tmp/site" | cut -f1) MB, auctions.dat $(($(stat -c %s "$tmp/site/auctions.dat") / 1048576)) MB"

now() { date +%s.%N; }
declare -A times mem
for ((r = 1; r <= reps; r++)); do
    for i in "${!bins[@]}"; do
        rm -rf "$tmp/run"
        cp -a "$tmp/site" "$tmp/run"
        sync
        /usr/bin/time -f '%e %M' -o "$tmp/time" "${bins[$i]}" --dir "$tmp/run" maintenance >/dev/null
        read -r t m <"$tmp/time"
        times[$i]+="$t "
        mem[$i]+="$m "
    done
    # The floor, from the outputs of the last run.
    rm -rf "$tmp/floor"
    mkdir -p "$tmp/floor"
    sync
    t0=$(now)
    for f in "$tmp/site"/*.dat; do cat "$f" >/dev/null; done
    (cd "$tmp/run" && find . -newer "$tmp/site/auctions.dat" -type f ! -name 'gavlin.log' -print0 |
        xargs -0 cp --parents -t "$tmp/floor")
    sync
    t1=$(now)
    times[floor]+="$(echo "$t1 - $t0" | bc) "
done
stats() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {printf "median %.2f (%.2f-%.2f)", a[int((NR+1)/2)], a[1], a[NR]}'; }
fl=$(echo "${times[floor]}" | tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "floor: $(echo "${times[floor]}" | stats) s"
for i in "${!bins[@]}"; do
    med=$(echo "${times[$i]}" | tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    echo "${bins[$i]}: $(echo "${times[$i]}" | stats) s, $(echo "scale=2; $med / $fl" | bc)x floor," \
        "peak $(echo "${mem[$i]}" | tr ' ' '\n' | grep . | sort -g | tail -1) KB; runs: ${times[$i]}"
done
echo "floors: ${times[floor]}"
