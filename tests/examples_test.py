#!/usr/bin/env python3
"""Runs every shell example of the README and of the manual pages as written, against the built
tools, and checks that it works.

Which examples run, and how (README.md, "Examples run as written", says the same to authors):

- README.md: each fenced block marked ```sh, ```console or ```bash. Other blocks (unmarked,
  ```json, or indented by four blanks) are shown only: use them for steps that change the machine
  (installing, groupadd) or for formats.
- A page: each `.Bd -literal` block and each `.Dl` line of its EXAMPLES section, as mandoc renders
  it. A comment line `.\\" not run: REASON` right before one keeps it from running.
- The shell a block names runs it: ```bash under bash; ```sh, ```console and every block of a page
  under /bin/sh (dash on Debian), so that they hold in any POSIX shell.
- A block with lines that begin with "$ " is a session: those lines are commands (a line ending in
  a backslash goes on in the next one, which may begin with "> "), run one after the other in one
  shell, and the lines up to the next command are what that command prints on standard output
  and standard error together. The printed lines must be those shown, in the order shown, except
  that the two streams may interleave any way; stamps and times are masked on both sides, and "…"
  in a shown line stands for any text. A session that shows no output at all is a list of
  commands: each must end with status 0 and write nothing to standard error.
- Any other block is a script, run whole; it must exit with status 0 and write nothing to
  standard error.

Each block runs in a scratch folder of its own, as the current directory, with PATH starting at the
build's bin folder, HOME the scratch folder, and these in place (so that examples read as a user
would type them): `key`, a throw-away sealing key named by SEALED_EXEC_KEY_FILE; `out/`, the record
of a small job (job.stdout and job.stderr); `build.sh`, a small job that prints a few lines on
standard output; and TOKEN=made-up-token in the environment. A block has 30 seconds; what it
leaves running is killed, in a session of its own (setsid) too.

Usage: examples_test.py --source SOURCE_DIR --bin BUILD_BIN --pages BUILD_MAN_DIR [--list] [NAME...]
NAME limits the run to the files whose name holds it (README.md, sealed-exec.1, ...).
"""

import argparse
import base64
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

TIMEOUT_SECONDS = 30


@dataclass
class Example:
    file: str  # as the report names it: README.md, man/sealed-exec.1.in
    number: int  # the block's number within its file, from 1
    line: int  # the line of the file where the block's text begins
    text: list = field(default_factory=list)  # the lines as a reader sees them
    lines: list = field(default_factory=list)  # each line's number in the file, or the block's
    shell: str = "sh"  # the shell that runs it: "sh" (/bin/sh) or "bash"

    def where(self, index=None):
        line = self.line if index is None else self.lines[index]
        return f"{self.file}:{line} (block {self.number})"


# --- Extraction --------------------------------------------------------------------------------

FENCE = re.compile(r"^(\s*)(```+|~~~+)\s*([^\s`]*)")
# The fences that run, and the shell that runs each: a `console` session is typed at a prompt,
# any POSIX shell's, so it holds under /bin/sh too; what needs bash is fenced `bash`.
README_SHELLS = {"sh": "sh", "bash": "bash", "console": "sh"}


def readme_examples(path, name):
    examples = []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    count = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, info = m.group(2), m.group(3)
        start = i + 1
        j = start
        while j < len(lines) and not lines[j].strip().startswith(fence):
            j += 1
        if j == len(lines):
            raise SystemExit(f"{name}:{i + 1}: a fenced block that is never closed")
        count += 1
        if info in README_SHELLS:
            examples.append(Example(name, count, start + 1, lines[start:j], list(range(start + 1, j + 1)),
                                    README_SHELLS[info]))
        i = j + 1
    return examples


NOT_RUN = re.compile(r'^\.\\"\s*not run:')
OVERSTRIKE = re.compile(r".\x08")


