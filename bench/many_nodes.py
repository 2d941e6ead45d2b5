#!/usr/bin/env python3
"""A host of N nodes sharing one USER.SL2, for the many-doors benchmark.

  many_nodes.py make WORK N NODETOOL   the nodes WORK/node-1 .. node-N (sample
                                       nodes, each its own CONFIG.SL2 and
                                       exclude.cfg) and WORK/data with the one
                                       USER.SL2 (users 1..N) and NODES.SL2
  many_nodes.py check WORK N LONE_NODE  after every node verified its caller:
                                       prints one line and exits 1 unless each
                                       record and each exclude.cfg is exactly
                                       what the lone run left in LONE_NODE

Each node's CONFIG.SL2 names node K of N, user K on line, and the data path
D:\\ (the door maps drive D to WORK/data through DOSDRIVE_D).  User K is
"CALLER K", password SECRET (as the sample's user 2, so the sample's
scripted caller verifies every one of them), number 612-555-1K (K in four
digits from 1001).
"""
import os
import subprocess
import sys

CONFIG_NODE, CONFIG_COUNT, CONFIG_DATA_PATH, CONFIG_USER = 57, 59, 155, 616
RECORD, FIRST = 256, 256
NAME, HASH, PHONE = 0, 69, 123
DOOR_FIELDS = (206, 220)  # the access words and the expiry date the door sets
PHONE_FIELD = (123, 136)


def put_string(buf, at, text, most):
    data = text.encode("ascii")[:most]
    buf[at] = len(data)
    buf[at + 1 : at + 1 + len(data)] = data


def phone(k):
    return "612-555-%04d" % (1000 + k)


def make(work, n, nodetool):
    data = os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)
    sample = os.path.join(work, "sample")
    subprocess.run([nodetool, "make", sample, "--nodes", str(n)], check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(sample, "USER.SL2"), "rb") as f:
        sample_user = bytearray(f.read())
    alice = sample_user[FIRST + RECORD : FIRST + 2 * RECORD]  # user 2: password SECRET
    users = bytearray(sample_user[:FIRST])
    for k in range(1, n + 1):
        record = bytearray(alice)
        record[NAME : NAME + 31] = bytes(31)
        put_string(record, NAME, "CALLER %d" % k, 30)
        record[PHONE : PHONE + 13] = bytes(13)
        put_string(record, PHONE, phone(k), 12)
        users += record
    with open(os.path.join(data, "USER.SL2"), "wb") as f:
        f.write(users)
    with open(os.path.join(data, "NODES.SL2"), "wb") as f:
        f.write(bytes(128 * n))
    for k in range(1, n + 1):
        node = os.path.join(work, "node-%d" % k)
        subprocess.run([nodetool, "make", node, "--nodes", str(n)], check=True,
                       stdout=subprocess.DEVNULL)
        os.remove(os.path.join(node, "USER.SL2"))
        os.remove(os.path.join(node, "NODES.SL2"))
        path = os.path.join(node, "CONFIG.SL2")
        with open(path, "rb") as f:
            config = bytearray(f.read())
        config[CONFIG_NODE : CONFIG_NODE + 2] = k.to_bytes(2, "little")
        config[CONFIG_COUNT : CONFIG_COUNT + 2] = n.to_bytes(2, "little")
        config[CONFIG_DATA_PATH : CONFIG_DATA_PATH + 46] = bytes(46)
        put_string(config, CONFIG_DATA_PATH, "D:\\", 45)
        config[CONFIG_USER : CONFIG_USER + 4] = k.to_bytes(4, "little")
        with open(path, "wb") as f:
            f.write(config)
    with open(os.path.join(data, "USER.SL2.before"), "wb") as f:
        f.write(users)


def check(work, n, lone):
    with open(os.path.join(lone, "USER.SL2"), "rb") as f:
        lone_user = f.read()
    lone_record = lone_user[FIRST + RECORD : FIRST + 2 * RECORD]
    lo, hi = DOOR_FIELDS
    with open(os.path.join(work, "data", "USER.SL2.before"), "rb") as f:
        expected = bytearray(f.read())
    for k in range(1, n + 1):
        at = FIRST + (k - 1) * RECORD
        expected[at + lo : at + hi] = lone_record[lo:hi]
    with open(os.path.join(work, "data", "USER.SL2"), "rb") as f:
        got = f.read()
    wrong = []
    if got != bytes(expected):
        for k in range(1, n + 1):
            at = FIRST + (k - 1) * RECORD
            if got[at : at + RECORD] != bytes(expected[at : at + RECORD]):
                wrong.append("record %d" % k)
        if len(got) != len(expected):
            wrong.append("USER.SL2 is %d bytes, not %d" % (len(got), len(expected)))
    with open(os.path.join(lone, "exclude.cfg"), "rb") as f:
        lone_list = f.read()
    lone_added = b"15550142\r\n"
    if not lone_list.endswith(lone_added):
        wrong.append("the lone run's exclude.cfg does not end with 15550142")
    before = lone_list[: -len(lone_added)]
    for k in range(1, n + 1):
        with open(os.path.join(work, "node-%d" % k, "exclude.cfg"), "rb") as f:
            listed = f.read()
        if listed != before + b"1555%04d\r\n" % (1000 + k):
            wrong.append("exclude.cfg of node %d" % k)
    if wrong:
        print("NOT exact: " + ", ".join(wrong[:8]) + (" ..." if len(wrong) > 8 else ""))
        return 1
    print("all %d records and all %d exclude.cfg files exact" % (n, n))
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == "make":
        make(argv[2], int(argv[3]), argv[4])
        return 0
    if len(argv) == 5 and argv[1] == "check":
        return check(argv[2], int(argv[3]), argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
