#!/usr/bin/python3
"""chronicle-view --output=html, read with a real HTML parser: rows, anchors, header, timeline.

Usage: html_page_test.py TOOL_DIR
"""

import os
import re
import sys
import unittest

import html_support as hs

TOOLS = None
SGR = re.compile(r'\x1b\[[0-9;:]*m')


def shown_text(text):
    """What the page shows of a recorded text without control bytes: the colours gone, the last frame."""
    text = SGR.sub('', text)
    if text.endswith('\r'):
        text = text[:-1]
    return text.rsplit('\r', 1)[-1]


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

    def test_one_row_per_line_in_the_merged_order_each_anchored(self):
        rows = self.page.rows
        self.assertEqual(len(rows), len(self.reference))
        for n, (row, (mark, stamp, text)) in enumerate(zip(rows, self.reference), start=1):
            with self.subTest(row=n):
                self.assertEqual(row['id'], f'L{n}')
                self.assertEqual(row['stream'], 's0' if mark == 'O' else 's1')
                self.assertEqual(row['stamp'], stamp)
                self.assertEqual(row['text'], shown_text(text))
        texts = [r['text'] for r in rows]
        self.assertIn('100%', texts)
        self.assertIn('bold red orange rgb', texts)

    def test_hostile_lines_stay_text(self):
        texts = [r['text'] for r in self.page.rows]
        self.assertIn('</script><script>document.title="pwned"</script>', texts)
        self.assertIn('<img src=x onerror="document.title=\'pwned\'">', texts)
        self.assertNotIn('img', self.page.tags)
        self.assertEqual(len(self.page.tags['script']), 1)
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
        nonce = self.page.tags['script'][0]['nonce']
        self.assertRegex(nonce, r'^[0-9a-f]{32}$')
        self.assertEqual(policy[0], f"default-src 'none'; script-src 'nonce-{nonce}'; "
                                    f"style-src 'nonce-{nonce}'; base-uri 'none'; form-action 'none'")
        self.assertEqual({s['nonce'] for s in self.page.tags['style']}, {nonce})
        # A fresh nonce for every page.
        again = hs.Page(hs.view(TOOLS, '--output=html', self.folder)[1].decode())
        self.assertNotEqual(again.tags['script'][0]['nonce'], nonce)

    def test_every_link_leads_to_a_row(self):
        ids = {r['id'] for r in self.page.rows}
        links = [a['href'][1:] for a in self.page.tags['a'] if 'href' in a]
        self.assertGreater(len(links), 5)
        self.assertTrue(set(links) <= ids, set(links) - ids)

    def test_header_figures(self):
        ref = self.reference
        outs = sum(1 for m, _, _ in ref if m == 'O')
        self.assertTrue(f'<span class=s0><b>O</b> {outs}</span> <span class=s1><b>E</b> {len(ref) - outs}</span> '
                        f'({len(ref)} in all)' in self.html)
        utc = [t['data-utc'] for t in self.page.tags['time']]
        self.assertEqual(utc, [ref[0][1], ref[-1][1]])
        gaps = [nanos(ref[i][1]) - nanos(ref[i - 1][1]) for i in range(1, len(ref))]
        longest = sorted(range(len(gaps)), key=lambda i: -gaps[i])[:5]
        links = re.search(r'<ol id=gaps>(.*?)</ol>', self.html).group(1)
        self.assertEqual(re.findall(r'<a href="#L(\d+)">', links)[0], str(longest[0] + 2))
        self.assertEqual(len(re.findall('<li>', links)), min(5, sum(1 for g in gaps if g > 0)))

    def test_timeline_slices_count_the_stamps(self):
        start, width = int(self.page.svg['data-start']), int(self.page.svg['data-width'])
        self.assertEqual(start, nanos(self.reference[0][1]))
        expected = {}
        for row, (mark, stamp, _) in enumerate(self.reference, start=1):
            s = max(0, nanos(stamp) - start) // width
            counts, first = expected.setdefault(s, ([0, 0], row))
            counts[0 if mark == 'O' else 1] += 1
        found = {int(a['data-slice']): ([int(c) for c in a['data-counts'].split(',')], int(a['href'][2:]))
                 for a in self.page.slices}
        self.assertEqual(found, expected)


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
        self.assertEqual(labels, ['+0:00:00', '+2:00:00', '+4:00:00', '+6:00:00', '+8:00:00', '+10:00:44'])
        self.assertTrue('<dt>duration</dt><dd>9 h 59 min 0 s</dd>' in out.decode())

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

    def test_past_the_row_limit_the_page_holds_the_first_rows_and_says_how_to_cut(self):
        limit = 200000
        self.write('job.stdout', [f'2026/12/16 09:{i // 60000 % 60:02d}:{i // 1000 % 60:02d}.{i % 1000:03d}000000 '
                                  f'line {i + 1}\n' for i in range(limit + 5)])
        status, out, err = hs.view(TOOLS, '--output=html', self.folder)
        self.assertEqual(status, 0)
        self.assertEqual(err, f'chronicle-view: warning: the page shows the first {limit} of {limit + 5} lines; '
                              'cut the record with -n, --since, --until or -e\n')
        text = out.decode()
        self.assertEqual(text.count('<p id=L'), limit)
        self.assertTrue(f'<p id=L{limit} class=s0><i>' in text)
        self.assertTrue('This page shows the first 200,000 of 200,005 lines.' in text)
        self.assertTrue(text.endswith('</html>\n'))

    def test_a_bad_format_is_a_usage_error(self):
        status, out, err = hs.view(TOOLS, '--output=pdf', self.folder)
        self.assertEqual((status, out), (2, b''))
        self.assertIn("invalid output format: 'pdf'", err)


if __name__ == '__main__':
    TOOLS = sys.argv.pop(1)
    unittest.main()
