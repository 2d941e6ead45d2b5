#!/usr/bin/env python3
"""A host of N nodes sharing one USER.SL2, for the many-doors benchmark.

  many_nodes.py make WORK N NODETOOL   the nodes WORK/node-1 .. node-N and
                                       WORK/data with the one USER.SL2
                                       (users 1..N) and NODES.SL2, all made
                                       by nodetool make
  many_nodes.py check WORK N LONE_NODE NODETOOL
                                       after every node verified its caller:
                                       prints one line and exits 1 unless each
                                       record's door fields are what the lone
                                       run left in LONE_NODE, and each
                                       exclude.cfg is what it left there

Node K is node K of N with user K on line and the data path D:\\ (the door
maps drive D to WORK/data through DOSDRIVE_D).  User K is "CALLER K",
password SECRET (as the sample's user 2, so the sample's scripted caller
verifies every one of them), number 612-555-1K (K in four digits from
1001).  The byte layouts stay nodetool's: this script reads records through
nodetool show.
"""
import os
import shutil
import subprocess
import sys


def make(work, n, nodetool):
    data = os.path.join(work, "data")
    os.makedirs(work, exist_ok=True)
    for k in range(1, n + 1):
        subprocess.run([nodetool, "make", os.path.join(work, "node-%d" % k),
                        "--nodes", str(n), "--node", str(k), "--user", str(k),
                        "--callers", str(n), "--data-path", "D:\\", "--data-dir", data],
                       check=True, stdout=subprocess.DEVNULL)
    shutil.copyfile(os.path.join(data, "USER.SL2"), os.path.join(data, "USER.SL2.before"))


def show(nodetool, node, record, data=None):
    """nodetool show's lines for one record: name, phone, then the door's fields."""
    env = dict(os.environ)
    if data:
        env["DOSDRIVE_D"] = data
    out = subprocess.run([nodetool, "show", node, str(record)], env=env, check=True,
                         capture_output=True, text=True).stdout
    return out.splitlines()


def check(work, n, lone, nodetool):
    data = os.path.join(work, "data")
    # The lone run's caller, record 2: its fields after PhoneNumber are what
    # every node's caller must hold now.
    lone_fields = show(nodetool, lone, 2)[2:]
    wrong = []
    for k in range(1, n + 1):
        lines = show(nodetool, os.path.join(work, "node-%d" % k), k, data)
        expected = ["user %d: CALLER %d" % (k, k), "  PhoneNumber   612-555-%04d" % (1000 + k)]
        if lines[:2] != expected or lines[2:] != lone_fields:
            wrong.append("record %d" % k)
    before = os.path.getsize(os.path.join(data, "USER.SL2.before"))
    after = os.path.getsize(os.path.join(data, "USER.SL2"))
    if after != before:
        wrong.append("USER.SL2 is %d bytes, not %d" % (after, before))
    with open(os.path.join(lone, "exclude.cfg"), "rb") as f:
        lone_list = f.read()
    lone_added = b"15550142\r\n"
    if not lone_list.endswith(lone_added):
        wrong.append("the lone run's exclude.cfg does not end with 15550142")
    before_list = lone_list[: -len(lone_added)]
    for k in range(1, n + 1):
        with open(os.path.join(work, "node-%d" % k, "exclude.cfg"), "rb") as f:
            listed = f.read()
        if listed != before_list + b"1555%04d\r\n" % (1000 + k):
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
    if len(argv) == 6 and argv[1] == "check":
        return check(argv[2], int(argv[3]), argv[4], argv[5])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
