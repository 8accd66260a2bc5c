#!/usr/bin/python3
"""chronicle-view --diff and --diff-time on real runs of task-chronicle, and records read as archived.

Usage: chronicle_view_diff_test.py TOOL_DIR
"""

import gzip
import html.parser
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

TOOLS = None

# A small build: compiles, prints what changes on every run, then runs its tests; the second test
# fails when the file FAIL is there, and the step before it is slow when SLOW is.
BUILD = r'''
echo "compiling main.c"
echo "build $$ started at $(date -u '+%Y-%m-%d %H:%M:%S') in /tmp/build.$$"
echo "object cache 0x$(printf '%08x' $$)deadbeef"
echo "compiled in 0.$$s"
echo "linking app"
[ -f "$0/SLOW" ] && sleep 1.2  # the slow step, which --diff-time names
echo "test one: ok"
if [ -f "$0/FAIL" ]; then echo "test two: FAILED" >&2; else echo "test two: ok"; fi
echo "done"
'''


def view(*args, stdin=None):
    p = subprocess.run([os.path.join(TOOLS, 'chronicle-view'), *args], input=stdin, capture_output=True)
    return p.returncode, p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')


def record(folder, flags, control):
    """One real run of BUILD under task-chronicle into `folder`, with the flag files in `control`."""
    os.makedirs(folder, exist_ok=True)
    for name in ('FAIL', 'SLOW'):
        path = os.path.join(control, name)
        if name in flags:
            open(path, 'w').close()
        elif os.path.exists(path):
            os.remove(path)
    subprocess.run(['sh', '-c', 'exec "$0" "$@" 3>/dev/null >/dev/null 2>&1', os.path.join(TOOLS, 'task-chronicle'),
                    folder, 'sh', '-c', BUILD, control], check=True)
    return folder


def changed(out):
    """The removed and added lines of a text diff, their stamps cut."""
    lines = [l for l in out.splitlines() if l[:1] in '-+' and not l.startswith(('--- ', '+++ '))]
    return [l[0] + l[31:] for l in lines]


def write(path, content, mode='w'):
    with open(path, mode) as f:
        f.write(content)


