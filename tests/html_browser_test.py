#!/usr/bin/python3
"""chronicle-view --output=html in real headless Chromium: the page's own script at work, and
hostile record lines that must never run.

Usage: html_browser_test.py TOOL_DIR   (exit 77, a skip, without chromium, chromedriver or selenium)
"""

import os
import shutil
import sys
import tempfile
import unittest

import html_support as hs

TOOLS = None
SKIP = 77


def missing():
    """Why the browser tests cannot run here, or None."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        return 'python3-selenium is not installed'
    if shutil.which('chromium') is None or shutil.which('chromedriver') is None:
        return 'chromium or chromium-driver is not installed'
    return None


def browser():
    """A fresh headless Chromium under chromedriver, and its profile folder."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    chromium = shutil.which('chromium')
    driver = shutil.which('chromedriver')
    profile = tempfile.mkdtemp(prefix='chronicle-chromium-')
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # Chromium's sandbox refuses to start as root
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    session = webdriver.Chrome(service=Service(driver), options=options)
    session.set_window_size(1200, 800)
    return session, profile


def scheme(driver, value):
    driver.execute_cdp_cmd('Emulation.setEmulatedMedia',
                           {'features': [{'name': 'prefers-color-scheme', 'value': value}]})


def dark(driver):
    scheme(driver, 'dark')


def light(driver):
    scheme(driver, 'light')


HERE = os.path.dirname(os.path.abspath(__file__))
AXE = os.path.join(HERE, 'web', 'node_modules', 'axe-core', 'axe.min.js')
# Whether the page's N-th row (arguments[0], from 1) is shown.
SHOWN = "return document.querySelectorAll('#log .k p')[arguments[0] - 1].offsetParent !== null"


class InTheBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = hs.scratch()
        folder = hs.hand_made(os.path.join(cls.scratch.name, 'job'))
        status, out, err = hs.view(TOOLS, '--output=html', folder)
        assert status == 0, err
        cls.path = os.path.join(cls.scratch.name, 'report.html')
        with open(cls.path, 'wb') as f:
            f.write(out)
        cls.reference = hs.text_view(TOOLS, folder)
        cls.driver, cls.profile = browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        cls.scratch.cleanup()

    def setUp(self):
        # Each test starts from the page as it opens.
        self.driver.get('about:blank')
        self.driver.get('file://' + self.path)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def shown(self):
        """The marks and texts of the rows on show, in order."""
        return self.js("""return Array.from(document.querySelectorAll('#log p'))
            .filter((p) => getComputedStyle(p).display !== 'none')
            .map((p) => p.className.split(' ')[0] + ' ' + p.textContent.slice(p.firstChild.textContent.length));""")

    def set_filter(self, text, regex=False, ignore_case=False, context=0):
        self.js("""const [text, regex, ignoreCase, context] = arguments;
            document.getElementById('re').checked = regex;
            document.getElementById('ci').checked = ignoreCase;
            document.getElementById('cx').value = context;""", text, regex, ignore_case, context)
        q = self.driver.find_element('id', 'q')
        q.clear()
        q.send_keys(text)
        # Enter filters at once rather than after the typing pause.
        q.send_keys('\n')

    def test_hostile_lines_never_run(self):
        self.assertEqual(self.driver.title, 'chronicle-view: ' + os.path.join(self.scratch.name, 'job'))
        self.assertEqual(self.js("return document.querySelectorAll('img').length"), 0)
        # One script runs, the page's own; the other is the RGB colours as data.
        self.assertEqual(self.js("return Array.from(document.scripts, (s) => s.type)"), ['text/css', ''])
        texts = [t.split(' ', 1)[1] for t in self.shown()]
        self.assertIn('</script><script>document.title="pwned"</script>', texts)
        self.assertIn('<img src=x onerror="document.title=\'pwned\'">', texts)
        # Nothing refused, nothing failed: the page's own style and script pass its policy.
        self.assertEqual(self.driver.get_log('browser'), [])

    def test_the_jobs_colours_are_styles(self):
        styles = self.js("""return Array.from(document.querySelectorAll('#log p span:not(.x)')).map((s) => {
            const c = getComputedStyle(s); return [s.textContent, c.color, c.fontWeight]; });""")
        self.assertIn(['bold red', 'rgb(205, 0, 0)', '700'], styles)
        # Colours too faint on the light background are darkened until they read.
        self.assertIn(['orange', 'rgb(179, 95, 0)', '400'], styles)
        self.assertIn(['rgb', 'rgb(7, 130, 20)', '400'], styles)
        dark(self.driver)
        styles = self.js("""return Array.from(document.querySelectorAll('#log p span:not(.x)')).map((s) => {
            const c = getComputedStyle(s); return [s.textContent, c.color]; });""")
        self.assertIn(['orange', 'rgb(255, 135, 0)'], styles)
        self.assertIn(['rgb', 'rgb(10, 200, 30)'], styles)
        light(self.driver)
        self.assertIn('E', self.js("return getComputedStyle(document.querySelector('#log p.s1 > i'), '::after').content"))

    def test_filter_context_streams_and_keys(self):
        errors = [f's1 ERROR at step {i}' for i in (5, 15, 25, 35)]
        self.set_filter('error at')
        self.assertEqual(self.shown(), [])
        self.set_filter('error at', ignore_case=True)
        self.assertEqual(self.shown(), errors)
        self.assertEqual(self.driver.find_element('id', 'count').text, '1 of 4 matches')
        self.assertEqual(self.js("return document.querySelector('#log p.cur').textContent.endsWith('step 5')"), True)
        self.set_filter(r'ERROR at step [13]5$', regex=True, context=1)
        shown = self.shown()
        self.assertEqual(len(shown), 6, shown)
        self.assertEqual(shown[1], 's1 ERROR at step 15')
        self.assertEqual(self.js("return document.querySelectorAll('#log p.g').length"), 1)
        self.assertEqual(self.driver.find_element('id', 'count').text, '1 of 2 matches')
        # Standard error off: its matches go, and the context comes from what is left.
        self.js("document.querySelector('#streams input[data-stream=\"1\"]').click()")
        self.assertEqual(self.shown(), [])
        self.js("document.querySelector('#streams input[data-stream=\"1\"]').click()")
        self.set_filter('')
        self.assertEqual(len(self.shown()), len(self.reference))
        self.js("document.querySelector('#streams input[data-stream=\"0\"]').click()")
        self.assertEqual(len(self.shown()), sum(1 for m, _, _ in self.reference if m == 'E'))
        self.js("document.querySelector('#streams input[data-stream=\"0\"]').click()")
        # The keys: "/" to the filter, "n" and "N" through the matches.
        self.set_filter('step 3')
        body = self.driver.find_element('tag name', 'body')
        self.driver.find_element('id', 'q').send_keys('\ue00c')  # Escape leaves the box
        body.send_keys('n')
        self.assertEqual(self.driver.find_element('id', 'count').text, '2 of 12 matches')
        body.send_keys('N')
        body.send_keys('N')
        self.assertEqual(self.driver.find_element('id', 'count').text, '12 of 12 matches')
        body.send_keys('/')
        self.assertEqual(self.js("return document.activeElement.id"), 'q')
        self.set_filter('')

    def test_time_column_and_anchors(self):
        from selenium.webdriver.support.ui import Select
        select = Select(self.driver.find_element('id', 'tf'))
        select.select_by_value('elapsed')
        self.assertEqual(self.js("return document.querySelector('#log p > i').textContent"), '+0.000000000')
        select.select_by_value('local')
        self.assertRegex(self.js("return document.querySelector('#log p > i').textContent"),
                         r'^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{9} [+-]\d{4}$')
        select.select_by_value('utc')
        self.assertEqual(self.js("return document.querySelector('#log p > i').textContent"), self.reference[0][1])
        self.driver.get('file://' + self.path + '#L5')
        self.assertEqual(self.js("return document.querySelector(':target').id"), 'L5')
        # The header's stamps in the browser's local time too; a timeline slice leads to its first line.
        self.assertTrue(all(t.endswith(' local') for t in
                            self.js("return Array.from(document.querySelectorAll('#head .local'), (e) => e.textContent)")))
        last = self.driver.find_elements('css selector', '#timeline a[data-slice]')[-1]
        target = last.get_dom_attribute('href')[1:]
        self.js("arguments[0].dispatchEvent(new MouseEvent('click', {bubbles: true}))", last)
        self.assertEqual(self.js("return document.querySelector(':target').id"), target)
        self.assertEqual(self.js("return document.querySelector(':target').textContent.endsWith('after the pause')"), True)


