// The failures the panel's modules list: each a box that puts it in force, with what it does in words.
import { $, busy, element, page, placeOnPanel, sendFrom } from './common.js';

export function failureLine(f) {
  const box = element('input', { type: 'checkbox' });
  box.dataset.failure = f.key;
  box.addEventListener('change', () => sendFrom(box, '/api/failure', { key: f.key, on: box.checked }));
  const does = element('p', { className: 'does', textContent: f.does });
  const label = element('label', { className: 'failure', title: f.effects.join('\n') },
    [box, ' ', element('span', { textContent: `key ${f.key}` }), does]);
  label.dataset.failure = f.key;
  return label;
}

export function layoutFailures(next) {
  const list = next.failures.map(failureLine);
  $('#failure-list').replaceChildren(...(list.length ? list : [element('p', { className: 'note', textContent: 'No module lists a failure.' })]));
}

export function updateFailures(values) {
  for (const box of document.querySelectorAll('input[data-failure]')) {
    if (!busy(box)) box.checked = values.failures.includes(Number(box.dataset.failure));
  }
}

// The failures that change a gauge, from each failure's effects ("Name: what it does").
export const failuresOf = (gauge, failures) => failures.filter((f) => f.effects.some((e) => e.startsWith(`${gauge.name}: `)));

// A gauge with a failure in force is marked on the panel with what the failure does to it; laid out again only when
// the failures in force change.
let marked = '';
export function markFailures(values, again = false) {
  const panel = page.panel;
  const now = values.failures.join();
  if (!panel || (now === marked && !again)) return;
  marked = now;
  const inForce = panel.failures.filter((f) => values.failures.includes(f.key));
  $('#marks').replaceChildren(...panel.gauges.flatMap((g) => {
    const failures = failuresOf(g, inForce);
    if (!failures.length) return [];
    const words = failures.map((f) => `failure ${f.key}: ` +
      f.effects.find((e) => e.startsWith(`${g.name}: `)).slice(g.name.length + 2).replace(/ \(.*\)$/, ''));
    const mark = element('div', { className: 'failed' }, [element('span', { textContent: words.join('; ') })]);
    mark.dataset.module = g.module;
    placeOnPanel(mark, g, panel);
    return [mark];
  }));
}
