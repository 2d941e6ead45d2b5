#!/usr/bin/env python3
"""Doors of several nodes on one shared USER.SL2, with outside writers.

  shared_doors.py setup WORK SHARED NODETOOL DOORS
      the shared files in SHARED (USER.SL2 with one caller a door, NODES.SL2,
      CHAT.SL2, exclude.cfg) and DOORS node directories WORK/nodeNN whose
      DataPath is S:\\ (the runner maps DOSDRIVE_S to one mount of SHARED)
      and whose exclude.cfg is a link to the shared one through that mount.
  shared_doors.py writer DIR SLOT STOP_FILE OUT
      an outside writer through the mount DIR: until STOP_FILE exists, takes
      the USER.SL2 header lock, adds one to its own counter (SLOT 0 or 1) in
      a caller's record, flushes, unlocks; then writes its counts to OUT.
  shared_doors.py raised USER_SL2 N SECONDS
      waits until record N of USER_SL2 (a brick's own file) holds the door's
      raised access; exit 1 when it does not within SECONDS.
  shared_doors.py bump MOUNT N OUT
      one outside update under the header lock through MOUNT: adds one to
      writer 1's counter in record N, retrying while the client cannot
      reach the brick; writes the count it confirmed (0 or 1) to OUT.
  shared_doors.py judge BRICK N SYSOP COUNT
      what door N told (its sysop screen file SYSOP, its torniq.log line)
      against what the brick holds: a raise told is on the brick with the
      number listed, a "not raised" with a raised record has the number
      listed, an outcome=unknown has the number listed, and writer 1's
      counter is COUNT.  Prints one line; exit 1 on a fault.
  shared_doors.py verify SHARED BEFORE DOORS OUT...
      checks USER.SL2 and exclude.cfg after the runs: every door field
      exact, every writer's count in place, every other byte as before,
      every exclusion entry whole; one line a fault, exit 1 on any.
"""
import ctypes
import datetime
import fcntl
import os
import random
import shutil
import struct
import subprocess
import sys
import time

FIRST = 256
SIZE = 256
# Bytes of a record no door touches, where each outside writer keeps its count.
COUNTER_AT = (160, 164)
PHONE_AT, ACCESS_AT, EXPIRY_AT, ACCESS_F_AT = 123, 206, 215, 218
CONFIG_NODE_NUMBER, CONFIG_DATA_PATH, CONFIG_USER_NUMBER = 57, 155, 616


def host_hash(text):
    """The host's 3-byte password hash, as nodetool gives it."""
    out = subprocess.run([NODETOOL, "hash", text], check=True, capture_output=True, text=True)
    return bytes(int(x, 16) for x in out.stdout.split()[:3])


def phone(n):
    return "612-555-%04d" % (200 + n)


def dial_string(n):
    return "1555%04d" % (200 + n)


def setup(work, shared, doors):
    users = bytearray(FIRST + doors * SIZE)
    struct.pack_into("<H", users, 2, SIZE)
    struct.pack_into("<I", users, 4, FIRST)
    for n in range(1, doors + 1):
        src = os.path.join(work, "sample")
        if n == 1:
            subprocess.run([NODETOOL, "make", src, "--user", "2"], check=True,
                           stdout=subprocess.DEVNULL)
            with open(os.path.join(src, "USER.SL2"), "rb") as f:
                sample = f.read()
            caller = sample[FIRST + SIZE:FIRST + 2 * SIZE]  # ALICE CALLER, SECRET
        at = FIRST + (n - 1) * SIZE
        users[at:at + SIZE] = caller
        name = ("CALLER %02d" % n).encode()
        users[at] = len(name)
        users[at + 1:at + 31] = name.ljust(30, b"\0")
        p = phone(n).encode()
        users[at + PHONE_AT] = len(p)
        users[at + PHONE_AT + 1:at + PHONE_AT + 13] = p
    with open(os.path.join(shared, "USER.SL2"), "wb") as f:
        f.write(users)
    with open(os.path.join(shared, "NODES.SL2"), "wb") as f:
        f.write(bytes(128 * (doors + 1)))
    with open(os.path.join(shared, "CHAT.SL2"), "wb") as f:
        f.write(bytes(512 * (doors + 1)))
    with open(os.path.join(shared, "exclude.cfg"), "wb") as f:
        f.write(b"1900\r\n")
    for n in range(1, doors + 1):
        node = os.path.join(work, "node%02d" % n)
        subprocess.run([NODETOOL, "make", node, "--user", "2", "--nodes", str(doors)],
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(node, "CONFIG.SL2"), "r+b") as f:
            config = bytearray(f.read())
            struct.pack_into("<H", config, CONFIG_NODE_NUMBER, n)
            struct.pack_into("<I", config, CONFIG_USER_NUMBER, n)
            config[CONFIG_DATA_PATH] = 3
            config[CONFIG_DATA_PATH + 1:CONFIG_DATA_PATH + 4] = b"S:\\"
            f.seek(0)
            f.write(config)
        for name in ("USER.SL2", "NODES.SL2", "exclude.cfg"):
            os.remove(os.path.join(node, name))
    shutil.rmtree(os.path.join(work, "sample"))


