#!/usr/bin/env python3
"""Checks examples_test.py itself on a README and pages made for it: a block runs under the shell
its fence names (a bashism fenced `sh` fails, the same fenced `bash` runs), a page's blocks run
under /bin/sh, what a block leaves running in a session of its own is ended with it, and a page
whose rendered quote marks nest or do not pair fails.

Usage: examples_self_test.py --bin BUILD_BIN
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Each a script that bash runs quietly with status 0, and /bin/sh (dash) does not.
BASHISMS = [
    ("test", '[[ "a b" == a* ]] && echo matched'),
    ("array", "words=(one two); echo \"${words[1]}\""),
    ("substitution", 'name=a-b-c; echo "${name//-/+}"'),
    ("here-string", "read -r word <<< 'hello'; echo \"$word\""),
    ("kill with a signal before --", 'sleep 2 & kill -TERM -- "$!"; wait "$!" 2>/dev/null; true'),
]

# Left running in a session of its own, with the output files open: the run must not wait for it.
# The name of a link to sleep, so that the process is found by it afterwards.
LEFTOVER = f"leftover-of-examples-self-test-{os.getpid()}"


def readme():
    text = ["# fixture", ""]
    for name, script in BASHISMS:
        for fence in ("sh", "bash"):
            text += [f"{name}, {fence}:", "", f"```{fence}", script, "```", ""]
    text += ["A session with a bashism:", "", "```console", "$ [[ 1 -lt 2 ]] && echo less", "less", "```", ""]
    text += ["The same fenced bash:", "", "```bash", "$ [[ 1 -lt 2 ]] && echo less", "less", "```", ""]
    text += ["Left running:", "", "```sh", f'ln -s "$(command -v sleep)" {LEFTOVER}',
             f"setsid ./{LEFTOVER} 600 &", "echo started", "```", ""]
    return "\n".join(text)


def page(name, description, body, example):
    return "\n".join([
        ".Dd January 1, 2026", f".Dt {name.upper()} 1", ".Os", ".Sh NAME", f".Nm {name}",
        f".Nd {description}", ".Sh DESCRIPTION", *body, ".Sh EXAMPLES", ".Bd -literal", example, ".Ed", ""])


PAGES = {
    # Each quote macro on a line of its own: balanced.
    "balanced": page("balanced", "quotes each on its own line",
                     [".Po", ".Ql -10m ,", ".Ql -1d", ".Pc ;", ".Dq a Sq b", "inside."], "echo fine"),
    # The second Ql becomes an argument of the first: nested, though mandoc -Tlint passes it.
    "nested": page("nested", "quotes that nest",
                   [".Pq Ql -10m , Ql -2h30m , Ql -1d ;", "and so on."], "echo fine"),
    # A page's block is run by /bin/sh.
    "pagebash": page("pagebash", "a bashism in a page", ["Text."], "[[ 1 -lt 2 ]] && echo less"),
}


def run_examples(bin_dir):
    with tempfile.TemporaryDirectory(prefix="examples-self-test.") as folder:
        source = os.path.join(folder, "source")
        pages = os.path.join(folder, "man")
        os.makedirs(os.path.join(source, "man"))
        os.makedirs(pages)
        with open(os.path.join(source, "README.md"), "w") as f:
            f.write(readme())
        for name, text in PAGES.items():
            with open(os.path.join(pages, name + ".1"), "w") as f:
                f.write(text)
        started = time.monotonic()
        try:
            done = subprocess.run([sys.executable, os.path.join(HERE, "examples_test.py"), "--source", source,
                                   "--bin", bin_dir, "--pages", pages], capture_output=True, text=True, timeout=300)
        except subprocess.TimeoutExpired:
            raise SystemExit("examples_self_test: examples_test.py did not end within 300 s "
                             "(does it wait for what a block left running?)")
        return done, time.monotonic() - started


BLOCK = re.compile(r"^(ok|FAIL)\s+(\S+?):\d+ \(block (\d+)\)", re.M)
PAGE_QUOTES = re.compile(r"^(ok|FAIL)\s+(man/[a-z]+\.1\.in): (?!\d)", re.M)


def verdicts(output):
    """ok or FAIL for each block, as {(file, block number): verdict}, and for each page's quotes,
    as {file: verdict} (its first, when a page has several faults)."""
    blocks = {(m.group(2), int(m.group(3))): m.group(1) for m in BLOCK.finditer(output)}
    quotes = {}
    for m in PAGE_QUOTES.finditer(output):
        quotes.setdefault(m.group(2), m.group(1))
    return blocks, quotes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True)
    args = parser.parse_args()
    done, seconds = run_examples(os.path.abspath(args.bin))
    output = done.stdout + done.stderr
    blocks, quotes = verdicts(output)

    expected = []  # (what, file, block number, verdict)
    for name, _ in BASHISMS:
        expected += [(f"bashism `{name}` fenced sh", "FAIL"), (f"bashism `{name}` fenced bash", "ok")]
    expected += [("a session with a bashism fenced console", "FAIL"), ("the same session fenced bash", "ok"),
                 ("a block that leaves a process in a session of its own", "ok")]
    expected = [(what, "README.md", n, want) for n, (what, want) in enumerate(expected, 1)]
    expected.append(("a bashism in a page's block, run by /bin/sh", "man/pagebash.1.in", 1, "FAIL"))
    problems = []
    for what, file, number, want in expected:
        got = blocks.get((file, number), "not reported")
        if got != want:
            problems.append(f"{what} ({file}, block {number}): {got}, expected {want}")
    for file, want in [("man/balanced.1.in", "ok"), ("man/nested.1.in", "FAIL"), ("man/pagebash.1.in", "ok")]:
        if quotes.get(file) != want:
            problems.append(f"the quote marks of {file}: {quotes.get(file, 'not reported')}, expected {want}")
    if "man/nested.1.in: a single quote opens inside another" not in output:
        problems.append("the nested quote is not reported as such")
    if done.returncode == 0:
        problems.append("examples_test.py ended with status 0 despite its failures")
    left = subprocess.run(["pgrep", "-f", LEFTOVER], capture_output=True, text=True).stdout.split()
    if left:
        problems.append(f"the process left in a session of its own still runs: {left}")
    if seconds > 120:
        problems.append(f"the run took {seconds:.0f} s: a block waited for what it left running?")
    if problems:
        print("examples_self_test: " + "\n  ".join(["examples_test.py did not judge as expected:"] + problems),
              file=sys.stderr)
        print("its output:\n" + output, file=sys.stderr)
        return 1
    print(f"examples_self_test: examples_test.py judged all {len(expected) + 3} as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
