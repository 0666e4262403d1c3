// Flight states, and the state kept in the page's address (a link to the page opens that state again).
import { $, element, formatValue, page, post } from './common.js';

export function layoutStates(next) {
  $('#state-list').replaceChildren(...next.states.map((s) => {
    const button = element('button', { type: 'button', textContent: s.title, title: s.what });
    button.dataset.state = s.key;
    button.addEventListener('click', () => applyState(s));
    return button;
  }));
}

// A value moved by hand after a link's state: the link is where it started. (The server says it for its own
// flight states, whoever changed them.)
export function changedByHand() {
  const name = $('#state-name');
  if (page.state === 'link' && !name.textContent.endsWith(', then changed')) name.textContent += ', then changed';
}

// The state the server's values started from, in words.
export function showState(values) {
  if (page.state === 'link' || !page.panel) return;
  const s = values.state && page.panel.states.find((x) => x.key === values.state.key);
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
export async function openState(next) {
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

// The address follows the values, so that a link opens the page as it is now.
export function keepState(values) {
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

$('#copy-scenario').addEventListener('click', () => page.values &&
  copy('0 ' + sorted(page.values).map(([id, v]) => `${id}=${formatValue(v)}`).join(' ')));
$('#copy-set').addEventListener('click', () => page.values &&
  copy(sorted(page.values).map(([id, v]) => `--set ${id}=${formatValue(v)}`).join(' ')));
