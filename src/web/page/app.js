'use strict';
// The page of one day. Today's follows the line: one EventSource on /api/events, whose
// first event is the whole state and every later one a change; after a lost connection
// the page says so, shows what it cannot know as unknown, and connects again by itself.
// A past day's comes from the capture files through /api/calls. The service gives the
// page its language, its texts, today's date and the day asked for in #page-data.
(() => {
  const $ = (id) => document.getElementById(id);
  const page = JSON.parse($('page-data').textContent);
  const texts = page.texts;
  const say = (key, values = {}) => texts[key].replace(/\{(\w+)\}/g, (whole, name) => (name in values ? values[name] : whole));
  const counts = new Intl.NumberFormat(page.locale);
  const longDate = new Intl.DateTimeFormat(page.locale,
    { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });
  // The line's state in words: the session's states have a text each ("line_up"), and so
  // has the page's own for a line it cannot see ("line_unknown").
  const lineText = (state) => texts[`line_${state}`];
  const keptCalls = 500;
  const day = page.date || page.today;
  const live = day === page.today;
  let source = null;
  let retryDelay = 1000;
  let retryTimer = null;
  let crowded = false; // the last refusal was for too many viewers
  let chartAsked = false;
  let chartAgain = false;

  const rowOf = (table, ext) => $(table).querySelector(`tr[data-ext="${ext}"]`);

  // Dates are days, not instants: taken apart and formatted in UTC, so that no time zone
  // moves them.
  function dateOf(iso) {
    const [y, m, d] = iso.split('-').map(Number);
    return new Date(Date.UTC(y, m - 1, d));
  }
  const isoOf = (date) => date.toISOString().slice(0, 10);
  function addDays(iso, n) {
    const date = dateOf(iso);
    date.setUTCDate(date.getUTCDate() + n);
    return isoOf(date);
  }
  const dayHref = (iso) => (iso === page.today ? '/' : `/?date=${iso}`);

  function duration(seconds) {
    const h = Math.floor(seconds / 3600);
    const m = Math.floor(seconds / 60) % 60;
    const s = seconds % 60;
    return `${h}:${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')}`;
  }

  // A call's start as the day and the time of day where it began, from its local time
  // with offset ("2026-12-17T08:40:15+01:00").
  const startOf = (call) => ({ date: call.start.slice(0, 10), time: call.start.slice(11, 19) });

  function showDay() {
    const date = longDate.format(dateOf(day));
    document.title = live ? texts.title : `${texts.title} – ${date}`;
    $('calls-heading').textContent = live ? texts.callsToday : say('callsOn', { date });
    $('totals-heading').textContent = live ? texts.totalsToday : texts.totalsOn;
    $('day').textContent = `(${date})`;
    $('no-calls').textContent = live ? texts.noCallsToday : texts.noCallsOn;
    $('previous-day').href = dayHref(addDays(day, -1));
    $('next-day').href = dayHref(addDays(day, 1));
    if (live) $('today-link').setAttribute('aria-current', 'page');
    // No next day after today.
    if (day >= page.today) $('next-day').hidden = true;
    const month = day.slice(0, 7);
    $('month').value = month;
    $('month').max = page.today.slice(0, 7);
    showMonthLink(month);
  }

  function showMonthLink(month) {
    $('month-report').href = /^\d{4}-\d{2}$/.test(month) ? `/report?month=${month}` : '/report';
  }

  // The totals are the chart's legend: each extension beside its colour.
  function showSwatches() {
    const svg = 'http://www.w3.org/2000/svg';
    for (const tr of $('totals').querySelectorAll('tbody tr')) {
      const swatch = document.createElementNS(svg, 'svg');
      swatch.setAttribute('class', 'swatch');
      swatch.setAttribute('viewBox', '0 0 10 10');
      swatch.setAttribute('aria-hidden', 'true');
      const square = document.createElementNS(svg, 'rect');
      for (const [name, value] of [['width', 10], ['height', 10], ['rx', 2], ['fill', page.colours[tr.dataset.ext]]])
        square.setAttribute(name, value);
      swatch.appendChild(square);
      tr.querySelector('th').prepend(swatch);
    }
  }

  // The day's calls per hour, drawn by the service; asked for again when a call comes
  // in, one request at a time.
  function showChart() {
    if (chartAsked) {
      chartAgain = true;
      return;
    }
    chartAsked = true;
    fetch(`/chart?date=${day}`, { cache: 'no-store' })
      .then((answer) => (answer.ok ? answer.text() : Promise.reject(new Error(answer.statusText))))
      .then((html) => {
        const chart = new DOMParser().parseFromString(html, 'text/html').querySelector('svg');
        if (chart) $('chart').replaceChildren(document.importNode(chart, true));
      })
      .catch(() => {
        // The chart stays as it was; the connection's state says why.
      })
      .finally(() => {
        chartAsked = false;
        if (chartAgain) {
          chartAgain = false;
          showChart();
        }
      });
  }

  function showLink(online, text) {
    document.body.dataset.online = online ? 'true' : 'false';
    $('link').dataset.online = online ? 'true' : 'false';
    $('link-text').textContent = text;
  }

  function showLine(line) {
    $('line').dataset.state = lineText(line.state) ? line.state : 'unknown';
    $('line-state').textContent = lineText(line.state) || line.state;
    $('line-reason').textContent = line.reason ? `(${line.reason})` : '';
  }

  function showRow(row) {
    const tr = rowOf('rows', row.extension);
    if (!tr) return;
    const lifted = row.state !== 'idle';
    tr.dataset.lifted = lifted ? 'true' : 'false';
    tr.querySelector('.desc').textContent = row.description;
    tr.querySelector('.pill').textContent = lifted ? texts.lifted : texts.onHook;
    tr.querySelector('.digits').textContent = row.digits;
    if (row.time) tr.dataset.eventTime = row.time;
    rowOf('totals', row.extension).querySelector('.desc').textContent = row.description;
  }

  function showLost() {
    showLink(false, texts.lost);
    showUnknown();
  }

  // Without the service the handsets' states are not known: shown as such, not as they were.
  function showUnknown() {
    showLine({ state: 'unknown', reason: '' });
    for (const tr of $('rows').querySelectorAll('tbody tr')) {
      tr.dataset.lifted = 'unknown';
      tr.querySelector('.pill').textContent = texts.hookUnknown;
    }
  }

  function showTotals(ext, calls, seconds) {
    const tr = rowOf('totals', ext);
    if (!tr) return;
    tr.querySelector('.calls').textContent = counts.format(calls);
    tr.querySelector('.calls').dataset.value = String(calls);
    tr.querySelector('.talk').textContent = duration(seconds);
  }

  function cell(tr, text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    tr.appendChild(td);
    return td;
  }

  function callRow(call) {
    const start = startOf(call);
    const tr = document.createElement('tr');
    tr.dataset.ext = String(call.extension);
    tr.dataset.start = `${start.date}T${start.time}`;
    cell(tr, start.time, 'time');
    const ext = cell(tr, String(call.extension), 'ext');
    // On a phone the description goes under the extension.
    const sub = document.createElement('span');
    sub.className = 'sub';
    sub.textContent = call.description;
    ext.appendChild(sub);
    cell(tr, call.description, 'desc');
    cell(tr, duration(call.duration_seconds), 'dur');
    cell(tr, call.digits, 'number');
    return tr;
  }

  // Newest start first; of two with the same start, the one recorded later.
  function insertCall(list, tr) {
    let before = list.firstChild;
    while (before && before.dataset.start > tr.dataset.start) before = before.nextSibling;
    list.insertBefore(tr, before);
  }

  function showCalls(calls) {
    const rows = calls.map(callRow);
    rows.sort((a, b) => (a.dataset.start < b.dataset.start ? 1 : a.dataset.start > b.dataset.start ? -1 : 0));
    $('call-list').replaceChildren(...rows);
  }

  function showCallCount() {
    const n = Array.from($('totals').querySelectorAll('.calls'))
      .reduce((sum, td) => sum + Number(td.dataset.value || 0), 0);
    $('call-count').textContent = n ? say('callCount', { count: counts.format(n) }) : '';
    $('no-calls').hidden = $('call-list').children.length > 0;
  }

  function showSnapshot(state) {
    // Past midnight today's page is another day's: it is made anew.
    if (state.today.date !== page.today) {
      window.location.reload();
      return;
    }
    $('version').textContent = state.version;
    $('capture-file').textContent = state.capture.file || '–';
    showLine(state.line);
    for (const row of state.rows) showRow(row);
    for (const t of state.today.totals) showTotals(t.extension, t.calls, t.seconds);
    showCalls(state.today.calls);
    showCallCount();
    showChart();
  }

  function addCall(call) {
    // Today's list holds the calls that began today; one across midnight counts for the
    // day before.
    if (call.start.startsWith(call.today.date)) {
      const list = $('call-list');
      insertCall(list, callRow(call));
      while (list.children.length > keptCalls) list.lastChild.remove();
    }
    showTotals(call.extension, call.today.calls, call.today.seconds);
    showCallCount();
    showChart();
  }

  function on(type, show) {
    source.addEventListener(type, (e) => show(JSON.parse(e.data)));
  }

  function connect() {
    retryTimer = null;
    source = new EventSource('/api/events');
    on('snapshot', (state) => {
      retryDelay = 1000;
      crowded = false;
      showLink(true, texts.live);
      showSnapshot(state);
    });
    on('line', showLine);
    on('hook', showRow);
    on('digit', showRow);
    on('row', showRow);
    on('call', addCall);
    on('capture', (c) => { $('capture-file').textContent = c.file || '–'; });
    source.onerror = () => {
      if (!crowded) showLost();
      // The browser tries again by itself after a dropped connection; after a refusal
      // (the service busy or starting) the page does, waiting longer each time.
      if (source.readyState === EventSource.CLOSED && !retryTimer) {
        source.close();
        retryTimer = setTimeout(connect, retryDelay);
        retryDelay = Math.min(retryDelay * 2, 15000);
        explainRefusal();
      }
    };
  }

  // A past day: its calls and totals as the capture files hold them.
  function showPastDay() {
    $('no-calls').textContent = texts.reading;
    fetch(`/api/calls?from=${day}&to=${day}`, { cache: 'no-store' })
      .then((answer) => answer.json().then((body) => {
        if (!answer.ok) throw new Error(body.error || answer.statusText);
        return body;
      }))
      .then((body) => {
        const totals = new Map();
        for (const call of body.calls) {
          const t = totals.get(call.extension) || { calls: 0, seconds: 0, description: '' };
          t.calls += 1;
          t.seconds += call.duration_seconds;
          t.description = call.description;
          totals.set(call.extension, t);
        }
        for (const tr of $('totals').querySelectorAll('tbody tr')) {
          const ext = Number(tr.dataset.ext);
          const t = totals.get(ext) || { calls: 0, seconds: 0, description: '' };
          showTotals(ext, t.calls, t.seconds);
          tr.querySelector('.desc').textContent = t.description;
        }
        showCalls(body.calls);
        $('no-calls').textContent = texts.noCallsOn;
        showCallCount();
      })
      .catch((e) => {
        $('no-calls').textContent = say('readFailed', { reason: e.message });
        $('no-calls').hidden = false;
      });
  }

  // An EventSource does not tell why it was refused; the service answers 503 when it
  // has as many viewers as it may keep. Then the page says so, and shows the state as it
  // is now, without its changes.
  function explainRefusal() {
    const following = () => source && source.readyState === EventSource.OPEN;
    fetch('/api/events', { method: 'HEAD', cache: 'no-store' })
      .then((answer) => {
        if (following()) return null;
        crowded = answer.status === 503;
        if (!crowded) {
          showLost();
          return null;
        }
        showLink(false, texts.crowded);
        return fetch('/api/state', { cache: 'no-store' }).then((state) => (state.ok ? state.json() : null));
      })
      .then((state) => {
        if (state && !following()) showSnapshot(state);
      })
      .catch(() => {
        // The service is away, not crowded.
        crowded = false;
        if (!following()) showLost();
      });
  }

  $('month').addEventListener('input', (e) => showMonthLink(e.target.value));
  showDay();
  showSwatches();
  if (live) {
    connect();
  } else {
    showLink(true, '');
    showPastDay();
    showChart();
  }
})();
