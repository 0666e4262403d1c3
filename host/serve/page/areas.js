// The mouse areas: outlined on hover, each one a button (Tab, Enter), a knob's halves on the arrow keys and the
// wheel; the pointer on the panel says what a click there does.
import { $, element, page, placeOnPanel, post } from './common.js';
import { canvas, panelPoint } from './picture.js';
import { inspect } from './one_gauge.js';

export const areaWords = (gauge, area) => `${gauge.name}${area.part ? ', ' + area.part : ''}: a click ${area.says}`;

export function clickArea(area) {
  return post('/api/click', { x: Math.floor(area.x + area.width / 2), y: Math.floor(area.y + area.height / 2) });
}

// The gauge's area that moves the way asked (+1 raising or up, -1 lowering or down), if it has one.
const areaTowards = (gauge, direction) => gauge.areas.find((a) => a.direction === direction);

export function layoutAreas(next) {
  const buttons = [], legend = [];
  for (const gauge of next.gauges) {
    for (const area of gauge.areas) {
      const words = areaWords(gauge, area);
      // Shown with the switch: a number on the area, its words in the list under the panel. Whether a gauge draws a
      // knob there is not among the facts, so every area says so: an empty corner is where the altimeter's and the
      // attitude's knobs are.
      const number = String(legend.length + 1);
      legend.push(element('li', { value: number }, [element('strong', { textContent: `${gauge.name}, ${area.part || 'the gauge'}` }),
        `: a click ${area.says}. `, element('em', { textContent: 'No knob drawn: click here.' })]));
      legend.at(-1).dataset.module = gauge.module;
      const button = element('button', { type: 'button', className: 'area', title: words, ariaLabel: words },
        [element('span', { className: 'area-label', textContent: number })]);
      button.dataset.module = gauge.module;
      button.dataset.direction = area.direction;
      placeOnPanel(button, area, next);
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
  $('#area-legend').replaceChildren(...(legend.length ? legend
    : [element('li', { className: 'note', textContent: 'Nothing on the panel answers a click.' })]));
}

// The gauge and the area under a panel point, the topmost gauge first.
export function under({ x, y }) {
  if (!page.panel) return {};
  for (const gauge of [...page.panel.gauges].reverse()) {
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

// A click on a gauge goes to it, and opens it in the inspector.
canvas.addEventListener('click', (event) => {
  const point = panelPoint(event);
  const { gauge } = under(point);
  if (gauge) inspect(gauge);
  post('/api/click', point);
});

$('#show-areas').addEventListener('change', (event) => {
  $('#stage').classList.toggle('show-areas', event.target.checked);
  $('#area-legend').hidden = !event.target.checked;
});