def link_exclude(node, mount):
    os.symlink(os.path.join(mount, "exclude.cfg"), os.path.join(node, "exclude.cfg"))


def writer(mount, slot, stop_file, out):
    path = os.path.join(mount, "USER.SL2")
    fd = os.open(path, os.O_RDWR)
    size = os.fstat(fd).st_size
    records = (size - FIRST) // SIZE
    counts = [0] * (records + 1)
    rng = random.Random(slot * 7919 + os.getpid())
    at_field = COUNTER_AT[slot]
    while not os.path.exists(stop_file):
        n = rng.randint(1, records)
        at = FIRST + (n - 1) * SIZE + at_field
        fcntl.lockf(fd, fcntl.LOCK_EX, 12, 0, os.SEEK_SET)
        os.posix_fadvise(fd, at, 4, os.POSIX_FADV_DONTNEED)
        value = struct.unpack("<I", os.pread(fd, 4, at))[0]
        os.pwrite(fd, struct.pack("<I", value + 1), at)
        os.fdatasync(fd)
        fcntl.lockf(fd, fcntl.LOCK_UN, 12, 0, os.SEEK_SET)
        counts[n] += 1
        time.sleep(0.01)
    os.close(fd)
    with open(out, "w") as f:
        f.write(" ".join(str(c) for c in counts))


def expiry(day, days=30):
    """The door's expiry date: days + 1 steps of one day, months of 30."""
    y, m, d = day.year % 100, day.month, day.day
    for _ in range(days + 1):
        d += 1
        if d >= 30:
            d, m = 0, m + 1
        if m >= 13:
            y, m = y + 1, 1
    return bytes([y, m, d])


def refresh_attributes(path):
    """Asks the file system itself for the file's attributes (statx with
    AT_STATX_FORCE_SYNC), so that the client's cached length is current."""
    libc = ctypes.CDLL(None, use_errno=True)
    buf = ctypes.create_string_buffer(256)
    at_fdcwd, force_sync, statx_size = -100, 0x2000, 0x200
    libc.statx(at_fdcwd, path.encode(), force_sync, statx_size, buf)


def read_current(path):
    """The file's bytes past this client's cache."""
    refresh_attributes(path)
    with open(path, "rb") as f:
        os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        return f.read()


def verify(shared, before_path, doors, outs):
    faults = []
    after = read_current(os.path.join(shared, "USER.SL2"))
    with open(before_path, "rb") as f:
        before = f.read()
    counts = []
    for out in outs:
        with open(out) as f:
            counts.append([int(x) for x in f.read().split()])
    if len(after) != len(before):
        faults.append("USER.SL2 is %d bytes, was %d" % (len(after), len(before)))
    today = datetime.date.today()
    # The door's clock may run ahead of the real one (a fast test clock).
    expiries = {expiry(today), expiry(today + datetime.timedelta(days=1))}
    access = struct.pack("<HHBHH", 50, 10, 1, 255, 60)
    for n in range(1, doors + 1):
        at = FIRST + (n - 1) * SIZE
        rec, old = after[at:at + SIZE], bytearray(before[at:at + SIZE])
        want = bytearray(old)
        p = phone(n).encode()
        want[PHONE_AT:PHONE_AT + 13] = bytes([len(p)]) + p
        want[ACCESS_AT:ACCESS_AT + 9] = access
        want[ACCESS_F_AT:ACCESS_F_AT + 2] = struct.pack("<H", 255)
        for slot, c in enumerate(counts):
            want[COUNTER_AT[slot]:COUNTER_AT[slot] + 4] = struct.pack("<I", c[n])
        got_expiry = rec[EXPIRY_AT:EXPIRY_AT + 3]
        want[EXPIRY_AT:EXPIRY_AT + 3] = got_expiry if got_expiry in expiries else b"\xff\xff\xff"
        if rec == bytes(want):
            continue
        diff = [i for i in range(SIZE) if rec[i] != want[i]]
        what = []
        if any(ACCESS_AT <= i < ACCESS_AT + 14 or PHONE_AT <= i < PHONE_AT + 13 for i in diff):
            what.append("door fields not as upgraded")
        for slot in range(len(counts)):
            f = COUNTER_AT[slot]
            if any(f <= i < f + 4 for i in diff):
                what.append("writer %d counted %d, the record holds %d (lost updates)" %
                            (slot, counts[slot][n], struct.unpack("<I", rec[f:f + 4])[0]))
        other = [i for i in diff if not (ACCESS_AT <= i < ACCESS_AT + 14 or
                                         PHONE_AT <= i < PHONE_AT + 13 or
                                         any(f <= i < f + 4 for f in COUNTER_AT))]
        if other:
            what.append("other bytes changed (torn) at %s" % other[:8])
        faults.append("record %d: %s" % (n, "; ".join(what)))
    lines = read_current(os.path.join(shared, "exclude.cfg")).split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    wanted = {dial_string(n).encode() for n in range(1, doors + 1)} | {b"1900"}
    for line in lines:
        if line not in wanted:
            faults.append("exclude.cfg: torn entry %r" % line)
    for n in range(1, doors + 1):
        if dial_string(n).encode() not in lines:
            faults.append("exclude.cfg: the entry of door %d is missing" % n)
    for f in faults:
        print("  " + f)
    return 1 if faults else 0


