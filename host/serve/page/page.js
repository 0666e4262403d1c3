// The live panel's page: what the server pushes (panel, values, frames) drawn as it comes, and what the user does
// sent back as small JSON requests. Text from the server is only ever set as text, never as markup.
'use strict';

const $ = (selector) => document.querySelector(selector);
const canvas = $('#panel');
const context = canvas.getContext('2d');

// For tests and benchmarks: how many frames the page has drawn, and when the last one was (each also raises the
// document's 'gaugehost-frame' event); whether the panel is at rest with every frame drawn ('gaugehost-rest').
// `ready` once the state the page opens in (the link's, or the panel's start state) has been asked for.
const page = (window.gaugehost = {
  frames: 0, version: 0, lastFrameAt: 0, atRest: false, panel: null, values: null, ready: false, state: null,
});

let panel = null;
const rows = new Map();  // variable id: its rows (one per gauge that reads it)
let lastInput = null;    // the control the user moved last, left alone by updates for a moment
let lastInputAt = 0;

function element(tag, properties = {}, children = []) {
  const e = document.createElement(tag);
  Object.assign(e, properties);
  for (const c of children) e.append(c);
  return e;
}

function showProblem(text) {
  $('#problem').textContent = text || '';
}

async function post(path, body) {
  try {
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    const reply = await response.json().catch(() => ({ error: response.statusText }));
    showProblem(response.ok ? '' : reply.error);
    return reply;
  } catch (error) {
    showProblem('the server does not answer: ' + error.message);
    return { error: error.message };
  }
}

function touched(control) {
  lastInput = control;
  lastInputAt = performance.now();
}

// A control whose request is still on its way is not set back by values that were sent before it arrived.
const sending = new Map();  // control: requests in flight
async function sendFrom(control, path, body) {
  touched(control);
  sending.set(control, (sending.get(control) || 0) + 1);
  try {
    return await post(path, body);
  } finally {
    const left = sending.get(control) - 1;
    if (left) sending.set(control, left);
    else sending.delete(control);
    touched(control);
  }
}

function busy(control) {
  return sending.has(control) || (control === lastInput && performance.now() - lastInputAt < 600);
}

// Values arrive as numbers, or as "NaN", "Infinity" and "-Infinity".
function formatValue(v) {
  const n = Number(v);
  if (!Number.isFinite(n)) return String(v);
  return Number.isInteger(n) ? String(n) : String(Number(n.toPrecision(6)));
}

// --- the panel's structure ---

function layout(next) {
  panel = page.panel = next;
  $('#panel-name').textContent = `${next.panel} (modules from ${next.gauge_dir})`;

  const windows = $('#window');
  const named = (w) => (w.title ? `${w.section}: ${w.title}` : w.section);
  windows.replaceChildren(element('option', { value: '', textContent: 'every window' }),
    ...next.windows.map((w) => element('option', { value: w.section, textContent: named(w) })));
  windows.value = next.window;
  $('#window-choice').hidden = next.windows.length < 2;
  // Each window shown with its name above it, where it stands in the picture.
  $('#captions').replaceChildren(...next.windows.filter((w) => w.x !== null).map((w) => {
    const caption = element('span', { textContent: named(w) });
    Object.assign(caption.style, { left: `${(100 * w.x) / next.width}%`, maxWidth: `${(100 * w.width) / next.width}%` });
    return caption;
  }));
  $('#stage').classList.toggle('captioned', next.windows.length >= 2);
  actualSize();

  layoutVariables(next);
  layoutFailures(next);
  layoutErrors(next);
  layoutAreas(next);
  layoutStates(next);

  const files = $('#scenario-file');
  const chosen = files.value;
  files.replaceChildren(...(next.scenarios.length
    ? next.scenarios.map((name) => element('option', { value: name, textContent: name }))
    : [element('option', { value: '', textContent: "(none in the panel's folder)" })]));
  if (next.scenarios.includes(chosen)) files.value = chosen;
  if (page.values) update(page.values);
  openOnce();
}

