#!/usr/bin/python3
"""chronicle-view --output=html, read with a real HTML parser: rows, anchors, header, timeline.

Usage: html_page_test.py TOOL_DIR
"""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest

import html_support as hs

TOOLS = None
# The colours, and what coloured tools write inside a line that erases or moves the cursor (ESC[K).
SGR = re.compile(r'\x1b\[[0-9;:]*[mKJXG]')


def shown_text(text):
    """What the page shows of a recorded text without control bytes: the colours gone, the last frame."""
    text = SGR.sub('', text)
    if text.endswith('\r'):
        text = text[:-1]
    return text.rsplit('\r', 1)[-1]


# The stream class of a directory's rows, by the text view's mark: job.stdout, job.stderr, job.status.
STREAM_CLASS = {'O': 's0', 'E': 's1', 'S': 's2'}
# A row's start in the page's text.
ROW = re.compile(r'<p(?: class=[^>]*)?><i>')


def nanos(stamp):
    """Nanoseconds since the epoch of a stamp, as the page's data-start counts them."""
    import calendar
    import time
    seconds = calendar.timegm(time.strptime(stamp[:19], '%Y/%m/%d %H:%M:%S'))
    return seconds * 1000000000 + int(stamp[20:29])


class RealRecord(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = hs.scratch()
        cls.folder = hs.record(TOOLS, os.path.join(cls.scratch.name, 'job'))
        status, out, err = hs.view(TOOLS, '--output=html', cls.folder)
        assert status == 0 and err == '', (status, err)
        cls.html = out.decode('utf-8')
        cls.page = hs.Page(cls.html)
        cls.reference = hs.text_view(TOOLS, cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_one_row_per_line_in_the_merged_order(self):
        rows = self.page.rows
        self.assertEqual(len(rows), len(self.reference))
        # No row carries an id, which would slow the page's load: the script names the row that
        # an address asks for (the browser tests).
        self.assertNotIn(' id=L', self.html)
        self.assertIn('<p><i>', self.html)
        for n, (row, (mark, stamp, text)) in enumerate(zip(rows, self.reference), start=1):
            with self.subTest(row=n):
                self.assertEqual(row['line'], n)
                self.assertEqual(row['stream'], STREAM_CLASS[mark])
                self.assertEqual(row['stamp'], stamp)
                self.assertEqual(row['text'], shown_text(text))
        texts = [r['text'] for r in rows]
        self.assertIn('100%', texts)
        self.assertIn('bold red orange rgb', texts)
        # The job's start and its end, from job.status, open and close the record.
        self.assertEqual(self.reference[0][0], 'S')
        self.assertRegex(rows[0]['text'], r"^started pid \d+: sh -c \$'\\nprintf ")
        self.assertEqual(self.reference[-1][0], 'S')
        self.assertRegex(rows[-1]['text'], r'^exited 0 after \d+\.\d{9} s$')

    def test_hostile_lines_stay_text(self):
        texts = [r['text'] for r in self.page.rows]
        self.assertIn('</script><script>document.title="pwned"</script>', texts)
        self.assertIn('<img src=x onerror="document.title=\'pwned\'">', texts)
        self.assertNotIn('img', self.page.tags)
        # One script runs: the page's own (the RGB colours are a data block its script reads).
        self.assertEqual([s.get('type') for s in self.page.tags['script']], ['text/css', None])
        self.assertEqual(self.page.title, 'chronicle-view: ' + self.folder)
        for tag, elements in self.page.tags.items():
            for attributes in elements:
                for name, value in attributes.items():
                    self.assertFalse(name.startswith('on'), (tag, name))
                    if name in ('href', 'src', 'action'):
                        self.assertRegex(value, r'^#L\d+$', (tag, name))

    def test_the_policy_allows_only_the_pages_own_style_and_script(self):
        policy = [m['content'] for m in self.page.tags['meta'] if m.get('http-equiv') == 'Content-Security-Policy']
        self.assertEqual(len(policy), 1)
        nonce = self.page.tags['script'][-1]['nonce']
        self.assertRegex(nonce, r'^[0-9a-f]{32}$')
        self.assertEqual(policy[0], f"default-src 'none'; script-src 'nonce-{nonce}'; "
                                    f"style-src 'nonce-{nonce}'; base-uri 'none'; form-action 'none'")
        self.assertEqual({s['nonce'] for s in self.page.tags['style']}, {nonce})
        # A fresh nonce for every page.
        again = hs.Page(hs.view(TOOLS, '--output=html', self.folder)[1].decode())
        self.assertNotEqual(again.tags['script'][-1]['nonce'], nonce)

    def test_every_link_leads_to_a_row(self):
        ids = {r['id'] for r in self.page.rows}
        links = [a['href'][1:] for a in self.page.tags['a'] if 'href' in a]
        self.assertGreater(len(links), 3)
        self.assertTrue(set(links) <= ids, set(links) - ids)

    def test_header_figures(self):
        ref = self.reference
        per = {mark: sum(1 for m, _, _ in ref if m == mark) for mark in 'OES'}
        self.assertEqual(per['S'], 2)
        # The status lines are counted beside the job's output, as the rows and the timeline count them.
        self.assertIn(f'<span class=s0><b>O</b> {per["O"]}</span> <span class=s1><b>E</b> {per["E"]}</span> '
                      f'<span class=s2><b>S</b> {per["S"]}</span> ({len(ref)} in all)', self.html)
        utc = [t['data-utc'] for t in self.page.tags['time']]
        self.assertEqual(utc, [ref[0][1], ref[-1][1]])
        # The job's one pause of 0.3 s is short against a second: no gap is listed.
        self.assertIn('<dt>longest quiet gaps</dt><dd>none of 1.000 s or more</dd>', self.html)
        # The job's colours, and gcc's ESC[K after them gone.
        self.assertIn('<span class="b f1">error:</span> bad', self.html)

    def test_timeline_slices_count_the_stamps(self):
        start, width = int(self.page.svg['data-start']), int(self.page.svg['data-width'])
        self.assertEqual(start, nanos(self.reference[0][1]))
        expected = {}
        for row, (mark, stamp, _) in enumerate(self.reference, start=1):
            s = max(0, nanos(stamp) - start) // width
            counts, first = expected.setdefault(s, ([0, 0, 0], row))
            counts['OES'.index(mark)] += 1
        found = {int(a['data-slice']): ([int(c) for c in a['data-counts'].split(',')], int(a['href'][2:]))
                 for a in self.page.slices}
        self.assertEqual(found, expected)


GNU_TIME = '/usr/bin/time'


def lines_of(tools, *args):
    """How many lines the text view shows."""
    status, out, err = hs.view(tools, *args)
    assert status == 0, err
    return out.count(b'\n')


class LongRecord(unittest.TestCase):
    """A record far past the page's limit, its last lines on standard error: the whole counted,
    the first and the last 100,000 shown, the tail read from the end. CHRONICLE_PAGE_TEST_LINES
    makes it larger (20,001,000 lines for the full case of `make bench`)."""

    LINES = int(os.environ.get('CHRONICLE_PAGE_TEST_LINES', '1001000'))

    @classmethod
    def setUpClass(cls):
        cls.scratch = hs.scratch()
        cls.folder = os.path.join(cls.scratch.name, 'job')
        os.makedirs(cls.folder)
        outs = cls.LINES - 1000
        # One line each microsecond on standard output, then 1,000 warnings on standard error.
        with open(os.path.join(cls.folder, 'job.stdout'), 'w') as f:
            block = []
            for i in range(outs):
                s = i // 1000000
                block.append(f'2026/12/16 09:{s // 60:02d}:{s % 60:02d}.{i % 1000000:06d}000 compiling unit {i + 1}\n')
                if len(block) == 100000:
                    f.writelines(block)
                    block = []
            f.writelines(block)
        end = outs // 1000000 + 1
        with open(os.path.join(cls.folder, 'job.stderr'), 'w') as f:
            f.writelines(f'2026/12/16 09:{end // 60:02d}:{end % 60:02d}.{i:06d}000 warning: unit {i} is slow\n'
                         for i in range(1000))
        # Under GNU time, whose own small memory is all that its child starts with, so that the
        # peak it reports is the tool's.
        tool = [os.path.join(TOOLS, 'chronicle-view'), '--output=html', cls.folder]
        peak = os.path.join(cls.scratch.name, 'peak')
        cls.peak_kib = None
        if os.access(GNU_TIME, os.X_OK):
            tool = [GNU_TIME, '-f', '%M', '-o', peak] + tool
        run = subprocess.run(tool, capture_output=True)
        cls.status, cls.html, cls.err = run.returncode, run.stdout.decode(), run.stderr.decode()
        if os.path.exists(peak):
            with open(peak) as f:
                cls.peak_kib = int(f.read().split()[-1])
        cls.page = hs.Page(cls.html)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_the_header_counts_every_line(self):
        self.assertEqual(self.status, 0, self.err)
        outs = lines_of(TOOLS, '--stream=out', self.folder)
        errs = lines_of(TOOLS, '--stream=err', self.folder)
        self.assertEqual(outs + errs, self.LINES)
        self.assertIn(f'<span class=s0><b>O</b> {outs:,}</span> <span class=s1><b>E</b> {errs:,}</span> '
                      f'({self.LINES:,} in all, 200,000 on the page)', self.html)
        first, last = (t['data-utc'] for t in self.page.tags['time'])
        status, text, _ = hs.view(TOOLS, '-n', '1', self.folder)
        self.assertEqual(last, text.decode()[:29])
        self.assertEqual(first, '2026/12/16 09:00:00.000000000')
        self.assertEqual(self.err, f'chronicle-view: warning: the page shows the first 100000 and the last 100000 of '
                                   f'{self.LINES} lines; cut the record with -n, --since, --until or -e\n')

    def test_the_first_and_the_last_rows_with_the_cut_between(self):
        rows = self.page.rows
        self.assertEqual(len(rows), 200000)
        self.assertEqual([r['line'] for r in rows[:100000]], list(range(1, 100001)))
        first_tail = self.LINES - 100000 + 1
        self.assertEqual([r['line'] for r in rows[100000:]], list(range(first_tail, self.LINES + 1)))
        # The tail is what -n shows.
        reference = hs.text_view(TOOLS, self.folder, '-n', '100000')
        self.assertEqual([(r['stamp'], r['text']) for r in rows[100000:]], [(s, t) for _, s, t in reference])
        self.assertTrue(all(r['text'].startswith('warning') for r in rows[-1000:]))
        left = self.LINES - 200000
        self.assertIn(f'<div id=cut role=note data-lines="{left}"><strong>{left:,} lines left out</strong> '
                      f'(lines 100,001 to {first_tail - 1:,} of {self.LINES:,})', self.html)
        # In the document, between the two halves.
        before, after = self.html.split('<div id=cut ')
        self.assertEqual((len(ROW.findall(before)), len(ROW.findall(after))), (100000, 100000))
        # The timeline marks the cut, from the head's last line to the tail's first.
        self.assertEqual(self.html.count('<rect class=cut '), 1)
        # A slice or gap whose first line is left out leads to the cut row.
        for a in self.page.tags['a']:
            if 'href' in a:
                self.assertRegex(a['href'], r'^#(L\d+|cut)$')

    def test_memory_stays_bounded(self):
        if os.environ.get('CHRONICLE_SANITIZED'):
            self.skipTest('a sanitizer build: its shadow memory is no measure of the tool\'s own')
        if self.peak_kib is None:
            self.skipTest(f'{GNU_TIME} (Debian package time) is not installed: the peak memory is not measured')
        # The page's figures and its buffers, whatever the record's length.
        self.assertLess(self.peak_kib, 8 * 1024, f'{self.peak_kib} KiB for {self.LINES} lines')

    def test_the_timeline_covers_the_whole_job_and_marks_the_errors_at_its_end(self):
        slices = self.page.slices
        last = slices[-1]
        self.assertEqual(sum(sum(int(c) for c in s['data-counts'].split(',')) for s in slices), self.LINES)
        self.assertNotEqual(last['data-counts'].split(',')[1], '0')
        self.assertGreaterEqual(self.html.count('<rect class=err '), 1)


class HandMadeRecords(unittest.TestCase):
    def setUp(self):
        self.scratch = hs.scratch()
        self.folder = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, name, lines):
        with open(os.path.join(self.folder, name), 'w') as f:
            f.writelines(lines)

    def test_a_ten_hour_job_still_reads_in_hundreds_of_slices(self):
        # One line a minute for ten hours, the error stream every tenth minute.
        self.write('job.stdout', [f'2026/12/16 {m // 60:02d}:{m % 60:02d}:00.000000000 minute {m}\n'
                                  for m in range(600)])
        self.write('job.stderr', [f'2026/12/16 {m // 60:02d}:{m % 60:02d}:30.000000000 late {m}\n'
                                  for m in range(0, 600, 10)])
        status, out, err = hs.view(TOOLS, '--output=html', self.folder)
        self.assertEqual((status, err), (0, ''))
        page = hs.Page(out.decode())
        width = int(page.svg['data-width'])
        self.assertGreaterEqual(width * 512, 36000 * 10 ** 9)
        self.assertLess(width * 256, 36000 * 10 ** 9)
        self.assertGreater(len(page.slices), 256)
        labels = re.findall(r'<text [^>]*>([^<]*)</text>', out.decode())
        # The axis ends at the duration the header gives.
        self.assertEqual(labels, ['+0:00:00', '+2:00:00', '+4:00:00', '+6:00:00', '+8:00:00', '+9 h 59 min 0 s'])
        self.assertTrue('<dt>duration</dt><dd>9 h 59 min 0 s</dd>' in out.decode())

    def test_a_ten_hour_jobs_gaps_are_those_long_against_it(self):
        # Ten hours, a line a minute but for pauses of 40, 20, 9 and 5 minutes: a hundredth of
        # the job is 6 minutes, so the 5-minute pause and the minutes between lines are no gaps.
        minutes, m = [], 0
        pauses = {60: 40, 200: 20, 300: 9, 400: 5}
        while m < 600:
            minutes.append(m)
            m += pauses.get(m, 1)
        self.write('job.stdout', [f'2026/12/16 {m // 60:02d}:{m % 60:02d}:00.000000000 minute {m}\n' for m in minutes])
        status, out, err = hs.view(TOOLS, '--output=html', self.folder)
        self.assertEqual((status, err), (0, ''))
        text = out.decode()
        listed = re.findall(r'<li><a href="#L(\d+)">([^<]*)</a>', re.search(r'<ol id=gaps>(.*?)</ol>', text).group(1))
        row = {m: n for n, m in enumerate(minutes, start=1)}
        self.assertEqual(listed, [(str(row[100]), '40 min 0.0 s'), (str(row[220]), '20 min 0.0 s'),
                                  (str(row[309]), '9 min 0.0 s')])
        self.assertEqual(text.count('<rect class=gap '), 3)

    def test_the_other_options_apply_as_to_the_text_view(self):
        self.write('job.stdout', [f'2026/12/16 09:30:{s:02d}.000000000 out {s}\n' for s in range(0, 60, 2)])
        self.write('job.stderr', [f'2026/12/16 09:30:{s:02d}.000000000 err {s}\n' for s in range(1, 60, 2)])
        cases = [(['--since=2026/12/16 09:30:10', '--until=2026/12/16 09:30:20'], 0, 0),
                 (['--stream=err'], 0, 0), (['-n', '5'], 0, 0),
                 (['-e', 'err (1[13]|5[79])$', '-C', '1'], 4, 1), (['-e', 'out 4$', '-e', 'out 44'], 2, 0)]
        for options, marks, breaks in cases:
            with self.subTest(options=options):
                status, out, _ = hs.view(TOOLS, '--output=html', *options, self.folder)
                self.assertEqual(status, 0)
                rows = [(r['stamp'], r['text']) for r in hs.Page(out.decode()).rows]
                reference = [(s, t) for _, s, t in hs.text_view(TOOLS, self.folder, *options)]
                self.assertEqual(rows, reference)
                # Matches are marked, and a rule parts context groups that do not touch.
                self.assertEqual(out.decode().count('<mark>'), marks)
                self.assertEqual(out.decode().count('<hr>'), breaks)

    def test_an_empty_record_is_a_page_that_says_so(self):
        self.write('job.stdout', [])
        status, out, _ = hs.view(TOOLS, '--output=html', self.folder)
        self.assertEqual(status, 0)
        self.assertTrue('<p>No lines.</p>' in out.decode())
        self.assertEqual(hs.Page(out.decode()).rows, [])

    def test_just_past_the_row_limit_the_page_holds_the_first_and_the_last_half(self):
        limit = 200000
        self.write('job.stdout', [f'2026/12/16 09:{i // 60000 % 60:02d}:{i // 1000 % 60:02d}.{i % 1000:03d}000000 '
                                  f'line {i + 1}\n' for i in range(limit + 5)])
        status, out, err = hs.view(TOOLS, '--output=html', self.folder)
        self.assertEqual(status, 0)
        self.assertEqual(err, f'chronicle-view: warning: the page shows the first 100000 and the last 100000 of '
                              f'{limit + 5} lines; cut the record with -n, --since, --until or -e\n')
        text = out.decode()
        rows = hs.Page(text).rows
        self.assertEqual(len(rows), limit)
        self.assertEqual([(r['line'], r['text']) for r in (rows[99999], rows[100000], rows[-1])],
                         [(100000, 'line 100000'), (100006, 'line 100006'), (limit + 5, f'line {limit + 5}')])
        self.assertIn('<div id=cut role=note data-lines="5"><strong>5 lines left out</strong> '
                      '(lines 100,001 to 100,005 of 200,005)', text)
        self.assertTrue(text.endswith('</html>\n'))

    def test_the_outcome_under_the_title(self):
        start = "2026/12/17 19:02:35.226000000 started pid 4242: sh -c 'echo first; echo second >&2'\n"
        command = "sh -c 'echo first; echo second >&2'"
        cases = [([start, '2026/12/17 19:03:05.230512345 exited 0 after 30.004512345 s\n'], 'ok', 'exited 0', ' after 30.005 s'),
                 ([start, '2026/12/17 19:03:05.230512345 exited 2 after 30.004512345 s\n'], 'bad', 'exited 2', ' after 30.005 s'),
                 ([start, '2026/12/17 19:02:36.226000000 killed by signal 9 (SIGKILL) after 1.000000000 s\n'], 'bad',
                  'killed by signal 9 (SIGKILL)', ' after 1.000 s'),
                 ([start], 'none', 'no outcome recorded', ''),
                 (None, 'none', 'no outcome recorded', '')]
        self.write('job.stdout', ['2026/12/17 19:02:35.227000000 first\n'])
        for lines, kind, outcome, after in cases:
            with self.subTest(outcome=outcome, lines=lines):
                path = os.path.join(self.folder, 'job.status')
                if lines is None:
                    os.remove(path)
                else:
                    self.write('job.status', lines)
                status, out, _ = hs.view(TOOLS, '--output=html', self.folder)
                self.assertEqual(status, 0)
                found = re.search(r'</h1>\n<p class=job>(?:<code class=cmd>(.*?)</code> )?<strong class="end (\w+)">(.*?)'
                                  r'</strong>(.*?)</p>', out.decode())
                self.assertIsNotNone(found, out.decode()[:3000])
                import html
                self.assertEqual((html.unescape(found.group(1) or ''), found.group(2), found.group(3), found.group(4)),
                                 (command if lines else '', kind, outcome, after))

    def test_status_rows_are_dim_and_a_failed_jobs_end_red_as_in_the_text_view(self):
        start = '2026/12/17 19:02:35.226000000 started pid 4242: make check\n'
        self.write('job.stdout', ['2026/12/17 19:02:35.227000000 first\n'])
        self.write('job.stderr', ['2026/12/17 19:02:35.228000000 second\n'])
        cases = [('exited 0 after 30.004512345 s', False), ('exited 2 after 30.004512345 s', True),
                 ('exited 0', True), ('killed by signal 9 (SIGKILL) after 1.000000000 s', True),
                 ('ended, status unknown: No child processes after 1.000000000 s', True)]
        for end, failed in cases:
            with self.subTest(end=end):
                self.write('job.status', [start, f'2026/12/17 19:03:05.230512345 {end}\n'])
                status, out, err = hs.view(TOOLS, '--output=html', self.folder)
                self.assertEqual((status, err), (0, ''))
                rows = hs.Page(out.decode()).rows
                self.assertEqual([(r['stream'], r['text']) for r in rows],
                                 [('s2', start[30:-1]), ('s0', 'first'), ('s1', 'second'),
                                  ('s2 f' if failed else 's2', end)])
                # The text view's colours say the same: the start dim, the end red when the job failed.
                status, colour, _ = hs.view(TOOLS, '--color=always', self.folder)
                self.assertEqual(status, 0)
                self.assertIn(b'\x1b[2m' + start[30:-1].encode(), colour)
                self.assertIn((b'\x1b[31m' if failed else b'\x1b[2m') + end.encode(), colour)
                # A match that cuts the end line's first bytes into pieces leaves its row as red.
                status, out, err = hs.view(TOOLS, '--output=html', '-e', '^e|^k', self.folder)
                self.assertEqual((status, err), (0, ''))
                self.assertEqual([(r['stream'], r['text']) for r in hs.Page(out.decode()).rows],
                                 [('s2 f' if failed else 's2', end)])
                self.assertEqual(out.decode().count('<mark>'), 1)

    def test_a_bad_format_is_a_usage_error(self):
        status, out, err = hs.view(TOOLS, '--output=pdf', self.folder)
        self.assertEqual((status, out), (2, b''))
        self.assertIn("invalid output format: 'pdf'", err)


HERE = os.path.dirname(os.path.abspath(__file__))
VNU = os.path.join(HERE, 'web', 'node_modules', 'vnu-jar', 'build', 'dist', 'vnu.jar')


class CheckedByTheW3cChecker(unittest.TestCase):
    """The W3C Nu HTML Checker (npm's vnu-jar, run by Debian's Java; scripts/install-deps.sh
    installs both) finds no error in pages of every kind."""

    def setUp(self):
        if not os.path.exists(VNU):
            self.skipTest(f'the W3C HTML checker is not installed ({VNU}): run scripts/install-deps.sh')
        if shutil.which('java') is None:
            self.skipTest('no java to run the W3C HTML checker: install default-jre-headless')
        self.scratch = hs.scratch()

    def tearDown(self):
        self.scratch.cleanup()

    def page(self, name, folder, *options):
        status, out, err = hs.view(TOOLS, '--output=html', *options, folder)
        self.assertIn(status, (0,), err)
        path = os.path.join(self.scratch.name, name + '.html')
        with open(path, 'wb') as f:
            f.write(out)
        return path

    def test_no_error_on_any_kind_of_page(self):
        base = self.scratch.name
        real = hs.record(TOOLS, os.path.join(base, 'real'))
        with open(os.path.join(real, 'job.status'), 'w') as f:
            f.write("2026/12/17 19:02:35.226000000 started pid 4242: sh -c $'a\\tb' '<x>&'\n"
                    '2026/12/17 19:02:36.226000000 killed by signal 9 (SIGKILL) after 1.000000000 s\n')
        empty = os.path.join(base, 'empty')
        os.makedirs(empty)
        open(os.path.join(empty, 'job.stdout'), 'w').close()
        years = os.path.join(base, 'years')
        os.makedirs(years)
        with open(os.path.join(years, 'job.stdout'), 'w') as f:
            f.write('0000/01/01 00:00:00.000000000 the first year\n0042/03/04 05:06:07.000000000 later\n')
        long = os.path.join(base, 'long')
        os.makedirs(long)
        with open(os.path.join(long, 'job.stdout'), 'w') as f:
            f.writelines(f'2026/12/16 09:{i // 60000 % 60:02d}:{i // 1000 % 60:02d}.{i % 1000:03d}000000 line {i}\n'
                         for i in range(200100))
        pages = [self.page('real', real), self.page('hand-made', hs.hand_made(os.path.join(base, 'made'))),
                 self.page('matches', real, '-e', 'ERROR|step 1', '-C', '1'), self.page('empty', empty),
                 self.page('years', years)]
        # The cut page, its rows but those around the cut and at the ends taken out: the same
        # markup, in a size the checker reads in a moment.
        pages.append(hs.trim_rows(self.page('cut', long)))
        run = subprocess.run(['java', '-jar', VNU, '--errors-only', '--format', 'json', *pages],
                             capture_output=True, text=True)
        report = json.loads(run.stderr or run.stdout)
        self.assertEqual([(os.path.basename(m.get('url', '')), m.get('lastLine'), m['message'])
                          for m in report['messages']], [])
        self.assertEqual(run.returncode, 0)


if __name__ == '__main__':
    TOOLS = sys.argv.pop(1)
    unittest.main()
