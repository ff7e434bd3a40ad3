'use strict';
// The live page: one EventSource on /api/events. Its first event is the whole state,
// every later one a change; after a lost connection the page says so and connects again
// by itself, and the next first event brings it up to date.
(() => {
  const $ = (id) => document.getElementById(id);
  const lineWords = { up: 'up', waiting: 'waiting for the line', asleep: 'asleep', starting: 'starting', ending: 'ending' };
  const keptCalls = 500;
  const lostText = 'Connection to the line monitor lost — reconnecting…';
  let source = null;
  let retryDelay = 1000;
  let retryTimer = null;
  let crowded = false; // the last refusal was for too many viewers

  const rowOf = (table, ext) => $(table).querySelector(`tr[data-ext="${ext}"]`);

  function duration(seconds) {
    const h = Math.floor(seconds / 3600);
    const m = Math.floor(seconds / 60) % 60;
    const s = seconds % 60;
    return `${h}:${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')}`;
  }

  function showLink(online, text) {
    document.body.dataset.online = online ? 'true' : 'false';
    $('link').dataset.online = online ? 'true' : 'false';
    $('link-text').textContent = text;
  }

  function showLine(line) {
    $('line').dataset.state = line.state;
    $('line-state').textContent = lineWords[line.state] || line.state;
    $('line-reason').textContent = line.reason ? `(${line.reason})` : '';
  }

  function showRow(row) {
    const tr = rowOf('rows', row.extension);
    if (!tr) return;
    tr.dataset.lifted = row.lifted ? 'true' : 'false';
    tr.querySelector('.desc').textContent = row.description;
    tr.querySelector('.pill').textContent = row.lifted ? 'lifted' : 'on hook';
    tr.querySelector('.digits').textContent = row.digits;
    if (row.time) tr.dataset.eventTime = row.time;
    rowOf('totals', row.extension).querySelector('.desc').textContent = row.description;
  }

  function showTotals(ext, calls, seconds) {
    const tr = rowOf('totals', ext);
    tr.querySelector('.calls').textContent = String(calls);
    tr.querySelector('.talk').textContent = duration(seconds);
  }

  function callRow(call) {
    const tr = document.createElement('tr');
    tr.dataset.ext = String(call.extension);
    const cells = [call.start.slice(11, 19), String(call.extension), call.description, duration(call.duration_seconds),
                   call.digits];
    for (const text of cells) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.appendChild(td);
    }
    tr.children[4].className = 'digits';
    return tr;
  }

  function showCallCount() {
    const n = Array.from($('totals').querySelectorAll('.calls')).reduce((sum, td) => sum + Number(td.textContent), 0);
    $('call-count').textContent = n ? `(${n})` : '';
    $('no-calls').hidden = $('call-list').children.length > 0;
  }

  function showSnapshot(state) {
    $('version').textContent = state.version;
    $('capture-file').textContent = state.capture.file || '–';
    $('today').textContent = `(${state.today.date})`;
    showLine(state.line);
    for (const row of state.rows) showRow(row);
    for (const t of state.today.totals) showTotals(t.extension, t.calls, t.seconds);
    $('call-list').replaceChildren(...state.today.calls.map(callRow));
    showCallCount();
  }

  function addCall(call) {
    const list = $('call-list');
    list.insertBefore(callRow(call), list.firstChild);
    while (list.children.length > keptCalls) list.lastChild.remove();
    showTotals(call.extension, call.today.calls, call.today.seconds);
    showCallCount();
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
      showLink(true, 'live');
      showSnapshot(state);
    });
    on('line', showLine);
    on('hook', showRow);
    on('digit', showRow);
    on('row', showRow);
    on('call', addCall);
    on('capture', (c) => { $('capture-file').textContent = c.file || '–'; });
    source.onerror = () => {
      if (!crowded) showLink(false, lostText);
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

  // An EventSource does not tell why it was refused; the service answers 503 when it
  // has as many viewers as it may keep. Then the page says so, and shows the state as it
  // is now, without its changes.
  function explainRefusal() {
    const live = () => source && source.readyState === EventSource.OPEN;
    fetch('/api/events', { method: 'HEAD', cache: 'no-store' })
      .then((answer) => {
        if (live()) return null;
        crowded = answer.status === 503;
        if (!crowded) {
          showLink(false, lostText);
          return null;
        }
        showLink(false, 'The line monitor has too many viewers just now — trying again…');
        return fetch('/api/state', { cache: 'no-store' }).then((state) => (state.ok ? state.json() : null));
      })
      .then((state) => {
        if (state && !live()) showSnapshot(state);
      })
      .catch(() => {
        // The service is away, not crowded.
        crowded = false;
        if (!live()) showLink(false, lostText);
      });
  }

  connect();
})();
