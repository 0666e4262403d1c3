// The failures the panel's modules list: each a box that puts it in force, with what it does in words.
import { $, busy, element, sendFrom } from './common.js';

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
