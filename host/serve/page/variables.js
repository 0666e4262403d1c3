// Every variable the panel's modules read, by gauge: a slider over its range and a box for any value.
import { $, busy, element, formatValue, sendFrom } from './common.js';
import { changedByHand } from './states.js';

const rows = new Map();  // variable id: its rows (one per gauge that reads it)

export function layoutVariables(next) {
  rows.clear();
  const groups = next.gauges.map((gauge) => {
    const title = element('h3', { textContent: gauge.name }, [element('small', { textContent: gauge.module })]);
    const lines = gauge.variables.map((v) => variableRow(v));
    if (gauge.error) lines.push(element('p', { className: 'note', textContent: 'not running' }));
    return element('div', { className: 'group' }, [title, ...lines]);
  });
  $('#variable-groups').replaceChildren(...groups);
}

function variableRow(v) {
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
}

export function updateVariables(values) {
  for (const [id, value] of Object.entries(values.variables)) {
    for (const { slider, box } of rows.get(Number(id)) || []) {
      const n = Number(value);
      if (!busy(slider) && Number.isFinite(n)) slider.value = n;
      if (!busy(box) && document.activeElement !== box) box.value = formatValue(value);
    }
  }
}
