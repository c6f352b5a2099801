#!/usr/bin/env python3
"""Writes a full-size site for the benchmarks: record files in their fixed
layouts, so that whole commands (gavlin --dir DIR make-all, maintenance, ...)
can be measured on realistic data.

usage: make_site.py DIR [--auctions N] [--users N] [--categories N] [--description N]
"""
import argparse
import os
import random

AUCTION = [("FileName", 12), ("Validated", 1), ("SellerAlias", 30), ("Category", 1000), ("ItemName", 25),
           ("ImageURL", 500), ("EndMonth", 2), ("EndDay", 2), ("EndYear", 4), ("EndHour", 2),
           ("Description", 5000), ("SellerEmail", 25), ("SellerPassword", 10), ("MinBid", 10),
           ("HighPrice", 10), ("HighBidder", 30), ("HighDate", 30), ("HighTime", 2), ("LastPrice", 10),
           ("LastBidder", 30), ("LastDate", 30), ("LastTime", 2)]
USER = [("Alias", 30), ("RealName", 30), ("Password", 10), ("Email", 25), ("Address", 75), ("City", 25),
        ("State", 10), ("Zip", 20), ("Phone", 20), ("Country", 30), ("Validated", 1)]
CATEGORY = [("CatName", 1000), ("CatHeader", 1000), ("CatFooter", 1000), ("CatURL", 2000)]


def record(layout, values):
    out = b""
    for name, width in layout:
        v = values.get(name, "").encode("latin-1")[:width]
        out += v + b" " * (width - len(v))
    return out


def page_name(i):
    s = ""
    for _ in range(8):
        s = chr(ord("a") + i % 26) + s
        i //= 26
    return s + ".htm"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--auctions", type=int, default=30000)
    ap.add_argument("--users", type=int, default=30000)
    ap.add_argument("--categories", type=int, default=100)
    ap.add_argument("--description", type=int, default=2000)
    ap.add_argument("--ended", type=float, default=0.5, help="share of auctions that have ended")
    a = ap.parse_args()
    rnd = random.Random(7)
    os.makedirs(os.path.join(a.dir, "HTML"), exist_ok=True)
    with open(os.path.join(a.dir, "category.dat"), "wb") as f:
        for c in range(a.categories):
            f.write(record(CATEGORY, {"CatName": "Category %d" % c, "CatURL": "sponsor %d" % c}))
    with open(os.path.join(a.dir, "reguser.dat"), "wb") as f:
        for u in range(a.users):
            f.write(record(USER, {"Alias": "user%d" % u, "RealName": "User %d" % u, "Password": "pw%d" % u,
                                  "Email": "user%d@example.com" % u, "Validated": "Y"}))
    text = ("A fine old thing in good order. " * (a.description // 32 + 1))[:a.description]
    with open(os.path.join(a.dir, "auctions.dat"), "wb") as f:
        for i in range(a.auctions):
            ended = rnd.random() < a.ended
            seller, top, prev = rnd.randrange(a.users), rnd.randrange(a.users), rnd.randrange(a.users)
            f.write(record(AUCTION, {
                "FileName": page_name(i), "Validated": "Y", "SellerAlias": "user%d" % seller,
                "Category": "Category %d" % (i % a.categories), "ItemName": "item %d" % i,
                "EndMonth": "01", "EndDay": "05", "EndYear": "1998" if ended else "2099", "EndHour": "14",
                "Description": text, "SellerEmail": "user%d@example.com" % seller, "SellerPassword": "pw",
                "MinBid": "10", "HighPrice": "%d.50" % (20 + i % 50), "HighBidder": "user%d@example.com" % top,
                "HighDate": "01-02-1998", "HighTime": "10", "LastPrice": "%d" % (15 + i % 5),
                "LastBidder": "user%d@example.com" % prev, "LastDate": "01-01-1998", "LastTime": "09"}))


if __name__ == "__main__":
    main()
