"""Opens a page in headless Chromium, ROUNDS times, and prints one JSON object: the moments it
was interactive (its script has run: the DOMContentLoaded event's end) and of the load event,
in seconds after navigation starts, and the rows in the DOM, one of each a round; or
{"skip": REASON} when the browser or its driver is not installed.

    /usr/bin/python3 scripts/bench/page_browser.py PAGE ROUNDS

Run by Debian's python3, the one that sees python3-selenium, apart from the benchmark.
"""

import json
import os
import shutil
import sys
import tempfile

NAVIGATION = """const n = performance.getEntriesByType('navigation')[0];
    return [n.domContentLoadedEventEnd / 1000, n.loadEventEnd / 1000, document.querySelectorAll('#log p').length];"""


def main():
    page, count = sys.argv[1], int(sys.argv[2])
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        return {"skip": "python3-selenium is not installed"}
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        return {"skip": "chromium or chromium-driver is not installed"}
    profile = tempfile.mkdtemp(prefix="chronicle-bench-")
    options = webdriver.ChromeOptions()
    for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile):
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    figures = {"interactive": [], "load": [], "rows": []}
    try:
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        try:
            driver.set_window_size(1280, 900)
            for _ in range(count):
                driver.get("about:blank")
                driver.get("file://" + os.path.abspath(page))
                interactive, load, rows = driver.execute_script(NAVIGATION)
                figures["interactive"].append(interactive)
                figures["load"].append(load)
                figures["rows"].append(rows)
        finally:
            driver.quit()
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    return figures


if __name__ == "__main__":
    print(json.dumps(main()))
