(() => {
  'use strict';
  const query = new URLSearchParams(window.location.search);
  const token = query.get('token') || document.body.dataset.token || '';
  // Once read, the token lives in this script alone: out of the address bar, the history, and
  // a bookmark or a link copied from the page.
  if (query.has('token')) {
    query.delete('token');
    const rest = query.toString();
    history.replaceState(history.state, '', window.location.pathname +
                         (rest ? '?' + rest : '') + window.location.hash);
  }
  const status = document.getElementById('status');
  const log = document.getElementById('isp-log');
  const scheme = document.getElementById('scheme');
  const paramMode = document.getElementById('param-mode');
  const switchingMode = document.getElementById('switching-mode');
  const health = document.getElementById('health');
  const plan = document.getElementById('plan-picture');
  const kLogEntries = 200;
  // The switching modes in words, as the server wrote them into the header.
  let switchingWords = {};
  try { switchingWords = JSON.parse(switchingMode.dataset.words || '{}'); } catch (e) { switchingWords = {}; }

  function headers(withBody) {
    const result = { 'X-Imgctl-Request': '1' };
    if (token) result['X-Imgctl-Token'] = token;
    if (withBody) result['Content-Type'] = 'text/plain';
    return result;
  }

  // One request to the server's API: its JSON answer, or an Error with the server's reason.
  async function api(method, path, body) {
    const init = { method: method, headers: headers(body !== undefined), cache: 'no-store',
                   credentials: 'same-origin', redirect: 'error' };
    if (body !== undefined) init.body = body;
    const response = await fetch(path, init);
    let data = null;
    try { data = await response.json(); } catch (e) { data = null; }
    if (!response.ok) {
      throw new Error(data && typeof data.error === 'string' ? data.error
                                                              : 'HTTP ' + response.status);
    }
    if (data === null || typeof data !== 'object') throw new Error('no answer');
    return data;
  }

  function say(text, bad) {
    status.textContent = text;
    status.classList.toggle('bad', Boolean(bad));
  }

  // The controls by key (an item may stand more than once).
  const byKey = new Map();
  for (const control of document.querySelectorAll('.item [data-key]')) {
    const key = control.dataset.key;
    if (!byKey.has(key)) byKey.set(key, []);
    byKey.get(key).push(control);
  }

  // The last value the camera was read to hold, by key: what a control goes back to when a
  // change could not be sent and the camera cannot be asked again.
  const held = new Map();

  // The pairs "(key,value)" of a pair text, by key.
  function pairsOf(text) {
    const values = new Map();
    const pair = /\((-?\d+),(-?\d+)\)/g;
    let match;
    while ((match = pair.exec(text)) !== null) values.set(match[1], Number(match[2]));
    return values;
  }

  function outputOf(control) { return document.getElementById(control.id + '-value'); }

  // Shows a value the library holds in a control, as it is.
  function show(control, value) {
    const text = String(value);
    const output = outputOf(control);
    if (control.type === 'checkbox') {
      control.checked = value === 1;
      if (output) output.textContent = value === 1 ? 'On' : value === 0 ? 'Off' : text;
      return;
    }
    if (control.tagName === 'SELECT') {
      const offered = Array.from(control.options).some(
          (option) => option.value === text && !option.classList.contains('not-offered'));
      let extra = control.querySelector('option.not-offered');
      if (offered) {
        if (extra) extra.remove();
      } else {
        if (!extra) {
          extra = document.createElement('option');
          extra.className = 'not-offered';
          control.appendChild(extra);
        }
        extra.value = text;
        extra.textContent = text + ' (not offered)';
      }
      control.value = text;
      return;
    }
    if (control.tagName === 'INPUT') {
      control.value = text;
      if (output) output.textContent = text;
    }
  }

  function showAll(values) {
    for (const [key, controls] of byKey) {
      if (!values.has(key)) continue;
      held.set(key, values.get(key));
      for (const control of controls) show(control, values.get(key));
    }
  }

  // The boot's fallbacks as the server tells them (GET /api/status): the banner shows them, and
  // hides when there is none.
  async function refreshHealth() {
    const answer = await api('GET', '/api/status');
    const fallbacks = Array.isArray(answer.fallbacks) ? answer.fallbacks : [];
    health.replaceChildren();
    health.hidden = fallbacks.length === 0;
    if (fallbacks.length === 0) return;
    const heading = document.createElement('p');
    const strong = document.createElement('strong');
    strong.textContent = health.dataset.heading || '';
    heading.appendChild(strong);
    const list = document.createElement('ul');
    for (const fallback of fallbacks) {
      const item = document.createElement('li');
      item.dataset.kind = String(fallback.kind);
      item.textContent = String(fallback.text);
      list.appendChild(item);
    }
    health.append(heading, list);
  }

  // The day as the scheduler runs it (GET /api/plan). Drawing one takes seconds: one request at
  // a time, and one more after it when the day was asked for again meanwhile.
  let planRunning = false;
  let planAgain = false;
  function note(text) {
    const paragraph = document.createElement('p');
    paragraph.className = 'hint';
    paragraph.textContent = text;
    plan.replaceChildren(paragraph);
  }
  async function refreshPlan() {
    if (planRunning) {
      planAgain = true;
      return;
    }
    planRunning = true;
    try {
      do {
        planAgain = false;
        try {
          const answer = await api('GET', '/api/plan');
          if (answer.result !== true || typeof answer.svg !== 'string') {
            note('No picture of the day: ' + String(answer.why || 'the server drew none'));
            continue;
          }
          const picture = new DOMParser().parseFromString(answer.svg, 'image/svg+xml');
          if (picture.documentElement.nodeName !== 'svg') {
            note('No picture of the day: the server\'s picture does not parse');
            continue;
          }
          plan.replaceChildren(document.importNode(picture.documentElement, true));
        } catch (error) {
          note('No picture of the day: ' + error.message);
        }
      } while (planAgain);
    } finally {
      planRunning = false;
    }
  }

  // The newest entry first: the request, then each ISP call it caused.
  function logCalls(what, calls) {
    const entry = document.createElement('li');
    const head = document.createElement('strong');
    head.textContent = what;
    entry.appendChild(head);
    const list = document.createElement('ul');
    const lines = Array.isArray(calls) ? calls : [];
    if (lines.length === 0) {
      const none = document.createElement('li');
      none.textContent = 'no ISP call';
      list.appendChild(none);
    }
    for (const line of lines) {
      const item = document.createElement('li');
      item.textContent = String(line);
      list.appendChild(item);
    }
    entry.appendChild(list);
    log.insertBefore(entry, log.firstChild);
    while (log.children.length > kLogEntries) log.removeChild(log.lastChild);
  }

  async function refreshKey(key) {
    const answer = await api('GET', '/api/parameters?keys=' + encodeURIComponent(key));
    showAll(pairsOf(String(answer.pairs || '')));
  }

  // All values again (after a scheme switch or a reset): the results shown beside the items
  // belonged to the values before.
  async function reload() {
    for (const result of document.querySelectorAll('.item .result')) {
      result.textContent = '';
      result.className = 'result';
    }
    const all = await api('GET', '/api/parameters/all');
    showAll(pairsOf(String(all.pairs || '')));
    await refreshModes();
    await refreshHealth();
    refreshPlan();
  }

  // The header's scheme, the scheduler's permission and the switching mode, as the server reads
  // them.
  async function refreshModes() {
    const current = await api('GET', '/api/scheme');
    if (current.result === true) {
      scheme.value = String(current.scheme);
      paramMode.textContent = current.paramMode === 1 ? 'allowed'
        : current.paramMode === 0 ? 'stopped' : 'unknown';
      const mode = current.switchingMode;
      switchingMode.textContent = Object.hasOwn(switchingWords, String(mode))
        ? String(switchingWords[String(mode)])
        : typeof mode === 'number' && mode >= 0 ? 'off (value ' + String(mode) + ')' : 'unknown';
    }
  }

  // Every change waits for the one before it: the server may answer requests in any order,
  // and the value the library keeps must be the one the user chose last.
  let changes = Promise.resolve();
  function inTurn(change) {
    changes = changes.then(change, change);
    return changes;
  }

  // Sends (key,value); shows the library's result beside the item and the ISP calls in the
  // pane, then what the library holds now. A change that failed puts the control back to the
  // camera's value: read again, or the last one read when the camera cannot be asked.
  function send(control, value) { return inTurn(() => sendNow(control, value)); }
  async function sendNow(control, value) {
    const key = control.dataset.key;
    const result = document.getElementById(control.id + '-result');
    const pairs = '(' + key + ',' + value + ')';
    let why = '';
    try {
      const answer = await api('POST', '/api/parameters', pairs);
      if (answer.result !== 0) why = 'refused (' + String(answer.result) + ')';
      logCalls(pairs + (why ? ': ' + why : ''), answer.calls);
    } catch (error) {
      why = 'not sent: ' + error.message;
    }
    if (control.tagName !== 'BUTTON') {
      try {
        await refreshKey(key);
      } catch (error) {
        if (why && held.has(key)) showAll(new Map([[key, held.get(key)]]));
        say('reading ' + pairs + ': ' + error.message, true);
      }
    }
    if (!why) {
      result.textContent = 'ok';
      result.className = 'result ok';
      // A setting of the schedule changes the header and the day.
      try { await refreshModes(); } catch (error) { say('reading the modes: ' + error.message, true); }
      refreshPlan();
      return;
    }
    result.textContent = why + (control.tagName !== 'BUTTON' && held.has(key)
      ? '; back to ' + String(held.get(key)) + ', the camera\'s value' : '');
    result.className = 'result bad';
    try { await refreshHealth(); } catch (error) { say('reading the status: ' + error.message, true); }
  }

  for (const controls of byKey.values()) {
    for (const control of controls) {
      if (control.disabled) continue;
      if (control.tagName === 'BUTTON') {
        control.addEventListener('click', () => send(control, 1));
      } else if (control.type === 'checkbox') {
        control.addEventListener('change', () => send(control, control.checked ? 1 : 0));
      } else if (control.type === 'range') {
        const output = outputOf(control);
        control.addEventListener('input', () => { if (output) output.textContent = control.value; });
        control.addEventListener('change', () => send(control, control.value));
      } else if (control.tagName === 'SELECT') {
        control.addEventListener('change', () => { if (control.value !== '') send(control, control.value); });
      } else {
        control.addEventListener('change', () => {
          if (/^-?[0-9]{1,10}$/.test(control.value)) {
            send(control, control.value);
          } else {
            const result = document.getElementById(control.id + '-result');
            result.textContent = 'not a whole number';
            result.className = 'result bad';
          }
        });
      }
    }
  }

  // The scheme selector and the scheme buttons: the library's result, then the values again.
  function action(what, path, body, succeeded) {
    return inTurn(() => actionNow(what, path, body, succeeded));
  }
  async function actionNow(what, path, body, succeeded) {
    say(what + ' ...');
    try {
      const answer = await api('POST', path, body);
      const ok = succeeded(answer.result);
      const outcome = ok ? ': ok' : ': refused (' + String(answer.result) + ')';
      say(what + outcome, !ok);
      logCalls(what + outcome, answer.calls);
    } catch (error) {
      say(what + ': ' + error.message, true);
    }
    try { await reload(); } catch (error) { say(what + ': reading the values: ' + error.message, true); }
  }
  scheme.addEventListener('change', () => action('Scheme ' + scheme.value, '/api/scheme',
                                                 scheme.value, (result) => result === true));
  document.getElementById('save').addEventListener(
      'click', () => action('Save', '/api/flush', '', (result) => result === 0));
  document.getElementById('reset-last').addEventListener(
      'click', () => action('Reset to last saved', '/api/reset/last', '', (result) => result === true));
  // A factory reset removes every saved scheme of the channel: the user confirms it first.
  document.getElementById('reset-factory').addEventListener('click', () => {
    if (!window.confirm('Factory reset: every scheme of this channel goes back to the factory ' +
                        'values, and the saved settings are removed. Reset?')) {
      say('Factory reset: cancelled');
      return;
    }
    action('Factory reset', '/api/reset/factory', '', (result) => result === true);
  });

  refreshPlan();

  // The tab strip: a click or the arrow keys (Home, End) choose the tab shown.
  const tabs = Array.from(document.querySelectorAll('[role="tab"]'));
  function choose(tab, focus) {
    for (const other of tabs) {
      const chosen = other === tab;
      other.setAttribute('aria-selected', chosen ? 'true' : 'false');
      other.tabIndex = chosen ? 0 : -1;
      document.getElementById(other.getAttribute('aria-controls')).hidden = !chosen;
    }
    if (focus) tab.focus();
  }
  tabs.forEach((tab, index) => {
    tab.addEventListener('click', () => choose(tab, false));
    tab.addEventListener('keydown', (event) => {
      let next = -1;
      if (event.key === 'ArrowRight') next = (index + 1) % tabs.length;
      else if (event.key === 'ArrowLeft') next = (index - 1 + tabs.length) % tabs.length;
      else if (event.key === 'Home') next = 0;
      else if (event.key === 'End') next = tabs.length - 1;
      if (next >= 0) {
        event.preventDefault();
        choose(tabs[next], true);
      }
    });
  });
})();