def render(block_source, page_name):
    """The block as mandoc shows it: rendered alone in a page of its own, the common indentation
    removed."""
    doc = ".Dd January 1, 2026\n.Dt EXAMPLE 1\n.Os\n.Sh NAME\n.Nm example\n.Nd example\n.Sh EXAMPLES\n"
    doc += "\n".join(block_source) + "\n.Sh SEE ALSO\n.Xr example 1\n"
    done = subprocess.run(["mandoc", "-Tutf8", "-O", "width=1000"], input=doc.encode(), capture_output=True)
    if done.returncode != 0:
        raise SystemExit(f"{page_name}: mandoc failed on an example: {done.stderr.decode(errors='replace')}")
    shown = OVERSTRIKE.sub("", done.stdout.decode("utf-8", errors="replace")).split("\n")
    start = shown.index("EXAMPLES") + 1
    end = shown.index("SEE ALSO")
    body = shown[start:end]
    while body and not body[0].strip():
        body.pop(0)
    while body and not body[-1].strip():
        body.pop()
    indent = min((len(l) - len(l.lstrip(" ")) for l in body if l.strip()), default=0)
    return [l[indent:].rstrip() for l in body]


def page_examples(page, source, name):
    """The examples of the EXAMPLES section of the configured page `page`; line numbers are those
    of its source `source` (the fragments the build puts in come before EXAMPLES, if at all)."""
    lines = open(page, encoding="utf-8").read().split("\n")
    source_lines = open(source, encoding="utf-8").read().split("\n") if os.path.exists(source) else lines
    try:
        at = lines.index(".Sh EXAMPLES")
    except ValueError:
        return []
    offset = (source_lines.index(".Sh EXAMPLES") if ".Sh EXAMPLES" in source_lines else at) - at
    examples = []
    i = at + 1
    count = 0
    skip = False
    while i < len(lines) and not lines[i].startswith(".Sh "):
        line = lines[i]
        if NOT_RUN.match(line):
            skip = True
        elif line.startswith(".Bd") and "-literal" in line.split():
            j = i + 1
            while j < len(lines) and not lines[j].startswith(".Ed"):
                j += 1
            count += 1
            if not skip:
                text = render(lines[i:j + 1], name)
                examples.append(Example(name, count, i + 2 + offset, text, [i + 2 + offset + k for k in range(len(text))]))
            skip = False
            i = j
        elif line.startswith(".Dl "):
            count += 1
            if not skip:
                examples.append(Example(name, count, i + 1 + offset, render([line], name), [i + 1 + offset]))
            skip = False
        i += 1
    return examples


# --- Quote marks of the rendered pages ---------------------------------------------------------

QUOTES = {"‘": ("’", "single"), "“": ("”", "double")}
CLOSING = {close: (open_, kind) for open_, (close, kind) in QUOTES.items()}


def quote_faults(page, name):
    """What is wrong with the quote marks of `page` as mandoc renders it to text: a mark that opens
    inside a quote of its own kind (one quoting macro taking another as its argument, as
    `.Ql a , Ql b` does), one that closes what never opened, or one left open at the end of its
    paragraph. mandoc's checker passes all three."""
    done = subprocess.run(["mandoc", "-Tutf8"], stdin=open(page, "rb"), capture_output=True)
    if done.returncode != 0:
        return [f"{name}: mandoc failed: {done.stderr.decode(errors='replace').strip()}"]
    faults = []
    shown = OVERSTRIKE.sub("", done.stdout.decode("utf-8", errors="replace")).split("\n")
    depth = {}  # kind -> how many of its quotes are open in this paragraph
    fault = None  # the paragraph's first fault, and the rendered line where it is
    start = 1  # the paragraph's first rendered line
    for number, line in enumerate(shown + [""], 1):
        if not line.strip():
            if fault is None and any(depth.values()):
                fault = ("a quote is never closed", start)
            if fault:
                why, at = fault
                context = "\n    ".join(l.strip() for l in shown[max(start, at - 1) - 1:at])
                faults.append(f"{name}: {why}, rendered line {at}:\n    {context}")
            depth, fault, start = {}, None, number + 1
            continue
        for mark in line:
            if mark in QUOTES:
                kind = QUOTES[mark][1]
                if depth.get(kind) and fault is None:
                    fault = (f"a {kind} quote opens inside another (a quoting macro among another's arguments?)", number)
                depth[kind] = depth.get(kind, 0) + 1
            elif mark in CLOSING:
                kind = CLOSING[mark][1]
                if depth.get(kind):
                    depth[kind] -= 1
                elif fault is None:
                    fault = (f"a {kind} quote closes that never opened", number)
    return faults


