"""What the page tests share: a real job's record and the page chronicle-view makes of it."""

import html.parser
import itertools
import os
import subprocess
import tempfile

# A job that writes to both streams: plain lines, its own colours, progress frames, lines that
# try to become markup, a burst with errors in it, and a pause before the last line.
JOB = r'''
printf 'plain start\n'
printf '\033[1;31mbold red\033[0m \033[38;5;208morange\033[0m \033[38;2;10;200;30mrgb\033[0m\n'
printf '</script><script>document.title="pwned"</script>\n' >&2
printf '<img src=x onerror="document.title=\047pwned\047">\n' >&2
printf '10%%\r50%%\r100%%\n'
printf '\033[01;31m\033[Kerror:\033[m\033[K bad\n' >&2
i=0
while [ $i -lt 40 ]; do
  echo "step $i"
  if [ $((i % 10)) -eq 5 ]; then echo "ERROR at step $i" >&2; fi
  i=$((i + 1))
done
sleep 0.3  # a pause in the job, too short for the page to list as a gap
echo "after the pause"
'''


def record(tools, folder, job=JOB):
    """Runs `job` under the real task-chronicle into `folder`; the caller's descriptor 3 is /dev/null."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run(['sh', '-c', 'exec "$0" "$@" 3>/dev/null >/dev/null 2>&1',
                    os.path.join(tools, 'task-chronicle'), folder, 'sh', '-c', job], check=True)
    return folder


def hand_made(folder):
    """The same job written as its record directly, one line each 10 ms, the streams interleaved:
    the real tool stamps a burst read at once with one stamp, and the filter tests need order."""
    os.makedirs(folder, exist_ok=True)
    out, err = [], []
    ms = [0]

    def line(to, text):
        ms[0] += 10
        to.append(f'2026/12/16 09:30:{ms[0] // 1000:02d}.{ms[0] % 1000:03d}000000 {text}\n')

    line(out, 'plain start')
    line(out, '\033[1;31mbold red\033[0m \033[38;5;208morange\033[0m \033[38;2;10;200;30mrgb\033[0m')
    line(err, '</script><script>document.title="pwned"</script>')
    line(err, '<img src=x onerror="document.title=\'pwned\'">')
    line(out, '10%\r50%\r100%')
    for i in range(40):
        line(out, f'step {i}')
        if i % 10 == 5:
            line(err, f'ERROR at step {i}')
    ms[0] += 300
    line(out, 'after the pause')
    for name, lines in (('job.stdout', out), ('job.stderr', err)):
        with open(os.path.join(folder, name), 'w') as f:
            f.writelines(lines)
    return folder


def view(tools, *args):
    """chronicle-view's outcome: (status, stdout bytes, stderr text)."""
    run = subprocess.run([os.path.join(tools, 'chronicle-view'), *args], capture_output=True)
    return run.returncode, run.stdout, run.stderr.decode('utf-8', 'replace')


VOID = {'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr'}


class Page(html.parser.HTMLParser):
    """The parts of a page the tests look at: rows, elements by tag, the header's links."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.rows = []          # dicts: line, id, stream, stamp, text
        self.tags = {}          # tag -> list of attribute dicts
        self.title = ''
        self.scripts = []       # text of each script element
        self.slices = []        # attribute dicts of the timeline's slice links
        self.svg = None
        self._row = None
        self._in = []
        self._line = 0          # the line number of the last row, counted as the page's script does
        self._block = False     # inside a block of rows
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.setdefault(tag, []).append(a)
        if tag not in VOID:
            self._in.append(tag)
        if tag == 'p' and self._block:
            # A row: a line in its place, its number the next one, its id given by the script
            # when an address names it; the first stream's rows have no class sN.
            self._line += 1
            classes = a.get('class') or ''
            stream = classes if classes.startswith('s') else ('s0 ' + classes).strip()
            self._row = {'line': self._line, 'id': f'L{self._line}', 'stream': stream, 'stamp': '', 'text': ''}
        elif tag == 'div':
            self._block = a.get('class') == 'k'  # a block of rows
            if a.get('id') == 'cut':
                self._line += int(a['data-lines'])
        elif tag == 'svg' and a.get('id') == 'timeline':
            self.svg = a
        elif tag == 'a' and 'data-slice' in a:
            self.slices.append(a)
        elif tag == 'script':
            self.scripts.append('')

    def handle_startendtag(self, tag, attrs):
        self.tags.setdefault(tag, []).append(dict(attrs))

    def handle_endtag(self, tag):
        if self._in and self._in[-1] == tag:
            self._in.pop()
        if tag == 'p' and self._row is not None:
            self.rows.append(self._row)
            self._row = None
        elif tag == 'div':
            self._block = False

    def handle_data(self, data):
        where = self._in[-1] if self._in else ''
        if where == 'title' and self._in[-2:-1] == ['head']:
            self.title += data
        elif where == 'script':
            self.scripts[-1] += data
        elif self._row is not None:
            self._row['stamp' if where == 'i' else 'text'] += data


def text_view(tools, folder, *args):
    """The text view's lines as (mark, stamp, text), the reference the page is checked against."""
    status, out, err = view(tools, '--mark', *args, folder)
    assert status == 0, err
    lines = []
    for line in out.decode('utf-8', 'replace').split('\n')[:-1]:
        if line == '--':
            continue  # between context groups
        stamp, rest = line[:29], line[30:]
        mark, text = rest.split(': ', 1)
        lines.append((mark, stamp, text))
    return lines


def scratch():
    return tempfile.TemporaryDirectory(prefix='chronicle-html-')


def trim_rows(path, keep=lambda n: n % 50000 < 600):
    """Takes out of the page at `path` the rows whose place `keep` refuses (the n-th row, counted
    from 1), for a checker to read a long page's markup (its header, its cut, its rows of every
    kind) in a moment."""
    import re
    row = re.compile(r'<p(?: class=[^>]*)?><i>')
    places = itertools.count(1)
    with open(path, encoding='utf-8') as f:
        kept = [line for line in f if not row.match(line) or keep(next(places))]
    with open(path, 'w', encoding='utf-8') as f:
        f.writelines(kept)
    return path