def door_fields_raised(rec):
    return (rec[ACCESS_AT:ACCESS_AT + 9] == struct.pack("<HHBHH", 50, 10, 1, 255, 60) and
            rec[ACCESS_F_AT:ACCESS_F_AT + 2] == struct.pack("<H", 255))


def record_of(path, n):
    with open(path, "rb") as f:
        data = f.read()
    at = FIRST + (n - 1) * SIZE
    return data[at:at + SIZE]


def wait_raised(path, n, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if door_fields_raised(record_of(path, n)):
            return 0
        time.sleep(0.002)
    return 1


def bump(mount, n, out):
    path = os.path.join(mount, "USER.SL2")
    at = FIRST + (n - 1) * SIZE + COUNTER_AT[1]
    done = 0
    end = time.monotonic() + 60
    while not done and time.monotonic() < end:
        try:
            fd = os.open(path, os.O_RDWR)
            try:
                fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 12, 0, os.SEEK_SET)
                os.posix_fadvise(fd, at, 4, os.POSIX_FADV_DONTNEED)
                value = struct.unpack("<I", os.pread(fd, 4, at))[0]
                os.pwrite(fd, struct.pack("<I", value + 1), at)
                os.fdatasync(fd)
                done = 1
            finally:
                os.close(fd)
        except OSError:
            time.sleep(0.2)
    with open(out, "w") as f:
        f.write(str(done))
    return 0 if done else 1


def judge(brick, n, sysop, count):
    rec = record_of(os.path.join(brick, "USER.SL2"), n)
    raised = door_fields_raised(rec)
    counter = struct.unpack("<I", rec[COUNTER_AT[1]:COUNTER_AT[1] + 4])[0]
    with open(os.path.join(brick, "exclude.cfg"), "rb") as f:
        listed = dial_string(n).encode() in f.read().split(b"\r\n")
    try:
        with open(sysop, "rb") as f:
            screen = f.read().decode("cp437")
    except OSError:
        screen = ""
    outcome = "none"
    try:
        with open(os.path.join(brick, "torniq.log")) as f:
            for line in f:
                if " user=%d " % n in line:
                    outcome = line.split(" outcome=")[1].split()[0]
    except OSError:
        pass
    told_raised = "Your access has been raised" in screen
    told_not = "could not be raised" in screen
    told = "raised" if told_raised else "not raised" if told_not else "nothing"
    what = "told %s, outcome=%s; the brick: %s, number %s, outside update %s" % (
        told, outcome, "raised" if raised else "not raised", "listed" if listed else "free",
        "kept" if counter == count else "LOST (counter %d, wanted %d)" % (counter, count))
    faults = []
    if told_raised and not (raised and listed):
        faults.append("told raised but the brick does not hold it")
    if told_not and raised and not listed:
        faults.append("told not raised with a raised record and a free number")
    if outcome == "unknown" and not listed:
        faults.append("outcome=unknown with the number free")
    if counter != count:
        faults.append("an outside update was lost")
    if not told_raised and not told_not:
        faults.append("the caller was told nothing")
    print(what + ("" if not faults else ": " + "; ".join(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "setup":
        NODETOOL = sys.argv[4]
        setup(sys.argv[2], sys.argv[3], int(sys.argv[5]))
    elif cmd == "link":
        link_exclude(sys.argv[2], sys.argv[3])
    elif cmd == "writer":
        writer(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5])
    elif cmd == "raised":
        sys.exit(wait_raised(sys.argv[2], int(sys.argv[3]), float(sys.argv[4])))
    elif cmd == "bump":
        sys.exit(bump(sys.argv[2], int(sys.argv[3]), sys.argv[4]))
    elif cmd == "judge":
        sys.exit(judge(sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])))
    elif cmd == "verify":
        sys.exit(verify(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:]))
    else:
        sys.exit("unknown command " + cmd)
