// What every part of the page shares: the page's object for tests and benchmarks, making elements, and the small
// JSON requests that carry what the user does to the server. Text from the server is only ever set as text, never
// as markup.

export const $ = (selector) => document.querySelector(selector);

// For tests and benchmarks: how many frames the page has drawn, and when the last one was (each also raises the
// document's 'gaugehost-frame' event); whether the panel is at rest with every frame drawn ('gaugehost-rest').
// `ready` once the state the page opens in (the link's, or the panel's start state) has been asked for.
export const page = (window.gaugehost = {
  frames: 0, version: 0, lastFrameAt: 0, atRest: false, panel: null, values: null, ready: false, state: null,
});

export function element(tag, properties = {}, children = []) {
  const e = document.createElement(tag);
  Object.assign(e, properties);
  for (const c of children) e.append(c);
  return e;
}

// A box's place on the panel, in percent of the panel's size, so that it follows the panel at any size.
export function placeOnPanel(e, box, panel) {
  Object.assign(e.style, {
    left: `${(100 * box.x) / panel.width}%`, top: `${(100 * box.y) / panel.height}%`,
    width: `${(100 * box.width) / panel.width}%`, height: `${(100 * box.height) / panel.height}%`,
  });
}

export function showProblem(text) {
  $('#problem').textContent = text || '';
}

// The server's reply; on a refusal `error` says why (and the problem line shows it).
export async function post(path, body) {
  try {
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    const reply = await response.json().catch(() => ({ error: response.statusText }));
    showProblem(response.ok ? '' : reply.error);
    return response.ok ? reply : { ...reply, error: reply.error || response.statusText };
  } catch (error) {
    showProblem('the server does not answer: ' + error.message);
    return { error: 'the server does not answer: ' + error.message };
  }
}

let lastInput = null;  // the control the user moved last, left alone by updates for a moment
let lastInputAt = 0;

function touched(control) {
  lastInput = control;
  lastInputAt = performance.now();
}

// A control whose request is still on its way is not set back by values that were sent before it arrived.
const sending = new Map();  // control: requests in flight
export async function sendFrom(control, path, body) {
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

export function busy(control) {
  return sending.has(control) || (control === lastInput && performance.now() - lastInputAt < 600);
}

// Values arrive as numbers, or as "NaN", "Infinity" and "-Infinity".
export function formatValue(v) {
  const n = Number(v);
  if (!Number.isFinite(n)) return String(v);
  return Number.isInteger(n) ? String(n) : String(Number(n.toPrecision(6)));
}