class Pages(unittest.TestCase):
    """Pages of other records: a job with a long pause, one far past the page's limit, one of
    the first years."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = hs.scratch()
        base = cls.scratch.name
        # A pause of 20 s before the 12th line, an error line after it.
        paused = os.path.join(base, 'paused')
        os.makedirs(paused)
        with open(os.path.join(paused, 'job.stdout'), 'w') as f:
            f.writelines(f'2026/12/16 09:30:{s:02d}.000000000 step {s}\n' for s in list(range(10)) + [30, 31])
        with open(os.path.join(paused, 'job.stderr'), 'w') as f:
            f.write('2026/12/16 09:30:09.500000000 ERROR just before the pause\n')
        cls.paused = cls.page(paused, 'paused')
        long = os.path.join(base, 'long')
        os.makedirs(long)
        with open(os.path.join(long, 'job.stdout'), 'w') as f:
            f.writelines(f'2026/12/16 09:{i // 60000 % 60:02d}:{i // 1000 % 60:02d}.{i % 1000:03d}000000 line {i}\n'
                         for i in range(250000))
        with open(os.path.join(long, 'job.status'), 'w') as f:
            f.write("2026/12/16 09:00:00.000000000 started pid 4242: make -j8 check\n"
                    '2026/12/16 09:04:10.000000000 exited 2 after 250.000000000 s\n')
        cls.long = cls.page(long, 'long')
        # Its lines, the job's status lines among them, past the page's 200,000.
        cls.long_lines = hs.text_view(TOOLS, long)
        cls.long_left_out = len(cls.long_lines) - 200000
        years = os.path.join(base, 'years')
        os.makedirs(years)
        with open(os.path.join(years, 'job.stdout'), 'w') as f:
            f.write('0042/03/04 05:06:07.000000000 in the year 42\n0099/12/31 23:59:59.500000000 and 99\n')
        cls.years = cls.page(years, 'years')
        cls.made = cls.page(hs.hand_made(os.path.join(base, 'made')), 'made')
        cls.trimmed = cls.page(long, 'trimmed')
        hs.trim_rows(cls.trimmed)
        cls.driver, cls.profile = browser()

    @classmethod
    def page(cls, folder, name):
        status, out, err = hs.view(TOOLS, '--output=html', folder)
        assert status == 0, err
        path = os.path.join(cls.scratch.name, name + '.html')
        with open(path, 'wb') as f:
            f.write(out)
        return path

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        cls.scratch.cleanup()

    def open(self, path):
        light(self.driver)
        self.driver.get('about:blank')
        self.driver.get('file://' + path)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def test_a_gap_link_to_a_row_the_filter_hides_clears_the_filter(self):
        self.open(self.paused)
        gap = self.driver.find_element('css selector', '#gaps a')
        self.assertEqual(gap.get_dom_attribute('href'), '#L12')
        q = self.driver.find_element('id', 'q')
        q.send_keys('ERROR\n')
        self.assertEqual(self.js(SHOWN, 12), False)
        gap.click()
        self.assertEqual(q.get_attribute('value'), '')
        self.assertEqual(self.js("return document.querySelector(':target').id"), 'L12')
        self.assertEqual(self.js(SHOWN, 12), True)
        # A slice's link does the same, the row's stream hidden as well.
        self.js("document.querySelector('#streams input[data-stream=\"0\"]').click()")
        self.assertEqual(self.js(SHOWN, 1), False)
        first = self.driver.find_element('css selector', '#timeline a[data-slice="0"]')
        self.js("arguments[0].dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}))", first)
        self.assertEqual(self.js(SHOWN, 1), True)
        self.assertEqual(self.js("return document.querySelector(':target').id"), 'L1')

    def test_an_address_names_its_line_past_the_cut_too(self):
        from selenium.webdriver.support.ui import WebDriverWait
        target = "const t = document.querySelector(':target'); return t && [t.id, t.lastChild.textContent];"
        head, first_tail, last = 100000, 100000 + self.long_left_out + 1, len(self.long_lines)
        expected = lambda line: [f'L{line}', self.long_lines[line - 1][2]]
        self.driver.get('about:blank')
        self.driver.get(f'file://{self.long}#L{first_tail}')
        self.assertEqual(self.js(target), expected(first_tail))
        # An address changed by hand, or by the history, moves to its row.
        for line in (head, last):
            self.js(f"location.hash = '#L{line}'")
            WebDriverWait(self.driver, 10).until(lambda d: self.js(target) == expected(line),
                                                 f'the row of line {line} as the target')
        # A line the cut leaves out is no row's.
        self.js(f"location.hash = '#L{head + 1}'")
        WebDriverWait(self.driver, 10).until(lambda d: self.js(target) is None, 'no target for a line left out')
        self.assertIsNone(self.js(f"return document.getElementById('L{head + 1}')"))
        # A click on a stamp makes its line the address.
        self.js("const rows = document.querySelectorAll('#log .k p'); rows[100001].firstChild"
                ".dispatchEvent(new MouseEvent('click', {bubbles: true}))")
        self.assertTrue(self.driver.current_url.endswith(f'#L{first_tail + 1}'), self.driver.current_url)
        self.assertEqual(self.js(target), expected(first_tail + 1))

    def test_the_filter_says_what_it_cannot_search(self):
        self.open(self.long)
        q = self.driver.find_element('id', 'q')
        q.send_keys('line 1\n')
        self.assertGreater(self.long_left_out, 0)
        self.assertRegex(self.driver.find_element('id', 'count').text,
                         rf'^1 of \d+ matches; {self.long_left_out:,} lines left out are not searched')

    def test_status_rows_are_dim_and_a_failed_jobs_end_red(self):
        for colours in ('light', 'dark'):
            with self.subTest(scheme=colours):
                self.open(self.long)
                scheme(self.driver, colours)
                # The page's colour of a style value, and each row's mark, text colour and mark colour.
                dim, err = self.js("""return ['var(--dim)', 'var(--err)'].map((v) => {
                    const probe = document.createElement('span'); probe.style.color = v; document.body.append(probe);
                    const c = getComputedStyle(probe).color; probe.remove(); return c; });""")
                rows = self.js("""const status = Array.from(document.querySelectorAll('#streams label'))
                      .find((l) => l.textContent.trim() === 'S').className;
                    const rows = document.querySelectorAll('#log p.' + status);
                    const output = document.querySelector('#log p:not(.' + status + ')');
                    return [rows[0], output, rows[rows.length - 1]].map((p) => {
                      const mark = getComputedStyle(p.firstChild, '::after');
                      return [mark.content, getComputedStyle(p).color, mark.color]; });""")
                # The long job's start opens the page and its end, "exited 2", closes it: both dim,
                # their mark too, as in the text view, and the end line's text in the error colour.
                self.assertEqual(rows[0], ['"S"', dim, dim])
                self.assertEqual(rows[2], ['"S"', err, dim])
                self.assertEqual(rows[1][0], '"O"')
                self.assertNotIn(dim, rows[1][1:])

    def test_no_layout_shift_as_the_page_loads(self):
        for path in (self.long, self.paused):
            with self.subTest(page=os.path.basename(path)):
                self.open(path)
                shift = self.driver.execute_async_script("""const done = arguments[0];
                    let total = 0;
                    new PerformanceObserver((list) => {
                      for (const e of list.getEntries()) if (!e.hadRecentInput) total += e.value;
                    }).observe({type: 'layout-shift', buffered: true});
                    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(total), 200)));""")
                self.assertLess(shift, 0.001)

    def test_years_before_100_are_shown_as_they_are(self):
        self.open(self.years)
        from selenium.webdriver.support.ui import Select
        Select(self.driver.find_element('id', 'tf')).select_by_value('local')
        stamps = self.js("return Array.from(document.querySelectorAll('#log p > i'), (i) => i.textContent)")
        offset = self.js("return new Date().getTimezoneOffset()")
        if offset == 0:
            self.assertEqual([s[:19] for s in stamps], ['0042/03/04 05:06:07', '0099/12/31 23:59:59'])
        self.assertTrue(all(s.startswith(('004', '009', '010')) for s in stamps), stamps)
        Select(self.driver.find_element('id', 'tf')).select_by_value('elapsed')
        self.assertEqual(self.js("return document.querySelectorAll('#log p > i')[1].textContent"),
                         '+1824922432.500000000')

    def test_axe_finds_no_violation_in_either_scheme(self):
        if not os.path.exists(AXE):
            self.skipTest(f'axe-core is not installed ({AXE}): run scripts/install-deps.sh')
        with open(AXE) as f:
            axe = f.read()
        # The long page's 200,000 rows are many of one kind, too many for the rules to go through
        # in a test: they look at the page with those around the cut and at its ends.
        for path in (self.made, self.paused, self.trimmed):
            for colours in ('light', 'dark'):
                with self.subTest(page=os.path.basename(path), scheme=colours):
                    self.open(path)
                    scheme(self.driver, colours)
                    # The page's policy would refuse a script element: axe is run through the driver.
                    self.js(axe)
                    result = self.driver.execute_async_script("""const done = arguments[0];
                        axe.run(document).then((r) => done(r.violations.map((v) =>
                          [v.id, v.nodes.slice(0, 3).map((n) => n.target.join(' ') + ': ' + n.failureSummary)])),
                          (e) => done(String(e)));""")
                    self.assertEqual(result, [])


if __name__ == '__main__':
    TOOLS = sys.argv.pop(1)
    reason = missing()
    if reason is not None:
        print(f'SKIP: the page is not tried in a browser: {reason}')
        sys.exit(SKIP)
    unittest.main()
