'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const body = document.body;
  const log = $('log');
  const q = $('q');
  const regex = $('re');
  const ignoreCase = $('ci');
  const context = $('cx');
  const count = $('count');
  const timeFormat = $('tf');
  const toggles = Array.from(document.querySelectorAll('#streams input'));

  let rows = null;     // the log's rows, in order
  let streams = null;  // each row's stream number
  let texts = null;    // each row's text, once a filter needs it
  let stamps = null;   // each row's stamp as recorded, once another time format needs it
  let state = null;    // per row while filtering: 0 hidden, 1 match, 2 context, +4 a group's start
  let matches = [];
  let current = -1;

  // A row's stream is the number of its class sN; the first stream's rows have no class sN.
  const streamOf = (row) => {
    const s = /(?:^| )s(\d+)/.exec(row.className);
    return s ? Number(s[1]) : 0;
  };

  function load() {
    if (rows) return;
    rows = Array.from(log.getElementsByTagName('p'));
    streams = new Int32Array(rows.length);
    for (let i = 0; i < rows.length; i++) streams[i] = streamOf(rows[i]);
    state = new Uint8Array(rows.length);
  }

  // A row's line number is its place among the rows, counted on past the cut row by the lines it
  // leaves out. Rows carry no id, which would slow the page's load: the row that an address or a
  // link names gets its id, L and its number, when asked for, and the browser finds it then.
  const cut = $('cut');
  const leftOut = cut ? Number(cut.dataset.lines) : 0;
  let headRows = -1;  // the rows before the cut row
  function countHead() {
    if (headRows >= 0) return headRows;
    load();
    headRows = rows.length;
    if (cut) {
      headRows = 0;
      for (let b = cut.previousElementSibling; b; b = b.previousElementSibling) headRows += b.getElementsByTagName('p').length;
    }
    return headRows;
  }
  const lineOf = (i) => (i < countHead() ? i + 1 : i + 1 + leftOut);
  function rowOfLine(line) {
    const head = countHead();
    const i = line <= head ? line - 1 : line > head + leftOut ? line - 1 - leftOut : -1;
    return i >= 0 && i < rows.length ? rows[i] : null;
  }
  let named = null;
  function nameRow(hash) {
    const line = /^#L([1-9][0-9]*)$/.exec(hash);
    const row = line ? rowOfLine(Number(line[1])) : null;
    if (row && row !== named) {
      if (named) named.removeAttribute('id');
      row.id = hash.slice(1);
      named = row;
    }
    return row;
  }
  // The browser looked for the address's row before it had its id: it looks again.
  function followAddress() {
    if (nameRow(location.hash) && !document.querySelector(':target')) location.replace(location.hash);
  }

  // Stamps: "YYYY/MM/DD HH:MM:SS.nnnnnnnnn" in UTC. The year is set on its own, as Date.UTC
  // would take 0 to 99 for 1900 to 1999.
  const secondsOf = (s) => {
    const d = new Date(0);
    d.setUTCFullYear(+s.slice(0, 4), +s.slice(5, 7) - 1, +s.slice(8, 10));
    d.setUTCHours(+s.slice(11, 13), +s.slice(14, 16), +s.slice(17, 19), 0);
    return d.getTime() / 1000;
  };
  const pad = (n, w) => String(n).padStart(w, '0');
  let localSecond = '';
  let localPrefix = '';
  let localOffset = '';
  function localStamp(s) {
    const second = s.slice(0, 19);
    if (second !== localSecond) {
      const d = new Date(secondsOf(s) * 1000);
      const offset = -d.getTimezoneOffset();
      const a = Math.abs(offset);
      localSecond = second;
      localPrefix = `${pad(d.getFullYear(), 4)}/${pad(d.getMonth() + 1, 2)}/${pad(d.getDate(), 2)} ` +
        `${pad(d.getHours(), 2)}:${pad(d.getMinutes(), 2)}:${pad(d.getSeconds(), 2)}.`;
      localOffset = ` ${offset < 0 ? '-' : '+'}${pad(Math.floor(a / 60), 2)}${pad(a % 60, 2)}`;
    }
    return localPrefix + s.slice(20, 29) + localOffset;
  }
  function elapsedFrom(first) {
    const s0 = secondsOf(first);
    const n0 = +first.slice(20, 29);
    return (s) => {
      const nanos = (secondsOf(s) - s0) * 1e9 + (+s.slice(20, 29) - n0);
      const a = Math.abs(nanos);
      return `${nanos < 0 ? '-' : '+'}${Math.floor(a / 1e9)}.${pad(a % 1e9, 9)}`;
    };
  }

  function showTimes() {
    load();
    if (rows.length === 0) return;
    if (!stamps) stamps = rows.map((r) => r.firstChild.textContent);
    const kind = timeFormat.value;
    const format = kind === 'local' ? localStamp : kind === 'elapsed' ? elapsedFrom(stamps[0]) : (s) => s;
    let widest = 0;
    for (let i = 0; i < rows.length; i++) {
      const text = format(stamps[i]);
      rows[i].firstChild.textContent = text;
      widest = Math.max(widest, text.length);
    }
    // Wrapped lines go on under the text, past the widest time and the mark.
    log.style.setProperty('--w', `calc(${widest}ch + var(--m))`);
  }

  function matcher() {
    const pattern = q.value;
    if (regex.checked) {
      const r = new RegExp(pattern, ignoreCase.checked ? 'i' : '');
      return (s) => r.test(s);
    }
    if (ignoreCase.checked) {
      const p = pattern.toLowerCase();
      return (s) => s.toLowerCase().includes(p);
    }
    return (s) => s.includes(pattern);
  }

  // Blocks off the screen are not laid out: while rows are hidden, each is given the height of
  // the rows it shows, so that the page's length and scrolling stay right; a block with none
  // is left out.
  let blocks = null;
  let rowHeight = 0;
  function sizeBlocks(shows) {
    if (!blocks) blocks = Array.from(log.getElementsByClassName('k'));
    if (!rowHeight && rows.length > 0) rowHeight = rows[0].getBoundingClientRect().height || 18;
    let i = 0;
    for (const block of blocks) {
      const n = block.getElementsByTagName('p').length;
      let shown = 0;
      if (shows) for (let k = i; k < i + n; k++) shown += shows(k) ? 1 : 0;
      i += n;
      block.classList.toggle('e', shows !== null && shown === 0);
      block.style.containIntrinsicSize = shows ? `${Math.ceil(shown * rowHeight)}px` : '';
    }
  }

  function setState(next) {
    for (let i = 0; i < rows.length; i++) {
      if (next[i] === state[i]) continue;
      const c = rows[i].classList;
      c.toggle('m', (next[i] & 3) === 1);
      c.toggle('c', (next[i] & 3) === 2);
      c.toggle('g', (next[i] & 4) !== 0);
      c.remove('cur');
    }
    state = next;
  }

  function filter() {
    load();
    toggles.forEach((t) => body.classList.toggle('h' + t.dataset.stream, !t.checked));
    matches = [];
    current = -1;
    const hidden = new Set(toggles.filter((t) => !t.checked).map((t) => +t.dataset.stream));
    body.classList.toggle('hiding', hidden.size > 0);
    if (q.value === '') {
      setState(new Uint8Array(rows.length));
      body.classList.remove('filtering');
      count.textContent = '';
      sizeBlocks(hidden.size > 0 ? (i) => !hidden.has(streams[i]) : null);
      return;
    }
    let test;
    try {
      test = matcher();
    } catch (e) {
      count.textContent = 'bad pattern';
      return;
    }
    if (!texts) texts = rows.map((r) => r.textContent.slice(r.firstChild.textContent.length));
    const around = Math.max(0, Math.min(10000, parseInt(context.value, 10) || 0));
    const shown = [];
    for (let i = 0; i < rows.length; i++) if (!hidden.has(streams[i])) shown.push(i);
    const next = new Uint8Array(rows.length);
    let last = -1;  // the last position in `shown` that is on the page
    for (let v = 0; v < shown.length; v++) {
      const i = shown[v];
      if (!test(texts[i])) continue;
      matches.push(i);
      const from = Math.max(v - around, last + 1);
      const to = Math.min(v + around, shown.length - 1);
      // A group that does not touch the one before starts with a rule, as grep's "--".
      if (last >= 0 && from > last + 1) next[shown[from]] |= 4;
      for (let p = from; p <= to; p++) next[shown[p]] |= p === v ? 1 : 2;
      last = Math.max(last, to);
    }
    // A match inside an earlier match's context stays a match.
    for (const i of matches) next[i] = (next[i] & 4) | 1;
    setState(next);
    body.classList.add('filtering');
    sizeBlocks((i) => next[i] !== 0);
    count.textContent = `${matches.length} match${matches.length === 1 ? '' : 'es'}` + cutNote();
  }

  // The lines left out of the page are not searched here: the tool's own count says how many.
  const cutNote = () => cut ? `; ${Number(cut.dataset.lines).toLocaleString('en')} lines left out are not searched` +
    ' (chronicle-view -e cuts the record to its matches)' : '';

  function go(step) {
    if (matches.length === 0) return;
    if (current >= 0) rows[matches[current]].classList.remove('cur');
    current = current < 0 ? (step > 0 ? 0 : matches.length - 1) : (current + step + matches.length) % matches.length;
    const row = rows[matches[current]];
    row.classList.add('cur');
    row.scrollIntoView({block: 'center'});
    count.textContent = `${current + 1} of ${matches.length} matches` + cutNote();
  }

  let pending = 0;
  const later = () => {
    clearTimeout(pending);
    pending = setTimeout(filter, 150);
  };
  q.addEventListener('input', later);
  context.addEventListener('input', later);
  regex.addEventListener('change', filter);
  ignoreCase.addEventListener('change', filter);
  toggles.forEach((t) => t.addEventListener('change', filter));
  timeFormat.addEventListener('change', showTimes);

  document.addEventListener('keydown', (e) => {
    const t = e.target;
    if (t instanceof HTMLInputElement || t instanceof HTMLSelectElement) {
      if (e.key === 'Escape') t.blur();
      if (e.key === 'Enter' && t === q) {
        e.preventDefault();
        clearTimeout(pending);
        filter();
        go(e.shiftKey ? -1 : 1);
      }
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === '/') {
      e.preventDefault();
      q.focus();
      q.select();
    } else if (e.key === 'n') {
      go(1);
    } else if (e.key === 'N') {
      go(-1);
    }
  });

  // A click on a stamp makes the row's link the page's address.
  log.addEventListener('click', (e) => {
    const stamp = e.target.closest('i');
    if (!stamp || !stamp.parentNode.parentNode.classList.contains('k')) return;
    load();
    const hash = '#L' + lineOf(rows.indexOf(stamp.parentNode));
    nameRow(hash);
    location.hash = hash;
  });

  // A link of the header or the timeline to a row that the filter hides clears the filter, and
  // shows the row's stream again, before it moves there.
  document.addEventListener('click', (e) => {
    const a = e.target.closest('a');
    const href = a ? a.getAttribute('href') : null;
    if (!href || !href.startsWith('#L') || log.contains(a)) return;
    const row = nameRow(href);
    if (!row || row.offsetParent !== null) return;
    e.preventDefault();
    q.value = '';
    const stream = String(streamOf(row));
    for (const t of toggles) if (t.dataset.stream === stream) t.checked = true;
    clearTimeout(pending);
    filter();
    if (location.hash === href) row.scrollIntoView(); else location.hash = href;
  });

  // The job's RGB colours, given as data: a style of the page's own.
  const rgb = $('rgb');
  if (rgb) {
    const style = document.createElement('style');
    style.nonce = document.currentScript.nonce;
    style.textContent = rgb.textContent;
    document.head.appendChild(style);
  }

  for (const t of document.querySelectorAll('#head [data-utc]')) {
    const place = t.parentNode.nextElementSibling;
    if (place) place.textContent = localStamp(t.dataset.utc) + ' local';
  }
  // A form restored by the browser's history takes effect again.
  if (q.value !== '' || toggles.some((t) => !t.checked)) filter();
  if (timeFormat.value !== 'utc') showTimes();
  window.addEventListener('hashchange', followAddress);
  followAddress();
})();
