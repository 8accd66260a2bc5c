#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal and writes what the terminal received to standard output,
the terminal's CR LF turned back into LF; exits with the program's status.

Usage: at_terminal.py [NAME=VALUE | -NAME]... -- PROGRAM [ARG]...
Each NAME=VALUE is set in the program's environment and each -NAME unset; NO_COLOR is unset and
CHRONICLE_VIEW_PAGER empty unless these words say otherwise. TYPED_AT_TERMINAL, when set, holds
in hex the bytes typed at the terminal once the program has started.
"""
import os, pty, sys
env = dict(os.environ)
typed = bytes.fromhex(env.pop('TYPED_AT_TERMINAL', ''))
env.pop('NO_COLOR', None)
env['CHRONICLE_VIEW_PAGER'] = ''
args = sys.argv[1:]
while args[0] != '--':
    word = args.pop(0)
    if word.startswith('-'):
        env.pop(word[1:], None)
    else:
        name, value = word.split('=', 1)
        env[name] = value
args.pop(0)
pid, fd = pty.fork()
if pid == 0:
    os.execve(args[0], args, env)
if typed:
    os.write(fd, typed)
out = b''
while True:
    try:
        data = os.read(fd, 65536)
    except OSError:
        break
    if not data:
        break
    out += data
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(out.replace(b'\r\n', b'\n'))
sys.exit(os.waitstatus_to_exitcode(status))