// Once both the panel and its values have come, the first time: the state the page opens in.
function openOnce() {
  if (opened || !panel || !page.values) return;
  opened = true;
  openState(panel).then(() => {
    page.ready = true;
    document.dispatchEvent(new CustomEvent('gaugehost-ready'));
    keepState(page.values);
  });
}

function layoutVariables(next) {
  rows.clear();
  const groups = next.gauges.map((gauge) => {
    const title = element('h3', { textContent: gauge.name }, [element('small', { textContent: gauge.module })]);
    const lines = gauge.variables.map((v) => {
      const slider = element('input', {
        type: 'range', min: v.min, max: v.max, step: 'any', value: Math.min(Math.max(0, v.min), v.max),
        ariaLabel: `${v.id} ${v.name}, ${v.unit}`,
        title: `${v.min} to ${v.max} (${v.found === 'limits' ? 'where the gauge stops changing'
          : v.found === 'turn' ? 'half a turn of its slowest element each way' : 'a default range'})`,
      });
      slider.dataset.variable = v.id;
      const box = element('input', {
        type: 'text', value: '0', spellcheck: false, title: 'any value: press Enter', ariaLabel: `${v.id} ${v.name}`,
      });
      box.dataset.variable = v.id;
      slider.addEventListener('input', () => {
        changedByHand();
        box.value = formatValue(slider.value);
        sendFrom(slider, '/api/set', { id: v.id, value: Number(slider.value) });
      });
      box.addEventListener('change', () => {
        changedByHand();
        sendFrom(box, '/api/set', { id: v.id, value: box.value.trim() });
      });
      const words = element('div', { className: 'words' }, [
        element('span', { className: 'name', textContent: `${v.id} ${v.name}` + (v.unit ? `, ${v.unit}` : '') }),
        element('small', { textContent: `read by ${v.read_by.join(', ')}` })]);
      const line = element('div', { className: 'variable' }, [words, slider, box]);
      line.dataset.variable = v.id;
      if (!rows.has(v.id)) rows.set(v.id, []);
      rows.get(v.id).push({ slider, box });
      return line;
    });
    if (gauge.error) lines.push(element('p', { className: 'note', textContent: 'not running' }));
    return element('div', { className: 'group' }, [title, ...lines]);
  });
  $('#variable-groups').replaceChildren(...groups);
}

function layoutFailures(next) {
  const list = next.failures.map((f) => {
    const box = element('input', { type: 'checkbox' });
    box.dataset.failure = f.key;
    box.addEventListener('change', () => sendFrom(box, '/api/failure', { key: f.key, on: box.checked }));
    const does = element('p', { className: 'does', textContent: f.does });
    const label = element('label', { className: 'failure', title: f.effects.join('\n') },
      [box, ' ', element('span', { textContent: `key ${f.key}` }), does]);
    label.dataset.failure = f.key;
    return label;
  });
  $('#failure-list').replaceChildren(...(list.length ? list : [element('p', { className: 'note', textContent: 'No module lists a failure.' })]));
}

// A gauge that is not running shows its error where it stands.
function layoutErrors(next) {
  const boxes = next.gauges.filter((g) => g.error).map((g) => {
    const box = element('div', { className: 'gauge-error' }, [
      element('strong', { textContent: `${g.module}: not running` }), element('span', { textContent: g.error })]);
    box.dataset.module = g.module;
    Object.assign(box.style, {
      left: `${(100 * g.x) / next.width}%`, top: `${(100 * g.y) / next.height}%`,
      width: `${(100 * g.width) / next.width}%`, height: `${(100 * g.height) / next.height}%`,
    });
    return box;
  });
  $('#overlays').replaceChildren(...boxes);
}

// --- the mouse areas: outlined on hover, each one a button (Tab, Enter), a knob's halves on the arrow keys and
// the wheel ---

const areaWords = (gauge, area) => `${gauge.name}${area.part ? ', ' + area.part : ''}: a click ${area.says}`;

function clickArea(area) {
  return post('/api/click', { x: Math.floor(area.x + area.width / 2), y: Math.floor(area.y + area.height / 2) });
}

