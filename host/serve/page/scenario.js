// Scenarios from the panel's folder: chosen, loaded, played and scrubbed.
import { $, busy, element, page, post, sendFrom } from './common.js';

export function layoutScenario(next) {
  const files = $('#scenario-file');
  const chosen = files.value;
  files.replaceChildren(...(next.scenarios.length
    ? next.scenarios.map((name) => element('option', { value: name, textContent: name }))
    : [element('option', { value: '', textContent: "(none in the panel's folder)" })]));
  if (next.scenarios.includes(chosen)) files.value = chosen;
}

export function updateScenario(values) {
  const s = values.scenario;
  const play = $('#scenario-play'), time = $('#scenario-time');
  // Play needs no Load first: it loads the scenario chosen.
  play.disabled = !s && !$('#scenario-file').value;
  time.disabled = !s;
  play.textContent = s && s.playing ? 'Pause' : 'Play';
  if (s) {
    time.max = s.duration;
    if (!busy(time)) time.value = s.time;
    $('#scenario-clock').textContent = `${s.name}: ${s.time.toFixed(1)} / ${s.duration.toFixed(1)} s`;
  }
}

$('#scenario-load').addEventListener('click', () => {
  const file = $('#scenario-file').value;
  if (file) post('/api/scenario', { file });
});
$('#scenario-play').addEventListener('click', async () => {
  const s = page.values && page.values.scenario, file = $('#scenario-file').value;
  if (s && s.playing) return post('/api/play', { playing: false });
  if (file && (!s || s.name !== file) && (await post('/api/scenario', { file })).error) return null;
  return post('/api/play', { playing: true });
});
$('#scenario-file').addEventListener('change', () => page.values && updateScenario(page.values));
$('#scenario-time').addEventListener('input', (event) => {
  sendFrom(event.target, '/api/seek', { time: Number(event.target.value) });
});