# --- Sessions and scripts -----------------------------------------------------------------------

@dataclass
class Command:
    text: str
    index: int  # the block line where it begins
    shown: list = field(default_factory=list)  # the output lines shown after it


def session(example):
    """The commands of a session with the output shown for each; None for a script."""
    if not any(l.startswith("$ ") or l == "$" for l in example.text):
        return None
    commands = []
    i = 0
    text = example.text
    while i < len(text):
        line = text[i]
        if line.startswith("$ "):
            start = i
            parts = [line[2:]]
            while parts[-1].endswith("\\") and i + 1 < len(text):
                i += 1
                following = text[i]
                parts.append(following[2:] if following.startswith("> ") else following)
            commands.append(Command("\n".join(parts), start))
        elif commands:
            commands[-1].shown.append(line)
        elif line.strip():
            raise Failure(example, i, "a session shows output before its first command (\"$ \")")
        i += 1
    for c in commands:
        while c.shown and not c.shown[-1].strip():
            c.shown.pop()
    return commands


MASKS = [
    (re.compile(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{9}( [+-]\d{4})?"), "<STAMP>"),
    (re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)"), "<STAMP>"),
    (re.compile(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d"), "<TIME>"),
    (re.compile(r"[+-]\d+\.\d{9}\b"), "<SECONDS>"),
]


def mask(line):
    for pattern, to in MASKS:
        line = pattern.sub(to, line)
    return line


def matches(shown, printed):
    pattern = "".join(".*" if part == "…" else re.escape(part) for part in re.split("(…)", mask(shown)))
    return re.fullmatch(pattern, mask(printed)) is not None


def interleaves(shown, out, err):
    """Whether `shown` is `out` and `err` interleaved, each in its own order."""
    reach = {(0, 0)}
    for line in shown:
        reach = {(i + 1, j) for i, j in reach if i < len(out) and matches(line, out[i])} | \
                {(i, j + 1) for i, j in reach if j < len(err) and matches(line, err[j])}
        if not reach:
            return False
    return (len(out), len(err)) in reach


# --- Running ------------------------------------------------------------------------------------

class Failure(Exception):
    def __init__(self, example, index, why):
        super().__init__(f"{example.where(index)}: {why}")


def scratch_folder(bin_dir):
    folder = tempfile.mkdtemp(prefix="chronicle-example.")
    key = os.path.join(folder, "key")
    fd = os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
    os.write(fd, base64.b64encode(os.urandom(32)) + b"\n")
    os.close(fd)
    build = os.path.join(folder, "build.sh")
    with open(build, "w") as f:
        f.write("#!/bin/sh\necho 'compiling main.c'\necho 'linking app'\necho 'built app'\n")
    os.chmod(build, 0o755)
    os.mkdir(os.path.join(folder, "out"))
    job = "echo 'compiling main.c'; echo 'main.c:3: warning: unused variable' >&2; echo 'built app'"
    record = subprocess.run(["bash", "-c", 'exec "$0" out sh -c "$1" 3>/dev/null',
                             os.path.join(bin_dir, "task-chronicle"), job],
                            cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if record.returncode != 0:
        raise SystemExit(f"examples_test: task-chronicle could not make the record out/ (status {record.returncode})")
    return folder


def environment(folder, bin_dir):
    env = {
        "PATH": f"{bin_dir}:/usr/local/bin:/usr/bin:/bin",
        "HOME": folder,
        "LANG": "C.UTF-8",
        "SEALED_EXEC_KEY_FILE": os.path.join(folder, "key"),
        "TOKEN": "made-up-token",
    }
    if "TZ" in os.environ:
        env["TZ"] = os.environ["TZ"]
    return env


SHELL_PROGRAMS = {"sh": "/bin/sh", "bash": "bash"}


def run_shell(shell, script, folder, env):
    """Runs `script` with `shell` ("sh" is /bin/sh, dash on Debian) in `folder`; once the shell has
    ended, what it left running is killed, in its process group or elsewhere. Returns (status,
    stdout, stderr), status None after the time limit."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        # Files, not pipes: a process left behind that holds them cannot keep the run waiting.
        child = subprocess.Popen([SHELL_PROGRAMS[shell], "-c", script], cwd=folder, env=env,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
        try:
            status = child.wait(timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            status = None
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        child.wait()
        end_leftovers()
        out.seek(0)
        err.seek(0)
        return status, out.read().decode("utf-8", errors="replace"), err.read().decode("utf-8", errors="replace")


PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Makes this process the one that inherits the orphans of the blocks it runs, so that what a
    block starts in a session of its own (under setsid) is found and ended with the block."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise SystemExit(f"examples_test: prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(ctypes.get_errno())}")


def descendants():
    """The processes below this one, as /proc shows their parents."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # ended meanwhile
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    found = []
    pending = [os.getpid()]
    while pending:
        for pid in children.get(pending.pop(), []):
            found.append(pid)
            pending.append(pid)
    return found


def end_leftovers():
    """Kills and reaps every process still below this one; called once a block's shell has been
    waited for, so any that remain are what the block left behind."""
    while True:
        left = descendants()
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:
            pass


def numbered(example):
    return "\n".join(f"  {n:4} | {l}" for n, l in zip(example.lines, example.text))


def run_script(example, folder, env):
    # Under bash, lines that end non-zero are noted (not failures by themselves) to say where a
    # failure began; /bin/sh has no ERR trap, and the line-numbered script is shown instead.
    trap = "trap 'echo \"$LINENO $?\" >>\"$EXAMPLE_TRACE\"' ERR\n" if example.shell == "bash" else "\n"
    trace = os.path.join(tempfile.gettempdir(), f"chronicle-example-trace.{os.getpid()}")
    env = dict(env, EXAMPLE_TRACE=trace)
    status, out, err = run_shell(example.shell, trap + "\n".join(example.text) + "\n", folder, env)
    nonzero = []
    if os.path.exists(trace):
        for entry in open(trace).read().split("\n"):
            if entry:
                line, code = entry.split()
                index = int(line) - 2
                if 0 <= index < len(example.lines):
                    nonzero.append(f"line {example.lines[index]} ended with status {code}")
        os.unlink(trace)
    why = None
    if status is None:
        why = f"did not end within {TIMEOUT_SECONDS} s (a FIFO nobody opens, a program that waits for input?)"
    elif status != 0:
        why = f"the script ended with status {status}"
    elif err:
        why = "the script wrote to standard error"
    if why:
        detail = [why]
        if nonzero:
            detail.append("; ".join(nonzero))
        if err:
            detail.append("standard error:\n" + indent(err))
        if out:
            detail.append("standard output:\n" + indent(out))
        raise Failure(example, None, "\n".join(detail) + f"\nthe script, run by {SHELL_PROGRAMS[example.shell]}:\n"
                      + numbered(example))


def indent(text):
    return "\n".join("    " + l for l in text.rstrip("\n").split("\n"))


def run_session(example, commands, folder, env):
    results = tempfile.mkdtemp(prefix="chronicle-example-results.")
    try:
        script = []
        for n, c in enumerate(commands):
            script.append(f"{{ {c.text}\n}} >'{results}/{n}.out' 2>'{results}/{n}.err'")
            script.append(f"__status=$?; echo $__status >'{results}/{n}.status'; (exit $__status)")
        status, out, err = run_shell(example.shell, "\n".join(script) + "\n", folder, env)
        shows_output = any(c.shown for c in commands)
        for n, c in enumerate(commands):
            if not os.path.exists(f"{results}/{n}.status"):
                why = (f"did not end within {TIMEOUT_SECONDS} s" if status is None
                       else f"the session stopped before it (status {status}): {err.strip()}")
                raise Failure(example, c.index, f"`{c.text}`: {why}")
            printed_out = open(f"{results}/{n}.out", encoding="utf-8", errors="replace").read()
            printed_err = open(f"{results}/{n}.err", encoding="utf-8", errors="replace").read()
            o = printed_out.split("\n")[:-1] if printed_out else []
            e = printed_err.split("\n")[:-1] if printed_err else []
            if not shows_output:
                status_of = int(open(f"{results}/{n}.status").read())
                if status_of != 0 or e:
                    raise Failure(example, c.index,
                                  f"`{c.text}` ended with status {status_of}" + (" and wrote to standard error" if e else "") +
                                  f"\n  standard error:\n{indent(printed_err) if e else '    (nothing)'}\n"
                                  f"the session, run by {SHELL_PROGRAMS[example.shell]}:\n{numbered(example)}")
            elif not interleaves(c.shown, o, e):
                shown = indent("\n".join(c.shown)) if c.shown else "    (nothing)"
                raise Failure(example, c.index,
                              f"`{c.text}` printed other lines than shown (stamps and times masked)\n"
                              f"  shown:\n{shown}\n"
                              f"  standard output:\n{indent(printed_out) if o else '    (nothing)'}\n"
                              f"  standard error:\n{indent(printed_err) if e else '    (nothing)'}\n"
                              f"the session, run by {SHELL_PROGRAMS[example.shell]}:\n{numbered(example)}")
    finally:
        shutil.rmtree(results, ignore_errors=True)


def run(example, bin_dir):
    folder = scratch_folder(bin_dir)
    try:
        env = environment(folder, bin_dir)
        commands = session(example)
        if commands is None:
            run_script(example, folder, env)
        else:
            run_session(example, commands, folder, env)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--list", action="store_true", help="print the examples found, run none")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    become_subreaper()

    examples = readme_examples(os.path.join(args.source, "README.md"), "README.md")
    pages = [p for p in sorted(os.listdir(args.pages)) if re.fullmatch(r"[a-z-]+\.1", p)]
    for page in pages:
        examples += page_examples(os.path.join(args.pages, page),
                                  os.path.join(args.source, "man", page + ".in"), f"man/{page}.in")
    if args.names:
        examples = [e for e in examples if any(n in e.file for n in args.names)]
        pages = [p for p in pages if any(n in f"man/{p}.in" for n in args.names)]
    if not examples:
        print("examples_test: no examples found", file=sys.stderr)
        return 1
    if args.list:
        for e in examples:
            print(f"== {e.where()}\n{numbered(e)}")
        return 0

    failures = 0
    for page in pages:
        faults = quote_faults(os.path.join(args.pages, page), f"man/{page}.in")
        for fault in faults:
            print(f"FAIL  {fault}\n", file=sys.stderr)
        if not faults:
            print(f"ok    man/{page}.in: its quote marks, as rendered")
        failures += len(faults)
    for e in examples:
        try:
            run(e, bin_dir)
            print(f"ok    {e.where()}")
        except Failure as failure:
            failures += 1
            print(f"FAIL  {failure}\n", file=sys.stderr)
    print(f"examples_test: {len(examples) - failures} of {len(examples)} examples ran as written" if not failures
          else f"examples_test: {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