// The gauge's area that moves the way asked (+1 raising or up, -1 lowering or down), if it has one.
const areaTowards = (gauge, direction) => gauge.areas.find((a) => a.direction === direction);

function layoutAreas(next) {
  const buttons = [];
  for (const gauge of next.gauges) {
    for (const area of gauge.areas) {
      const words = areaWords(gauge, area);
      const button = element('button', { type: 'button', className: 'area', title: words, ariaLabel: words });
      button.dataset.module = gauge.module;
      button.dataset.direction = area.direction;
      Object.assign(button.style, {
        left: `${(100 * area.x) / next.width}%`, top: `${(100 * area.y) / next.height}%`,
        width: `${(100 * area.width) / next.width}%`, height: `${(100 * area.height) / next.height}%`,
      });
      const hint = () => {
        $('#hint').textContent = words;
        canvas.style.cursor = 'pointer';
      };
      button.addEventListener('mouseenter', hint);
      button.addEventListener('focus', hint);
      button.addEventListener('mouseleave', () => { canvas.style.cursor = 'default'; });
      // A pointer's click lands where it is; Enter or Space (no pointer) on the area's middle.
      button.addEventListener('click', (event) => (event.detail ? post('/api/click', panelPoint(event)) : clickArea(area)));
      button.addEventListener('keydown', (event) => {
        const direction = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1 }[event.key];
        const towards = direction && areaTowards(gauge, direction);
        if (!towards) return;
        event.preventDefault();
        clickArea(towards);
      });
      button.addEventListener('wheel', (event) => {
        const towards = event.deltaY && areaTowards(gauge, event.deltaY < 0 ? 1 : -1);
        if (!towards) return;
        event.preventDefault();
        clickArea(towards);
      }, { passive: false });
      buttons.push(button);
    }
  }
  $('#areas').replaceChildren(...buttons);
}

// --- flight states, and the state kept in the page's address ---

let opened = false;

function layoutStates(next) {
  $('#state-list').replaceChildren(...next.states.map((s) => {
    const button = element('button', { type: 'button', textContent: s.title, title: s.what });
    button.dataset.state = s.key;
    button.addEventListener('click', () => applyState(s));
    return button;
  }));
}

// A value moved by hand after a link's state: the link is where it started. (The server says it for its own
// flight states, whoever changed them.)
function changedByHand() {
  const name = $('#state-name');
  if (page.state === 'link' && !name.textContent.endsWith(', then changed')) name.textContent += ', then changed';
}

// The state the server's values started from, in words.
function showState(values) {
  if (page.state === 'link' || !panel) return;
  const s = values.state && panel.states.find((x) => x.key === values.state.key);
  if (s) {
    page.state = s.key;
    $('#state-name').textContent = `${s.title}: ${s.what}` + (values.state.changed ? ', then changed' : '');
  } else if (values.scenario) {
    page.state = 'scenario';
    $('#state-name').textContent = `as ${values.scenario.name} begins`;
  }
}

async function applyState(state) {
  page.state = state.key;
  await post('/api/flight-state', { state: state.key });
}

// The address's state: "#v=61:120,74:3000&f=6&light=night".
function readAddress() {
  const fields = new URLSearchParams(location.hash.slice(1));
  if (!fields.has('v')) return null;
  const variables = {};
  for (const pair of fields.get('v').split(',').filter(Boolean)) {
    const [id, value] = pair.split(':');
    variables[id] = value;
  }
  const failures = (fields.get('f') || '').split(',').filter(Boolean).map(Number);
  return { variables, failures, light: fields.get('light') === 'night' ? 'night' : 'day' };
}

// The state the page opens in: the link's, or else the server's as it is (it started in its start state, an
// aircraft on the ground, or a scenario's first values; another page may have changed it since).
async function openState(next) {
  const kept = readAddress();
  if (!kept) {
    showState(page.values);
    return;
  }
  page.state = 'link';
  $('#state-name').textContent = 'as the link kept it';
  // Only the failures that differ: each one said in the log.
  const now = page.values ? page.values.failures : [];
  const differ = next.failures.map((f) => f.key).filter((key) => kept.failures.includes(key) !== now.includes(key));
  await Promise.all([
    ...Object.entries(kept.variables).map(([id, value]) => post('/api/set', { id: Number(id), value })),
    ...differ.map((key) => post('/api/failure', { key, on: kept.failures.includes(key) })),
    post('/api/light', { light: kept.light }),
  ]);
}

