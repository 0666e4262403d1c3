// One gauge at a time, beside the panel: its variables, the failures that touch it, its mouse areas, and where its
// catalogue page is. A gauge is chosen from the list, by its name on the panel, or by a click on it.
import { $, element, page, placeOnPanel } from './common.js';
import { areaWords, clickArea } from './areas.js';
import { failureLine, failuresOf, updateFailures } from './failures.js';
import { updateVariables, variableRow } from './variables.js';

let shown = null;  // the gauge inspected: its module and window, which stay across a new panel

const same = (a, b) => a && b && a.module === b.module && a.window === b.window;

export function layoutInspector(next) {
  const open = (gauge) => () => inspect(gauge);
  $('#gauge-list').replaceChildren(...next.gauges.map((g) => {
    const button = element('button', { type: 'button', textContent: g.name, title: `${g.module} in ${g.window}` });
    button.dataset.module = g.module;
    button.addEventListener('click', open(g));
    return button;
  }));
  // Each gauge's name on the panel, at its top left (shown with the switch).
  $('#names').replaceChildren(...next.gauges.map((g) => {
    const name = element('button', { type: 'button', className: 'gauge-name', textContent: g.name, title: 'inspect' });
    name.dataset.module = g.module;
    placeOnPanel(name, { x: g.x, y: g.y, width: g.width, height: 0 }, next);
    name.style.height = '';
    name.addEventListener('click', open(g));
    return name;
  }));
  const again = next.gauges.find((g) => same(g, shown));
  if (again) inspect(again, false);
  else close();
}

export function inspect(gauge, scroll = true) {
  shown = { module: gauge.module, window: gauge.window };
  const panel = page.panel;
  $('#inspector-name').textContent = gauge.name;
  $('#inspector-what').replaceChildren(`${gauge.module}, in ${gauge.window}. Its catalogue page: `,
    element('code', { textContent: `docs/gauges/${gauge.module}.md` }), ' in the project (not served here).');
  $('#inspector-variables').replaceChildren(...(gauge.variables.length ? gauge.variables.map(variableRow)
    : [element('p', { className: 'note', textContent: gauge.error ? 'not running' : 'It reads no variable.' })]));
  const failures = failuresOf(gauge, panel.failures);
  $('#inspector-failures').replaceChildren(...(failures.length ? failures.map(failureLine)
    : [element('p', { className: 'note', textContent: 'No failure changes it.' })]));
  $('#inspector-areas').replaceChildren(...(gauge.areas.length ? gauge.areas.map((a) => {
    const click = element('button', { type: 'button', textContent: 'Click' });
    click.addEventListener('click', () => clickArea(a));
    return element('li', {}, [click, ' ', areaWords(gauge, a)]);
  }) : [element('li', { className: 'note', textContent: 'Nothing on it answers a click.' })]));
  for (const e of document.querySelectorAll('[data-inspected]')) delete e.dataset.inspected;
  for (const e of document.querySelectorAll(`#gauge-list [data-module="${CSS.escape(gauge.module)}"]`)) e.dataset.inspected = '';
  $('#inspector').hidden = false;
  if (scroll) $('#controls').scrollTo({ top: 0 });
  if (page.values) {
    updateVariables(page.values);
    updateFailures(page.values);
  }
}

function close() {
  shown = null;
  $('#inspector').hidden = true;
  for (const e of document.querySelectorAll('[data-inspected]')) delete e.dataset.inspected;
}

$('#inspector-close').addEventListener('click', close);
$('#show-names').addEventListener('change', (event) => $('#stage').classList.toggle('names', event.target.checked));
