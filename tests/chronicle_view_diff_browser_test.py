#!/usr/bin/python3
"""chronicle-view --diff -o html in real headless Chromium: the policy refuses nothing of the page's
own, hostile lines stay text, the runs' timelines sit on top and lead to their hunks.

Usage: chronicle_view_diff_browser_test.py TOOL_DIR   (exit 77, a skip, without the browser)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import html_browser_test as hb

TOOLS = None


def stamped(texts, start=0):
    return ''.join('2026/12/17 10:00:%02d.%09d %s\n' % ((start + i) // 10, (start + i) % 10 * 100000000, t)
                   for i, t in enumerate(texts))


class DiffPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        texts = ['step %d' % i for i in range(40)]
        changed = list(texts)
        changed[5] = '<img src=x onerror="document.title=\'pwned\'">'
        changed[30] = '</style><script>document.title="pwned"</script>'
        for name, lines in (('old', texts), ('new', changed)):
            folder = os.path.join(cls.scratch.name, name)
            os.makedirs(folder)
            with open(os.path.join(folder, 'job.stdout'), 'w') as f:
                f.write(stamped(lines, 3 if name == 'new' else 0))
        p = subprocess.run([os.path.join(TOOLS, 'chronicle-view'), '--diff', '--stat', '-o', 'html',
                            os.path.join(cls.scratch.name, 'old'), os.path.join(cls.scratch.name, 'new')],
                           capture_output=True)
        assert p.returncode == 1 and p.stderr == b'', (p.returncode, p.stderr)
        cls.path = os.path.join(cls.scratch.name, 'diff.html')
        with open(cls.path, 'wb') as f:
            f.write(p.stdout)
        cls.driver, cls.profile = hb.browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        cls.scratch.cleanup()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def test_page(self):
        self.driver.get('file://' + self.path)
        self.assertTrue(self.driver.title.startswith('chronicle-view --diff: '), self.driver.title)
        self.assertEqual(self.js("return document.querySelectorAll('img').length"), 0)
        self.assertEqual(self.js("return document.scripts.length"), 0)
        added = self.js("return Array.from(document.querySelectorAll('.hunk p.add'), (p) => p.textContent)")
        self.assertEqual(len(added), 2)
        self.assertTrue(added[0].endswith('<img src=x onerror="document.title=\'pwned\'">'), added)
        # The page's own style passes its policy: nothing refused, and it is applied.
        self.assertEqual(self.driver.get_log('browser'), [])
        self.assertEqual(self.js("return getComputedStyle(document.querySelector('.hunk p.del')).color"), 'rgb(163, 34, 28)')
        # The runs' timelines come last in the document and show first.
        self.assertLess(self.js("return document.getElementById('runs').getBoundingClientRect().top"),
                        self.js("return document.getElementById('hunks').getBoundingClientRect().top"))
        marks = self.driver.find_elements('css selector', '#runs svg a')
        self.assertEqual(len(marks), 4)  # two hunks, on each run's timeline
        target = marks[-1].get_dom_attribute('href')[1:]
        self.js("arguments[0].dispatchEvent(new MouseEvent('click', {bubbles: true}))", marks[-1])
        self.assertEqual(self.js("return document.querySelector(':target').id"), target)
        self.assertEqual(target, 'H2')


if __name__ == '__main__':
    TOOLS = sys.argv.pop(1)
    reason = hb.missing()
    if reason is not None:
        print(f'SKIP: the page is not tried in a browser: {reason}')
        sys.exit(hb.SKIP)
    unittest.main()
