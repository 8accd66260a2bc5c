#!/usr/bin/env python3
"""chronicle-view against grep -P and tail -n, applied to its own unfiltered view.

Records are written here: random texts of a small alphabet, lines without a stamp, long lines,
ties between the streams, a job.status beside them. Each case runs the reader with filters and
compares with the unfiltered view put through `grep -P` (context and all) and the last N shown
lines, as `tail -n` takes them. The texts use lower-case letters only, so a pattern of them
matches in a whole view line exactly where it matches in the text. Then named rows, each a case
the reader once got wrong.

Usage: view_compare_test.py BIN_DIR
"""
import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

SEED = 20261217
CASES = 300
ALPHABET = "abc "
# Anchors and all: a pattern of lower-case letters finds in a view line what it finds in the text,
# since a text starts after ": " and ends the line (no "^": the line starts with the stamp).
PATTERNS = ["a", "ab", "b+c", "a.c", "c$", "(ab|ba)", "\\bab", "cc", "a b", "a+$", "(?i)B"]

failures = []


def stamp(second, nanos):
    minute, sec = divmod(second, 60)
    return "2026/12/16 09:%02d:%02d.%09d" % (30 + minute, sec, nanos)


def random_text(rng, long_lines):
    if long_lines and rng.random() < 0.05:
        return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(4097, 20000)))
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 12)))


def random_file(rng, start_second, count, long_lines, damaged):
    """The lines of one stamped file: stamps that never go back, often shared, a few damaged."""
    lines = []
    second, nanos = start_second, 0
    for _ in range(count):
        if rng.random() < 0.5:
            nanos += rng.choice([0, 1, 2])
            if nanos >= 10**9:
                second, nanos = second + 1, 0
        if rng.random() < 0.2:
            second, nanos = second + 1, rng.choice([0, 1, 2])
        text = random_text(rng, long_lines)
        if damaged and rng.random() < 0.08:
            lines.append(text.replace(" ", "") or "cut")  # no stamp at all
        else:
            lines.append(stamp(second, nanos) + " " + text)
    return lines


def write_lines(path, lines, final_lf=True):
    data = "\n".join(lines) + ("\n" if final_lf and lines else "")
    with open(path, "w", encoding="ascii") as f:
        f.write(data)


def run(args, stdin=None):
    r = subprocess.run(args, input=stdin, capture_output=True, timeout=60)
    return r.returncode, r.stdout.decode("utf-8", "surrogateescape"), r.stderr.decode("utf-8", "surrogateescape")


def grep_view(view_text, patterns, invert, before, after, given):
    """`grep -P` on the view's lines; the whole view when there is no pattern and no context."""
    if not patterns and not given:
        return view_text
    # grep -P takes one pattern: several are its alternatives.
    args = ["grep", "-P", "-a", "-e", "|".join("(?:%s)" % p for p in patterns) if patterns else "(?s)"]
    if invert:
        args.append("-v")
    if given:
        args += ["-A", str(after), "-B", str(before)]
    r = subprocess.run(args, input=view_text.encode(), capture_output=True, timeout=60)
    return r.stdout.decode()


def tail_shown(text, n):
    """The last n lines of a grep output, separators counted out, never starting with one."""
    lines = text.splitlines(keepends=True)
    shown = [i for i, line in enumerate(lines) if line != "--\n"]
    if n == 0:
        return ""
    if len(shown) <= n:
        return "".join(lines[shown[0]:]) if shown else ""
    return "".join(lines[shown[-n]:])


def window(view_text, since, until):
    out = []
    for line in view_text.splitlines(keepends=True):
        t = line[:29]
        if since is not None and t < since:
            continue
        if until is not None and t >= until:
            continue
        out.append(line)
    return "".join(out)


def check(name, got, want):
    if got != want:
        failures.append(name)
        print("FAIL %s\n--- want\n%s\n--- got\n%s" % (name, str(want)[-2000:], str(got)[-2000:]))


