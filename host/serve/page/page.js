// The live panel's page: what the server pushes over one long-lived connection (panel, values, frames) handed to
// the parts of the page as it comes. Each part is a module of its own; this one only joins them.
import { $, busy, element, page, sendFrom, showProblem } from './common.js';
import { layoutPicture, drawFrame } from './picture.js';
import { layoutAreas } from './areas.js';
import { layoutVariables, updateVariables } from './variables.js';
import { layoutFailures, markFailures, updateFailures } from './failures.js';
import { layoutInspector } from './one_gauge.js';
import { layoutStates, openState, showState, keepState } from './states.js';
import { layoutScenario, updateScenario } from './scenario.js';

let opened = false;

// The panel's structure without its scale: a new scale (asked for by this page or another) needs no new controls,
// which would lose the user's place among them.
const structure = (panel) => JSON.stringify({ ...panel, scale: 0 });

function layout(next) {
  const same = page.panel && structure(page.panel) === structure(next);
  page.panel = next;
  if (same) return;
  $('#panel-name').textContent = `${next.panel} (modules from ${next.gauge_dir})`;
  layoutPicture(next);
  layoutVariables(next);
  layoutFailures(next);
  layoutAreas(next);
  layoutInspector(next);
  layoutStates(next);
  layoutScenario(next);
  if (page.values) {
    update(page.values);
    markFailures(page.values, true);
  }
  openOnce();
}

// Once both the panel and its values have come, the first time: the state the page opens in.
function openOnce() {
  if (opened || !page.panel || !page.values) return;
  opened = true;
  openState(page.panel).then(() => {
    page.ready = true;
    document.dispatchEvent(new CustomEvent('gaugehost-ready'));
    keepState(page.values);
  });
}

function update(values) {
  page.values = values;
  updateVariables(values);
  updateFailures(values);
  markFailures(values);
  if (!busy($('#lighting'))) {
    for (const radio of document.querySelectorAll('#lighting input')) radio.checked = radio.value === values.light;
  }
  $('#window').value = values.window;
  updateScenario(values);
  // A notice from outside (the build's errors while a gauge is written) stands above the panel until it clears.
  $('#notice').textContent = values.notice || '';
  $('#notice').hidden = !values.notice;
  if (page.ready) {
    keepState(values);
    showState(values);
  }
  $('#log-lines').replaceChildren(...values.log.slice(-12).map((line) => element('li', { textContent: line })));
}

for (const radio of document.querySelectorAll('#lighting input')) {
  radio.addEventListener('change', () => sendFrom($('#lighting'), '/api/light', { light: radio.value }));
}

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
let drawing = Promise.resolve();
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