const sorted = (values) => Object.entries(values.variables).sort((a, b) => Number(a[0]) - Number(b[0]));

function scenarioLine(values) {
  return '0 ' + sorted(values).map(([id, v]) => `${id}=${formatValue(v)}`).join(' ');
}

function setOptions(values) {
  return sorted(values).map(([id, v]) => `--set ${id}=${formatValue(v)}`).join(' ');
}

// The address follows the values, so that a link opens the page as it is now.
function keepState(values) {
  const v = sorted(values).map(([id, value]) => `${id}:${formatValue(value)}`).join(',');
  const hash = `#v=${v}&f=${values.failures.join(',')}&light=${values.light}`;
  if (location.hash !== hash) history.replaceState(null, '', hash);
}

async function copy(text) {
  $('#kept').value = text;
  $('#kept').select();
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // No clipboard for this page (not a secure origin): the text stands selected in its box.
  }
}

// --- values ---

function update(values) {
  page.values = values;
  for (const [id, value] of Object.entries(values.variables)) {
    for (const { slider, box } of rows.get(Number(id)) || []) {
      const n = Number(value);
      if (!busy(slider) && Number.isFinite(n)) slider.value = n;
      if (!busy(box) && document.activeElement !== box) box.value = formatValue(value);
    }
  }
  for (const box of document.querySelectorAll('#failure-list input')) {
    if (!busy(box)) box.checked = values.failures.includes(Number(box.dataset.failure));
  }
  if (!busy($('#lighting'))) {
    for (const radio of document.querySelectorAll('#lighting input')) radio.checked = radio.value === values.light;
  }
  $('#window').value = values.window;

  const s = values.scenario;
  const play = $('#scenario-play'), time = $('#scenario-time');
  play.disabled = time.disabled = !s;
  if (s) {
    play.textContent = s.playing ? 'Pause' : 'Play';
    time.max = s.duration;
    if (!busy(time)) time.value = s.time;
    $('#scenario-clock').textContent = `${s.name}: ${s.time.toFixed(1)} / ${s.duration.toFixed(1)} s`;
  }
  // A notice from outside (the build's errors while a gauge is written) stands above the panel until it clears.
  $('#notice').textContent = values.notice || '';
  $('#notice').hidden = !values.notice;
  if (page.ready) {
    keepState(values);
    showState(values);
  }
  $('#log-lines').replaceChildren(...values.log.slice(-12).map((line) => element('li', { textContent: line })));
}

// --- frames: rectangles of PNG laid on the canvas in the order they came ---

let drawing = Promise.resolve();

function decode(base64) {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return createImageBitmap(new Blob([bytes], { type: 'image/png' }));
}

async function drawFrame(frame) {
  const images = await Promise.all(frame.patches.map((p) => decode(p.png)));
  if (frame.whole && (canvas.width !== frame.width || canvas.height !== frame.height)) {
    canvas.width = frame.width;
    canvas.height = frame.height;
    actualSize();
  }
  frame.patches.forEach((p, i) => context.drawImage(images[i], p.x, p.y));
  if (frame.whole) askScale();
  page.frames += 1;
  page.version = frame.version;
  page.lastFrameAt = performance.now();
  document.dispatchEvent(new CustomEvent('gaugehost-frame', { detail: frame.version }));
}

// --- the pointer on the panel ---

function panelPoint(event) {
  const r = canvas.getBoundingClientRect();
  return {
    x: Math.floor(((event.clientX - r.left) * panel.width) / r.width),
    y: Math.floor(((event.clientY - r.top) * panel.height) / r.height),
  };
}