def random_cases(view, scratch):
    rng = random.Random(SEED)
    for case in range(CASES):
        d = os.path.join(scratch, "rec%d" % case)
        os.mkdir(d)
        with_b = rng.random() < 0.4
        long_lines = not with_b
        damaged = rng.random() < 0.5
        out = random_file(rng, 0, rng.randint(0, 40), long_lines, damaged)
        err = random_file(rng, 0, rng.randint(0, 40), long_lines, damaged)
        write_lines(os.path.join(d, "job.stdout"), out, final_lf=rng.random() < 0.9)
        write_lines(os.path.join(d, "job.stderr"), err)
        if rng.random() < 0.5:
            last = max([l[:29] for l in out + err if l[:4] == "2026"] + [stamp(0, 0)])
            status = [stamp(0, 0) + " started pid 7: sh -c 'a b'",
                      last + " " + rng.choice(["exited 0 after 1.0 s", "exited 3 after 1.0 s"])]
            write_lines(os.path.join(d, "job.status"), status)
        patterns = rng.sample(PATTERNS, rng.choice([0, 0, 1, 1, 2]))
        invert = bool(patterns) and rng.random() < 0.2
        given = rng.random() < 0.4
        before = rng.choice([0, 1, 2, 5]) if given and with_b else 0
        after = rng.choice([0, 1, 3]) if given else 0
        lines = rng.choice([None, None, 0, 1, 2, 5, 20])
        since = until = None
        if rng.random() < 0.3:
            since = stamp(rng.randint(0, 5), 0)
        if rng.random() < 0.2:
            until = stamp(rng.randint(6, 9), 1)
        args = [view, "--time=utc", "--mark"]
        for p in patterns:
            args += ["-e", p]
        if invert:
            args.append("-v")
        if given:
            # Both orders of -C and -A/-B: the explicit one wins.
            if rng.random() < 0.5:
                args += ["-C", str(rng.randint(0, 4)), "-A", str(after), "-B", str(before)]
            else:
                args += ["-A", str(after), "-B", str(before), "-C", str(rng.randint(0, 4))]
        if lines is not None:
            args += ["-n", str(lines)]
        if since:
            args.append("--since=" + since)
        if until:
            args.append("--until=" + until)
        status, whole, _ = run([view, "--time=utc", "--mark", d])
        want = window(whole, since, until)
        want = grep_view(want, patterns, invert, before, after, given)
        if lines is not None:
            want = tail_shown(want, lines)
        name = "case %d: %s" % (case, " ".join(args[1:]))
        got_status, got, err_text = run(args + [d])
        check(name, got, want)
        if got != want:
            print("its standard error: " + err_text[-3000:])
        if got_status not in (0, 1) or (status == 0) != (got_status == 0 or lines is not None):
            if got_status not in (0, 1):
                failures.append(name + ": status %d %s" % (got_status, err_text))
        # The same through a pipe: one input, held as it passes.
        # Held lines keep their first 4096 bytes: the long ones are left to files.
        if lines is not None and lines <= 20 and not long_lines and rng.random() < 0.3:
            joined = open(os.path.join(d, "job.stdout")).read()
            _, whole_pipe, _ = run([view, "--time=utc", "-"], joined.encode())
            want_pipe = grep_view(window(whole_pipe, since, until), patterns, invert, before, after, given)
            want_pipe = tail_shown(want_pipe, lines)
            pipe_args = [a for a in args[1:] if a != "--mark"]
            _, got_pipe, _ = run([view] + pipe_args + ["-"], joined.encode())
            check(name + " (a pipe)", got_pipe, want_pipe)


