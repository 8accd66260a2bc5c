#!/usr/bin/env python3
"""Follows a directory with chronicle-view --follow --output=otlp while writing stamped lines to
its job.stdout as a job would, one every 30 ms, and checks how the view batches them: every line
shown once, in order; each batch while the view still follows, with no more input and no end to
close it; no batch held long after its first line; some batch with more than one record.
Prints "ok", or fails an assertion that says what differed.

Usage: otlp_follow_batches.py FOLDER VIEW
"""
import json
import os
import subprocess
import sys
import threading
import time

# Far past any wait of a loaded machine; a wait that runs out says what it waited for.
DEADLINE = 30
# How late a batch may come after its first line was written. The view aims at 100 ms; this
# bound only tells a batch closed at a pause from one held to the end, on a loaded machine too.
LATEST = 3.0
LINES = 20


def wait_until(done, what):
    end = time.monotonic() + DEADLINE
    while not done():
        assert time.monotonic() < end, "waited %d s for %s, in vain" % (DEADLINE, what)
        time.sleep(0.002)  # the poll's interval


def asleep(pid):
    with open("/proc/%d/status" % pid) as status:
        return any(line.startswith("State:") and line.split()[1] == "S" for line in status)


folder, view = sys.argv[1], sys.argv[2]
for name in ("job.stdout", "job.stderr"):
    open(os.path.join(folder, name), "w").close()
proc = subprocess.Popen([view, "--follow", "--output=otlp", folder], stdout=subprocess.PIPE)
batches = []
lock = threading.Lock()


def read():
    for line in proc.stdout:
        bodies = [r["body"]["stringValue"] for r in json.loads(line)["resourceLogs"][0]["scopeLogs"][0]["logRecords"]]
        with lock:
            batches.append((time.monotonic(), bodies))


def shown():
    with lock:
        return [body for _, bodies in batches for body in bodies]


reader = threading.Thread(target=read)
reader.start()
# The view has read the empty files and waits for more.
wait_until(lambda: asleep(proc.pid), "the view to wait for lines")
sent = {}
fd = os.open(os.path.join(folder, "job.stdout"), os.O_WRONLY | os.O_APPEND)
for i in range(LINES):
    now = time.time_ns()
    stamp = time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(now // 10**9)) + ".%09d" % (now % 10**9)
    sent["line %d" % i] = time.monotonic()
    os.write(fd, ("%s line %d\n" % (stamp, i)).encode())
    time.sleep(0.03)  # the job's pace: the gaps the batches are cut at
os.close(fd)
# The last batch comes while the view still follows: no more input and no end closes it.
wanted = ["line %d" % i for i in range(LINES)]
wait_until(lambda: len(shown()) >= LINES, "all %d lines to be shown" % LINES)
assert proc.poll() is None, "the view ended by itself"
proc.terminate()
proc.wait()
reader.join()
assert shown() == wanted, shown()
late = max(at - sent[bodies[0]] for at, bodies in batches)
assert late < LATEST, "a batch came %.3f s after its first line" % late
assert max(len(bodies) for _, bodies in batches) > 1, "no batch held more than one record"
print("ok")