def stamped(texts, start=0):
    return ''.join('2026/12/17 10:00:%02d.%09d %s\n' % ((start + i) // 1000, (start + i) % 1000 * 1000, t)
                   for i, t in enumerate(texts))


class TwoRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        control = os.path.join(cls.scratch.name, 'control')
        os.makedirs(control)
        cls.green = record(os.path.join(cls.scratch.name, 'green'), (), control)
        cls.red = record(os.path.join(cls.scratch.name, 'red'), ('FAIL',), control)
        cls.slow = record(os.path.join(cls.scratch.name, 'slow'), ('SLOW',), control)

    def test_masked_the_hunk_holds_the_failure_and_nothing_else(self):
        status, out, err = view('--diff', self.green, self.red)
        self.assertEqual((status, err), (1, ''), out)
        self.assertEqual(out.count('\n@@ '), 1, out)
        # The streams interleave as they came: the failure's place among the lines around it may vary.
        self.assertEqual(sorted(changed(out)), ['+E: test two: FAILED', '-O: test two: ok'], out)
        self.assertRegex(out, r'\n@@ -\d+,\d+ \+\d+,\d+ @@ \+\d+\.\d{3} s\n')

    def test_exact_shows_the_lines_of_stamps_pids_and_paths(self):
        status, out, _ = view('--diff', '--exact', self.green, self.red)
        self.assertEqual(status, 1)
        removed = [l for l in changed(out) if l.startswith('-')]
        self.assertTrue(any('started at' in l for l in removed), out)
        self.assertTrue(any('object cache' in l for l in removed), out)
        self.assertTrue(any('compiled in' in l for l in removed), out)

    def test_the_same_run_twice_is_no_difference(self):
        status, out, _ = view('--diff', self.green, self.green)
        self.assertEqual(status, 0)
        # Each side's header holds its outcome when the record has a job.status.
        outcome = r'(\texited 0 after \d+\.\d{9} s)?'
        self.assertRegex(out, '^--- %s%s\n\\+\\+\\+ %s%s\n$' % (re.escape(self.green), outcome, re.escape(self.green), outcome))

    def test_diff_time_names_the_slow_span_first(self):
        status, out, err = view('--diff-time', self.green, self.slow)
        self.assertEqual((status, err), (0, ''), out)
        lines = out.splitlines()
        self.assertTrue(lines[0].startswith('Where the time went'), out)
        # The step sleeps 1.2 s; the span is between the stamps of its two lines, which a relay
        # that reads the first one late makes a little shorter.
        self.assertRegex(lines[1], r'^  was 0\.\d{3} s, now 1\.\d{3} s \(\+1\.\d{3} s\): "linking app" … "test one: ok"$')
        self.assertTrue(any(l.startswith('Total: was ') for l in lines), out)

    def test_stat_puts_the_time_section_after_the_hunks(self):
        status, out, _ = view('--diff', '--stat', self.green, self.red)
        self.assertEqual(status, 1)
        self.assertLess(out.index('@@ '), out.index('Where the time went'))

    def test_json_lines(self):
        import json
        status, out, _ = view('--diff', '-o', 'json', self.green, self.red)
        self.assertEqual(status, 1)
        objects = [json.loads(l) for l in out.splitlines()]
        ops = [(o['op'], (o.get('old') or o.get('new'))['text']) for o in objects if o['op'] != '=']
        self.assertEqual(sorted(ops), [('+', 'test two: FAILED'), ('-', 'test two: ok')])
        self.assertEqual(objects[0]['op'], '=')
        self.assertEqual(sorted(o['new']['stream'] for o in objects if o['op'] == '+'), ['err'])

    def test_color_as_git_diff(self):
        _, out, _ = view('--diff', '--color=always', self.green, self.red)
        self.assertIn('\x1b[31m-', out)
        self.assertIn('\x1b[32m+', out)
        self.assertIn('\x1b[36m@@ ', out)

    def test_page_is_well_formed_and_anchored(self):
        status, out, err = view('--diff', '-o', 'html', self.green, self.red)
        self.assertEqual((status, err), (1, ''))

        class Page(html.parser.HTMLParser):
            def __init__(self):
                super().__init__()
                self.ids, self.stack, self.csp, self.svgs, self.classes = [], [], None, 0, []

            def handle_starttag(self, tag, attrs):
                a = dict(attrs)
                if 'id' in a:
                    self.ids.append(a['id'])
                if tag == 'meta' and a.get('http-equiv') == 'Content-Security-Policy':
                    self.csp = a['content']
                if tag == 'svg':
                    self.svgs += 1
                if tag == 'p' and 'class' in a:
                    self.classes.append(a['class'])
                if tag not in ('meta', 'rect', 'br', 'hr', 'input'):
                    self.stack.append(tag)

            def handle_endtag(self, tag):
                if tag in ('meta', 'rect'):
                    return
                assert self.stack and self.stack[-1] == tag, (tag, self.stack)
                self.stack.pop()

        page = Page()
        page.feed(out)
        page.close()
        self.assertEqual(page.stack, [])
        self.assertTrue(page.csp.startswith("default-src 'none'; script-src 'nonce-"), page.csp)
        self.assertEqual(len(page.ids), len(set(page.ids)))
        self.assertIn('H1', page.ids)
        self.assertEqual(page.svgs, 2)
        self.assertEqual(sorted(page.classes), ['add', 'del'])


class Masking(unittest.TestCase):
    CASES = [
        # (old text, new text, equal after masking)
        ('pid 4242 started', 'pid 4311 started', True),
        ('took 1.23s', 'took 0.98s', True),
        ('took 450ms', 'took 12ms', True),
        ('elapsed 0:01:02', 'elapsed 0:11:52', True),
        ('at 2026-12-17T19:02:35.226Z', 'at 2026-12-18T07:00:01.5Z', True),
        ('id 123e4567-e89b-12d3-a456-426614174000', 'id 9f1c2d3e-0000-4abc-8def-0123456789ab', True),
        ('hash deadbeefcafe', 'hash 0123456789ab', True),
        ('ratio 0.25', 'ratio 0.75', True),
        ('wrote /tmp/tmp.Ab12/out.txt: ok', 'wrote /tmp/tmp.Zz99/out.txt: ok', True),
        ('wrote /var/tmp/x1/y', 'wrote /var/tmp/q/r', True),
        ('3 files', '4 files', False),
        ('wrote /tmp/a', 'wrote /var/tmp/a', False),
        ('test two: ok', 'test two: FAILED', False),
        ('hash deadbeef', 'hash deadbeefx', False),
        ('/home/tmp/a', '/home/tmp/b', False),
    ]

    def test_rules(self):
        with tempfile.TemporaryDirectory() as scratch:
            for old, new, equal in self.CASES:
                with self.subTest(old=old, new=new):
                    a, b = os.path.join(scratch, 'a'), os.path.join(scratch, 'b')
                    write(a, stamped([old]))
                    write(b, stamped([new], 5))
                    self.assertEqual(view('--diff', a, b)[0], 0 if equal else 1)
                    self.assertEqual(view('--diff', '--exact', a, b)[0], 0 if old == new else 1)

    def test_mask_pattern_adds_a_rule(self):
        with tempfile.TemporaryDirectory() as scratch:
            a, b = os.path.join(scratch, 'a'), os.path.join(scratch, 'b')
            write(a, stamped(['host alpha up']))
            write(b, stamped(['host beta up']))
            self.assertEqual(view('--diff', a, b)[0], 1)
            self.assertEqual(view('--diff', '--mask=host \\w+', a, b)[0], 0)
            status, _, err = view('--diff', '--mask=a(b', a, b)
            self.assertEqual(status, 2)
            self.assertIn("invalid pattern 'a(b'", err)


class AgainstGnuDiff(unittest.TestCase):
    def test_same_lines_removed_and_added(self):
        rng = random.Random(5)
        words = ['alpha', 'beta', 'gamma', 'delta', 'omega', 'kappa', 'sigma']
        with tempfile.TemporaryDirectory() as scratch:
            for round_ in range(12):
                # Some lines hold a number that masking hides: GNU diff reads them masked.
                old = [' '.join(rng.choice(words) for _ in range(2)) + (' pid %d' % rng.randrange(100, 99999)
                                                                         if rng.random() < 0.2 else '')
                       for _ in range(rng.randrange(0, 300))]
                new = list(old)
                for _ in range(rng.randrange(0, 20)):
                    at = rng.randrange(0, len(new) + 1)
                    choice = rng.random()
                    if choice < 0.4 and at < len(new):
                        del new[at]
                    elif choice < 0.7:
                        new.insert(at, rng.choice(words) + ' new')
                    elif at < len(new):
                        new[at] = new[at] + ' changed'
                # A run's own numbers differ from the other's without the line being another.
                new = [re.sub(r'pid \d+', lambda m: 'pid %d' % rng.randrange(100, 99999), t) for t in new]
                paths = []
                for name, texts in (('old', old), ('new', new)):
                    masked = [re.sub(r'\d{3,}', '#', t) for t in texts]
                    for suffix, content in (('', stamped(texts)), ('.txt', ''.join(t + '\n' for t in masked))):
                        write(os.path.join(scratch, name + suffix), content)
                    paths.append(os.path.join(scratch, name))
                gnu = subprocess.run(['diff', paths[0] + '.txt', paths[1] + '.txt'], capture_output=True, text=True)
                gnu_removed = sorted(l[2:] for l in gnu.stdout.splitlines() if l.startswith('< '))
                gnu_added = sorted(l[2:] for l in gnu.stdout.splitlines() if l.startswith('> '))
                status, out, _ = view('--diff', *paths)
                ours = changed(out)
                with self.subTest(round=round_):
                    self.assertEqual(status, gnu.returncode)
                    self.assertEqual(len([l for l in ours if l[0] == '-']), len(gnu_removed))
                    self.assertEqual(len([l for l in ours if l[0] == '+']), len(gnu_added))
                    # The same lines, told apart by what is left of them masked.
                    self.assertEqual(sorted(re.sub(r'\d{3,}', '#', l[1:]) for l in ours if l[0] == '-'), gnu_removed)
                    self.assertEqual(sorted(re.sub(r'\d{3,}', '#', l[1:]) for l in ours if l[0] == '+'), gnu_added)


class Archived(unittest.TestCase):
    # Enough for several blocks of each format, so that damage halfway leaves lines before it.
    TEXTS = ['line %d of the record' % i for i in range(20000)]

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.plain = os.path.join(self.scratch.name, 'plain')
        write(self.plain, stamped(self.TEXTS))
        self.expected = view(self.plain)[1]

    def tearDown(self):
        self.scratch.cleanup()

    def packed(self, tool, name):
        path = os.path.join(self.scratch.name, name)
        with open(path, 'wb') as out:
            subprocess.run([tool, '-c', self.plain], stdout=out, check=True)
        return path

    def test_each_format_by_its_magic(self):
        for tool in ('gzip', 'zstd', 'xz'):
            with self.subTest(tool=tool):
                path = self.packed(tool, 'record-' + tool)  # no telling suffix
                self.assertEqual(view(path), (0, self.expected, ''))
                with open(path, 'rb') as f:
                    self.assertEqual(view('-', stdin=f.read()), (0, self.expected, ''))
                self.assertEqual(view('-n', '3', path)[1], ''.join(self.expected.splitlines(True)[-3:]))

    def test_a_directory_s_archived_job_files_stand_for_missing_ones(self):
        folder = os.path.join(self.scratch.name, 'job')
        os.makedirs(folder)
        os.rename(self.packed('zstd', 'x'), os.path.join(folder, 'job.stdout.zst'))
        with gzip.open(os.path.join(folder, 'job.stderr.gz'), 'wb') as f:
            f.write(stamped(['an error'], 500).encode())
        status, out, err = view(folder)
        self.assertEqual((status, err), (0, ''))
        self.assertIn(' E: an error\n', out)
        self.assertEqual(out.count(' O: line '), len(self.TEXTS))
        self.assertEqual(view('--diff', folder, folder)[0], 0)
        # An archived job.status gives the outcome that heads its side.
        with gzip.open(os.path.join(folder, 'job.status.gz'), 'wb') as f:
            f.write(b'2026/12/17 10:00:00.000000000 started pid 42: sh -c x\n'
                    b'2026/12/17 10:00:09.000000000 killed by signal 9 (SIGKILL) after 9.000000001 s\n')
        status, out, _ = view('--diff', '--diff-time', folder, self.plain)
        self.assertEqual(status, 1)
        self.assertIn('OLD %s: killed by signal 9 (SIGKILL) after 9.000000001 s\n' % folder, out)
        self.assertIn('NEW %s: no outcome recorded\n' % self.plain, out)
        status, _, err = view('--follow', folder)
        self.assertEqual(status, 2)
        self.assertIn('job.stdout.zst: a zstd-compressed input cannot be followed', err)

    def test_damage_is_an_error_after_the_lines_before_it(self):
        for tool in ('gzip', 'zstd', 'xz'):
            with self.subTest(tool=tool):
                path = self.packed(tool, 'cut-' + tool)
                with open(path, 'rb') as f:
                    data = f.read()
                write(path, data[:len(data) // 2], 'wb')
                status, out, err = view(path)
                self.assertEqual(status, 2)
                self.assertRegex(err, r'^chronicle-view: %s: truncated %s data after \d+ of its bytes \(\d+ bytes decoded\)\n$'
                                 % (path, tool))
                self.assertTrue(self.expected.startswith(out), out[-200:])
                self.assertGreater(out.count('\n'), 0)


class BadInput(unittest.TestCase):
    def test_usage_and_input_errors(self):
        with tempfile.TemporaryDirectory() as scratch:
            a = os.path.join(scratch, 'a')
            write(a, stamped(['x']))
            for args, message in (
                (['--diff', a], '--diff takes two PATHs, OLD and NEW (1 given)'),
                (['--diff', a, a, a], '--diff takes two PATHs, OLD and NEW (3 given)'),
                (['--diff', '--follow', a, a], '--follow does not go with --diff or --diff-time'),
                (['--diff', os.path.join(scratch, 'missing'), a], 'missing: no such file or directory'),
                (['--diff', scratch, a], 'no job.stdout or job.stderr in this directory'),
                (['--exact', a], '--stat, --exact and --mask need --diff or --diff-time'),
                (['--diff', '-', '-'], '--diff: OLD and NEW cannot both be standard input'),
                (['--diff', '-o', 'cri', a, a], '--diff writes text, json or html'),
            ):
                with self.subTest(args=args):
                    status, out, err = view(*args)
                    self.assertEqual((status, out), (2, ''))
                    self.assertIn(message, err)


if __name__ == '__main__':
    TOOLS = sys.argv.pop(1)
    unittest.main(verbosity=1)
