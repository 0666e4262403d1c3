// Every variable the panel's modules read, by gauge: a slider over its raw range and a box that shows and takes the
// value in its everyday unit, the raw number beside it; a refused value is marked in its box, the reason beside it.
import { $, busy, element, formatValue, sendFrom } from './common.js';
import { changedByHand } from './states.js';
import { everydayText, hasEveryday, rawFrom } from './units.js';

const rows = new Map();  // variable id: its rows (one per gauge that reads it, and the inspector's)

export function layoutVariables(next) {
  rows.clear();
  const groups = next.gauges.map((gauge) => {
    const title = element('h3', { textContent: gauge.name }, [element('small', { textContent: gauge.module })]);
    const lines = gauge.variables.map((v) => variableRow(v));
    if (gauge.error) lines.push(element('p', { className: 'note', textContent: 'not running' }));
    const group = element('div', { className: 'group' }, [title, ...lines]);
    group.dataset.module = gauge.module;
    return group;
  });
  $('#variable-groups').replaceChildren(...groups);
  search();
}

export function variableRow(v) {
  const slider = element('input', {
    type: 'range', min: v.min, max: v.max, step: 'any', value: Math.min(Math.max(0, v.min), v.max),
    ariaLabel: `${v.id} ${v.name}, ${v.unit}`,
    title: `${v.min} to ${v.max} (${v.found === 'limits' ? 'where the gauge stops changing'
      : v.found === 'turn' ? 'half a turn of its slowest element each way' : 'a default range'})`,
  });
  slider.dataset.variable = v.id;
  const unit = v.everyday ? v.everyday.unit : v.positions.length ? v.positions.map((p) => p.words).join(' / ') : '';
  const box = element('input', {
    type: 'text', value: '0', spellcheck: false, ariaLabel: `${v.id} ${v.name}` + (unit ? ` in ${unit}` : ''),
    title: (unit ? `in ${unit}, ` : '') + 'or any value (NaN, inf, 1e9): press Enter',
  });
  box.dataset.variable = v.id;
  const raw = element('small', { className: 'raw' });
  const reason = element('p', { className: 'reason', role: 'alert' });
  const row = { v, slider, box, raw, reason };
  slider.addEventListener('input', () => {
    changedByHand();
    show(row, slider.value);
    sendFrom(slider, '/api/set', { id: v.id, value: Number(slider.value) });
  });
  box.addEventListener('input', () => refuse(row, ''));
  box.addEventListener('change', async () => {
    changedByHand();
    const reply = await sendFrom(box, '/api/set', { id: v.id, value: rawFrom(v, box.value) });
    refuse(row, reply.error || '');
  });
  const words = element('div', { className: 'words' }, [
    element('span', { className: 'name', textContent: `${v.id} ${v.name}` + (unit && v.everyday ? `, ${unit}` : '') }),
    element('small', { textContent: (v.unit ? `${v.unit}; ` : '') + `read by ${v.read_by.join(', ')}` })]);
  const parts = [words, slider, element('span', { className: 'value' }, [box, unit && v.everyday ? ` ${unit}` : '']), raw, reason];
  if (v.not_modelled) parts.push(element('p', { className: 'not-modelled', textContent: `Not modelled: ${v.not_modelled}` }));
  const line = element('div', { className: 'variable' + (hasEveryday(v) ? ' everyday' : '') }, parts);
  line.dataset.variable = v.id;
  if (!rows.has(v.id)) rows.set(v.id, []);
  rows.get(v.id).push(row);
  return line;
}

// A refused value stays in its box, marked, the server's reason beside it, until the box is changed.
function refuse(row, why) {
  row.box.classList.toggle('refused', Boolean(why));
  row.box.setAttribute('aria-invalid', String(Boolean(why)));
  row.reason.textContent = why;
}

function show(row, value) {
  if (!busy(row.box) && document.activeElement !== row.box && !row.box.classList.contains('refused')) {
    row.box.value = everydayText(row.v, value);
  }
  if (hasEveryday(row.v)) row.raw.textContent = `raw ${formatValue(value)}`;
}

export function updateVariables(values) {
  for (const [id, value] of Object.entries(values.variables)) {
    for (const row of rows.get(Number(id)) || []) {
      const n = Number(value);
      if (!busy(row.slider) && Number.isFinite(n)) row.slider.value = n;
      show(row, value);
    }
  }
}

// The search box keeps the rows whose words hold every word typed (the number, the meaning, the gauges).
function search() {
  const words = $('#variable-search').value.toLowerCase().split(/\s+/).filter(Boolean);
  for (const group of document.querySelectorAll('#variable-groups .group')) {
    let shown = 0;
    for (const line of group.querySelectorAll('.variable')) {
      const text = (line.querySelector('.words').textContent + ' ' + group.querySelector('h3').textContent).toLowerCase();
      line.hidden = !words.every((w) => text.includes(w));
      shown += !line.hidden;
    }
    group.hidden = words.length > 0 && shown === 0;
  }
}
$('#variable-search').addEventListener('input', search);
