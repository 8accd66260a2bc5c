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
    for argument in ('--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # Chromium's sandbox refuses to start as root
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    session = webdriver.Chrome(service=Service(driver), options=options)
    session.set_window_size(1200, 800)
    return session, profile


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
        self.assertEqual(self.js("return document.scripts.length"), 1)
        texts = [t.split(' ', 1)[1] for t in self.shown()]
        self.assertIn('</script><script>document.title="pwned"</script>', texts)
        self.assertIn('<img src=x onerror="document.title=\'pwned\'">', texts)
        # Nothing refused, nothing failed: the page's own style and script pass its policy.
        self.assertEqual(self.driver.get_log('browser'), [])

    def test_the_jobs_colours_are_styles(self):
        styles = self.js("""return Array.from(document.querySelectorAll('#log p span:not(.x)')).map((s) => {
            const c = getComputedStyle(s); return [s.textContent, c.color, c.fontWeight]; });""")
        self.assertIn(['bold red', 'rgb(205, 0, 0)', '700'], styles)
        self.assertIn(['orange', 'rgb(255, 135, 0)', '400'], styles)
        self.assertIn(['rgb', 'rgb(10, 200, 30)', '400'], styles)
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


if __name__ == '__main__':
    TOOLS = sys.argv.pop(1)
    reason = missing()
    if reason is not None:
        print(f'SKIP: the page is not tried in a browser: {reason}')
        sys.exit(SKIP)
    unittest.main()
