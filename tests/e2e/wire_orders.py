#!/usr/bin/env python3
"""The orders, cancels and closes a simulator received, one line each, read from its log.

    wire_orders.py LOG [--times] [--prechecks] [--ids]

Reads dxtrade-sim's request log or tws-sim's wire log (told apart by their lines) and prints
what reached the broker in the words the trading screen uses, so a test can set the two side
by side:

    BUY 1 AAPL LIMIT 189.51 DAY on DU1234567
    SELL 50 AAPL MARKET DAY on 9120001 CLOSING
    CANCEL 7730002 on 9120001
    CLOSE P-9120001-1001 AAPL on 9120001

vellix-cli sends a DXtrade order twice, first to the margin pre-check and then for real
(vellix-tui only for real); only the second is an order (--prechecks lists the first too, as
`PRECHECK ...`). --ids puts tws-sim's order id before each order (`#12 BUY ...`): a change of
a working order is the same id sent again. --times puts the
simulator's receive time (microseconds since the Unix epoch) and a tab before each line.
"""
import json
import sys
from urllib.parse import parse_qs, urlsplit


def number(value):
    """A quantity or price as the screen writes it: no trailing zeros, prices 2 decimals."""
    x = float(value)
    return str(int(x)) if x == int(x) else repr(x)


def price(value):
    x = float(value)
    return f"{x:.2f}" if round(x, 2) == x else repr(x)


TWS_TYPES = {"LMT": "LIMIT", "MKT": "MARKET", "STP": "STOP", "STP LMT": "STOP_LIMIT"}


def tws_line(entry, ids):
    """tws-sim: PLACE_ORDER fields after the message id (no version field from 145 on)."""
    f = entry.get("fields", [])
    if entry["msg"] == "PLACE_ORDER":
        order_type = TWS_TYPES.get(f[17], f[17])
        text = f"{f[15]} {number(f[16])} {f[2]} {order_type}"
        if ids:
            text = f"#{f[0]} {text}"
        if order_type in ("LIMIT", "STOP_LIMIT"):
            text += f" {price(f[18])}"
        return f"{text} {f[20]} on {f[22]}"
    if entry["msg"] == "CANCEL_ORDER":
        return f"CANCEL {f[1]}"
    return None


def dxtrade_line(entry, prechecks):
    if entry.get("kind") != "request":
        return None
    url = urlsplit(entry["target"])
    path = url.path
    query = {k: v[0] for k, v in parse_qs(url.query).items()}
    if path in ("/api/orders/single", "/api/prospectiveMetrics/orders/single"):
        if path != "/api/orders/single" and not prechecks:
            return None
        body = json.loads(entry["body"])
        leg = body["legs"][0]
        text = f"{body['orderSide']} {number(abs(body['quantity']))} {leg['symbol']} {body['orderType']}"
        if "limitPrice" in body:
            text += f" {price(body['limitPrice'])}"
        text += f" {body['timeInForce']} on {body['accountId']}"
        if leg.get("positionEffect", "OPENING") != "OPENING":
            text += f" {leg['positionEffect']}"
        return text if path == "/api/orders/single" else "PRECHECK " + text
    if path == "/api/orders/cancel" and entry["method"] == "DELETE":
        return f"CANCEL {query.get('orderChainId')} on {query.get('accountId')}"
    if path == "/api/positions/close":
        key = json.loads(entry["body"])["positionKey"]
        text = f"CLOSE {key.get('positionCode')} {key.get('symbol', '')}".rstrip()
        return text + (f" on {key['accountId']}" if "accountId" in key else "")
    return None


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    times = "--times" in sys.argv
    prechecks = "--prechecks" in sys.argv
    ids = "--ids" in sys.argv
    if len(args) != 1:
        sys.exit(__doc__)
    try:
        lines = open(args[0], encoding="utf-8").read().splitlines()
    except FileNotFoundError:
        return
    for raw in lines:
        try:
            entry = json.loads(raw)
        except json.JSONDecodeError:
            continue  # a line still being written
        if "dir" in entry and "msg" in entry:
            text = tws_line(entry, ids)
            when = entry.get("receivedUs")
        else:
            text = dxtrade_line(entry, prechecks)
            when = entry.get("receivedUs")
        if text is None:
            continue
        print(f"{when}\t{text}" if times else text)


if __name__ == "__main__":
    main()