function under({ x, y }) {
  if (!panel) return {};
  for (const gauge of [...panel.gauges].reverse()) {
    if (x < gauge.x || y < gauge.y || x >= gauge.x + gauge.width || y >= gauge.y + gauge.height) continue;
    const area = gauge.areas.find((a) => x >= a.x && y >= a.y && x < a.x + a.width && y < a.y + a.height);
    return { gauge, area };
  }
  return {};
}

canvas.addEventListener('mousemove', (event) => {
  const { gauge, area } = under(panelPoint(event));
  canvas.style.cursor = area ? 'pointer' : 'default';
  $('#hint').textContent = gauge ? (area ? areaWords(gauge, area) : gauge.name) : '\u00a0';
});

canvas.addEventListener('click', (event) => post('/api/click', panelPoint(event)));

// --- the other controls ---

for (const radio of document.querySelectorAll('#lighting input')) {
  radio.addEventListener('change', () => sendFrom($('#lighting'), '/api/light', { light: radio.value }));
}
$('#window').addEventListener('change', (event) => post('/api/window', { window: event.target.value }));
// 1:1: each panel unit on one device pixel, however large or small that makes the panel; otherwise the panel fits
// the page. Either way the server draws it at the size shown, one picture pixel on each device pixel.
const actual = () => $('#actual-size').getAttribute('aria-pressed') === 'true';
function actualSize() {
  $('#stage').classList.toggle('actual', actual());
  canvas.style.width = actual() && panel ? `${panel.width / devicePixelRatio}px` : '';
  askScale();
}

let scaleAsked = 0;
function askScale() {
  if (!panel) return;
  const shown = canvas.getBoundingClientRect().width;
  const scale = actual() ? 1 : (shown * devicePixelRatio) / panel.width;
  // A change under a pixel across the panel is not worth a new picture.
  if (!(scale > 0) || Math.abs(scale - panel.scale) * panel.width < 1 || Math.abs(scale - scaleAsked) * panel.width < 1) return;
  scaleAsked = scale;
  post('/api/view', { scale });
}
new ResizeObserver(() => askScale()).observe($('#stage'));
$('#actual-size').addEventListener('click', () => {
  const button = $('#actual-size');
  button.setAttribute('aria-pressed', String(button.getAttribute('aria-pressed') !== 'true'));
  actualSize();
});
$('#copy-scenario').addEventListener('click', () => page.values && copy(scenarioLine(page.values)));
$('#copy-set').addEventListener('click', () => page.values && copy(setOptions(page.values)));
$('#scenario-load').addEventListener('click', () => {
  const file = $('#scenario-file').value;
  if (file) post('/api/scenario', { file });
});
$('#scenario-play').addEventListener('click', () =>
  post('/api/play', { playing: !(page.values && page.values.scenario && page.values.scenario.playing) }));
$('#scenario-time').addEventListener('input', (event) => {
  sendFrom(event.target, '/api/seek', { time: Number(event.target.value) });
});

// --- the one long-lived connection ---

const events = new EventSource('/events');
events.addEventListener('open', () => {
  $('#status').textContent = 'live';
  $('#status').className = 'up';
});
events.addEventListener('error', () => {
  $('#status').textContent = 'reconnecting';
  $('#status').className = 'down';
});
events.addEventListener('panel', (event) => layout(JSON.parse(event.data)));
// At rest once the server's last word says nothing moves and every frame that came has been drawn (the server
// sends a tick's values before its frames).
let rest = false;
let pendingFrames = 0;
function restCheck() {
  const now = rest && pendingFrames === 0;
  if (now && !page.atRest) document.dispatchEvent(new CustomEvent('gaugehost-rest'));
  page.atRest = now;
}
events.addEventListener('values', (event) => {
  const values = JSON.parse(event.data);
  rest = Boolean(values.at_rest);
  update(values);
  openOnce();
  restCheck();
});
events.addEventListener('frame', (event) => {
  const frame = JSON.parse(event.data);
  pendingFrames += 1;
  restCheck();
  drawing = drawing
    .then(() => drawFrame(frame))
    .catch((error) => showProblem('a frame could not be drawn: ' + error))
    .finally(() => {
      pendingFrames -= 1;
      restCheck();
    });
});