def named_rows(view, scratch):
    def record(name, files):
        d = os.path.join(scratch, name)
        os.mkdir(d)
        for file, text in files.items():
            with open(os.path.join(d, file), "w") as f:
                f.write(text)
        return d

    T = "2026/12/16 09:30:0"
    # A line without a stamp at the window's start takes the stamp before it, not after.
    d = record("lent", {"job.stdout": T + "0.000000000 a\ngarbage\n" + T + "5.000000000 b\n",
                        "job.stderr": T + "2.000000000 x\n"})
    _, got, err = run([view, "-n", "2", d])
    check("-n: a damaged line takes the stamp before it", got,
          T + "2.000000000 E: x\n" + T + "5.000000000 O: b\n")
    check("-n: the warning names the damaged line", err,
          "chronicle-view: warning: %s/job.stdout: line 2 has no valid stamp\n" % d)
    # The warning's line number counts from the file's start.
    body = "".join(T + "0.000000000 %d\n" % i for i in range(1, 998)) + "bad\n" + T + "1.000000000 y\n" + T + "1.000000000 z\n"
    d = record("numbered", {"f": body})
    _, got, err = run([view, "-n", "3", os.path.join(d, "f")])
    check("-n 3: a damaged line 998 is named so", err,
          "chronicle-view: warning: %s/f: line 998 has no valid stamp\n" % d)
    check("-n 3: its lines", got, T + "0.000000000 bad\n" + T + "1.000000000 y\n" + T + "1.000000000 z\n")
    # A last line without a valid stamp stays the last line.
    d = record("lastbad", {"f": T + "0.000000000 a\n" + T + "1.000000000 b\nlastbad"})
    _, got, _ = run([view, "-n", "1", os.path.join(d, "f")])
    check("-n 1: a last line without a stamp", got, T + "1.000000000 lastbad\n")
    # A rare pattern: the last lines are found in one pass over the whole record, then read
    # again alone, a damaged one with the stamp it showed, a long one whole, a last one without LF.
    rows = []
    for i in range(3000):
        rows.append(T + "%d.%09d %s" % (i // 1000, i, "rare %d" % i if i in (5, 700, 2999) else "common"))
    rows.insert(1500, "rare but damaged")
    rows.insert(1700, T + "1.000000700 rare and long " + "z" * 200000)
    d = record("rare", {"job.stdout": "\n".join(rows[::2]) + "\n", "job.stderr": "\n".join(rows[1::2]) + "\nrare last"})
    status, whole, _ = run([view, "--mark", d])
    for n in (1, 2, 4, 6, 10):
        got_status, got, err = run([view, "--mark", "-n", str(n), "-e", "rare", d])
        check("-n %d of a rare pattern" % n, (got_status, got), (status, tail_shown(grep_view(whole, ["rare"], False, 0, 0, False), n)))
        warnings = err.splitlines()
        check("-n %d of a rare pattern: each warning once" % n, len(warnings), len(set(warnings)))
    # Context of 0 parts groups that do not touch; -A/-B win over -C in either order.
    d = record("ctx", {"f": "".join(T + "0.00000000%d %s\n" % (i, w) for i, w in enumerate("x a b x c x".split()))})
    f = os.path.join(d, "f")
    lines = [T + "0.00000000%d %s\n" % (i, w) for i, w in enumerate("x a b x c x".split())]
    for args in (["-A", "0"], ["-B", "0"], ["-C", "0"], ["-C", "2", "-A", "0", "-B", "0"], ["-A", "0", "-B", "0", "-C", "2"]):
        _, got, _ = run([view, "-e", "x"] + args + [f])
        check("context %s" % " ".join(args), got, lines[0] + "--\n" + lines[3] + "--\n" + lines[5])
    _, got, _ = run([view, "-e", "a", "-C", "1", "-A", "0", f])
    check("-C 1 -A 0", got, lines[0] + lines[1])
    # --stream with --since=+DUR counts from the record's first line, whichever stream shows it.
    d = record("since", {"job.stdout": T + "0.000000000 first\n" + T + "3.000000000 late\n",
                         "job.stderr": T + "1.000000000 e1\n" + T + "2.500000000 e2\n"})
    _, got, _ = run([view, "--stream=err", "--since=+2s", d])
    check("--stream=err --since=+2s", got, T + "2.500000000 e2\n")
    # The status lines are lines of the record: merged in place, filtered, counted.
    d = record("status", {"job.stdout": T + "1.000000000 build\n", "job.stderr": T + "2.000000000 error: e\n",
                          "job.status": T + "0.000000000 started pid 9: make 'a b'\n" + T + "3.000000000 exited 2 after 3.0 s\n"})
    _, got, _ = run([view, d])
    check("status lines in place", got, T + "0.000000000 S: started pid 9: make 'a b'\n" + T + "1.000000000 O: build\n" +
          T + "2.000000000 E: error: e\n" + T + "3.000000000 S: exited 2 after 3.0 s\n")
    _, got, _ = run([view, "-n", "2", "-e", "e", d])
    check("-n and -e over status lines", got, T + "2.000000000 E: error: e\n" + T + "3.000000000 S: exited 2 after 3.0 s\n")
    _, got, _ = run([view, "-e", "exited", "-B", "1", "--since=+1s", d])
    check("context and --since over status lines", got, T + "2.000000000 E: error: e\n" + T + "3.000000000 S: exited 2 after 3.0 s\n")
    for n in ("0", "1"):
        r = subprocess.run([view, "-f", "-n", n, d], capture_output=True, timeout=20)
        check("-f -n %s of a finished job ends by itself" % n, (r.returncode, r.stdout.decode()),
              (0, "" if n == "0" else T + "3.000000000 S: exited 2 after 3.0 s\n"))
    _, got, _ = run([view, "--stream=status", d])
    check("--stream=status", got, T + "0.000000000 started pid 9: make 'a b'\n" + T + "3.000000000 exited 2 after 3.0 s\n")
    status, got, _ = run([view, "--color=always", "-s", "status", "--mark", d])
    check("a failed job's end line red, exit status 0", (status, got.splitlines()[-1:]),
          (0, ["\x1b[2m" + T + "3.000000000\x1b[0m \x1b[2mS\x1b[0m: \x1b[31mexited 2 after 3.0 s\x1b[0m"]))
    # The machine formats carry it.
    _, got, _ = run([view, "--json", d])
    records = [json.loads(line) for line in got.splitlines()]
    check("json streams", [r["stream"] for r in records], ["status", "out", "err", "status"])
    _, got, _ = run([view, "-o", "otlp", d])
    logs = json.loads(got)["resourceLogs"][0]["scopeLogs"][0]["logRecords"]
    end = logs[-1]
    check("otlp end line", (end.get("severityText"), end.get("severityNumber"),
                            [a for a in end["attributes"] if a["key"] == "process.exit.code"]),
          ("ERROR", 17, [{"key": "process.exit.code", "value": {"intValue": "2"}}]))
    check("otlp start line without severity", "severityText" in logs[0], False)
    _, got, _ = run([view, "-o", "cri", d])
    check("cri status on stdout", got.splitlines()[-1:], ["2026-12-16T09:30:03.000000000Z stdout F exited 2 after 3.0 s"])
    # Two directories: their files are told apart.
    d2 = record("status2", {"job.stdout": T + "1.000000000 other\n"})
    os.chdir(scratch)
    _, got, _ = run([view, "-t", "none", "status", "status2"])
    check("two directories' marks", got, "status:S: started pid 9: make 'a b'\nstatus:O: build\nstatus2:O: other\n"
          "status:E: error: e\nstatus:S: exited 2 after 3.0 s\n")
    _, got, _ = run([view, "--json", "status", "status2"])
    check("two directories in JSON", [json.loads(l)["stream"] for l in got.splitlines()],
          ["status:status", "status:out", "status2:out", "status:err", "status:status"])
    _, got, _ = run([view, "-o", "otlp", "status2", "./status/../status"])
    paths = [[a["value"]["stringValue"] for a in r["attributes"] if a["key"] == "log.file.path"]
             for r in json.loads(got)["resourceLogs"][0]["scopeLogs"][0]["logRecords"]]
    check("two directories in OTLP: absolute paths", paths[1], [os.path.join(scratch, "status2/job.stdout")])
    # CRI parts of 16 KiB, as the runtimes write them.
    d = record("cri", {"f": T + "0.000000000 " + "x" * 40000 + "\n" + T + "1.000000000 " + "y" * 16384 + "\n"})
    _, got, _ = run([view, "-o", "cri", os.path.join(d, "f")])
    parts = [(l.split(" ")[2], len(l.split(" ", 3)[3])) for l in got.splitlines()]
    check("cri parts", parts, [("P", 16384), ("P", 16384), ("F", 40000 - 2 * 16384), ("F", 16384)])
    _, got, _ = run(["sh", "-c", "cat '%s' | %s -o cri -" % (os.path.join(d, "f"), view)])
    parts = [(l.split(" ")[2], len(l.split(" ", 3)[3])) for l in got.splitlines()]
    check("cri parts from a pipe", parts, [("P", 16384), ("P", 16384), ("F", 40000 - 2 * 16384), ("F", 16384)])


def strict_parsers(view, scratch):
    """Every machine format through a strict parser of its own: OTLP through protobuf's
    json_format (tests/otlp_check.py), CRI field by field as the kubelet splits it, JSON by jq."""
    rng = random.Random(SEED + 1)
    T = "2026/12/16 09:30:0"
    d1, d2 = os.path.join(scratch, "strict1"), os.path.join(scratch, "strict2")
    for d in (d1, d2):
        os.mkdir(d)
        for file in ("job.stdout", "job.stderr"):
            with open(os.path.join(d, file), "wb") as f:
                for i in range(300):
                    text = bytes(rng.choice(b'ab "\\\t\x01\xff\xc3\xa9{}') for _ in range(rng.randint(0, 30)))
                    if rng.random() < 0.02:
                        text = b"L" * rng.randint(16000, 70000)
                    f.write((T + "%d.%09d " % (i // 100, i)).encode() + text + b"\n")
        with open(os.path.join(d, "job.status"), "w") as f:
            f.write(T + "0.000000000 started pid 3: a\n" + T + "3.000000000 killed by signal 9 (SIGKILL) after 3.0 s\n")
    untimed = os.path.join(scratch, "untimed")
    with open(untimed, "w") as f:
        f.write("1969/12/31 23:59:59.000000000 before\n2600/01/01 00:00:00.000000000 after\n")
    _, otlp, _ = run([view, "-o", "otlp", d1, d2, untimed])
    r = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "otlp_check.py")],
                       input=otlp.encode("utf-8", "surrogateescape"), capture_output=True, timeout=60)
    if r.returncode == 77:
        print("OTLP: python3-protobuf is not installed, the strict parse is left out")
    else:
        records = r.stdout.decode().splitlines()
        check("OTLP parsed strictly", (r.returncode, len(records)), (0, 2 * 2 * 300 + 2 * 2 + 2))
        check("OTLP: the job killed is an error", sum(1 for x in records if x.split(" ")[2] == "17"), 2)
        check("OTLP: untimed stamps", [x.split(" ")[0] for x in records if "chronicle.stamp" in x], ["0", "0"])
        check("OTLP: every observed time set", all(x.split(" ")[1] != "0" for x in records), True)
    _, cri, _ = run([view, "-o", "cri", d1, d2])
    bad = [line for line in cri.split("\n")[:-1]
           if not __import__("re").fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}Z (stdout|stderr) [PF] .*", line, __import__("re").S)
           or len(line.split(" ", 3)[3].encode("utf-8", "surrogateescape")) > 16384]
    check("CRI lines as the kubelet splits them, parts at most 16 KiB", bad[:3], [])
    r = subprocess.run(["sh", "-c", "'%s' --json '%s' '%s' | jq -c .stream | sort | uniq -c | wc -l" % (view, d1, d2)],
                       capture_output=True, timeout=60)
    check("JSON through jq: six streams", r.stdout.strip(), b"6")


def follow_ends(view, scratch):
    """--follow on a directory ends by itself once the end line is shown, after the streams' last lines."""
    T = "2026/12/16 09:30:0"
    d = os.path.join(scratch, "follow")
    os.mkdir(d)
    p = subprocess.Popen([view, "-f", "-t", "none", d], stdout=subprocess.PIPE)
    # A viewer that never ends is stopped, so that the test fails rather than hangs.
    guard = threading.Timer(20, p.kill)
    guard.start()
    with open(os.path.join(d, "job.status"), "w") as f:
        f.write(T + "0.000000000 started pid 1: job\n")
    with open(os.path.join(d, "job.stdout"), "w") as f:
        f.write(T + "1.000000000 out\n")
    with open(os.path.join(d, "job.stderr"), "w") as f:
        f.write("")
    # The start line is there: the viewer follows.
    first = p.stdout.readline()
    check("follow: the start line", first, b"S: started pid 1: job\n")
    with open(os.path.join(d, "job.stderr"), "a") as f:
        f.write(T + "2.000000000 err\n")
    with open(os.path.join(d, "job.status"), "a") as f:
        f.write(T + "2.000000000 exited 0 after 2.0 s\n")
    written = time.monotonic()
    rest = p.stdout.read()
    p.wait()
    took = time.monotonic() - written
    guard.cancel()
    check("follow: the last lines, then the end line", rest, b"O: out\nE: err\nS: exited 0 after 2.0 s\n")
    check("follow: status 0", p.returncode, 0)
    print("follow ended %.1f ms after the end line was written" % (took * 1000))
    # A bound far past the 100 ms it takes, so that a loaded machine does not fail it.
    check("follow: ends by itself", took < 2.0, True)


def main():
    view = os.path.abspath(os.path.join(sys.argv[1], "chronicle-view"))
    with tempfile.TemporaryDirectory(prefix="view-compare.") as scratch:
        random_cases(view, scratch)
        named_rows(view, scratch)
        strict_parsers(view, scratch)
        follow_ends(view, scratch)
    if failures:
        print("%d failed: %s" % (len(failures), "; ".join(failures[:20])))
        return 1
    print("all agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
