// The panel's picture: frames (rectangles of PNG laid on the canvas in the order they came), drawn at the size the
// page shows the panel; the windows' names above it and a broken module's error where it stands.
import { $, element, page, placeOnPanel, post } from './common.js';

export const canvas = $('#panel');
const context = canvas.getContext('2d');

export function layoutPicture(next) {
  const named = (w) => (w.title ? `${w.section}: ${w.title}` : w.section);
  const windows = $('#window');
  windows.replaceChildren(element('option', { value: '', textContent: 'every window' }),
    ...next.windows.map((w) => element('option', { value: w.section, textContent: named(w) })));
  windows.value = next.window;
  $('#window-choice').hidden = next.windows.length < 2;
  // Each window shown with its name above it, where it stands in the picture.
  $('#captions').replaceChildren(...next.windows.filter((w) => w.x !== null).map((w) => {
    const caption = element('span', { textContent: named(w) });
    Object.assign(caption.style, { left: `${(100 * w.x) / next.width}%`, maxWidth: `${(100 * w.width) / next.width}%` });
    return caption;
  }));
  $('#stage').classList.toggle('captioned', next.windows.length >= 2);
  actualSize();
  // A gauge that is not running shows its error where it stands.
  $('#overlays').replaceChildren(...next.gauges.filter((g) => g.error).map((g) => {
    const box = element('div', { className: 'gauge-error' }, [
      element('strong', { textContent: `${g.module}: not running` }), element('span', { textContent: g.error })]);
    box.dataset.module = g.module;
    placeOnPanel(box, g, next);
    return box;
  }));
}

function decode(base64) {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return createImageBitmap(new Blob([bytes], { type: 'image/png' }));
}

export async function drawFrame(frame) {
  const images = await Promise.all(frame.patches.map((p) => decode(p.png)));
  if (frame.whole && (canvas.width !== frame.width || canvas.height !== frame.height)) {
    canvas.width = frame.width;
    canvas.height = frame.height;
    actualSize();
  }
  frame.patches.forEach((p, i) => context.drawImage(images[i], p.x, p.y));
  if (frame.whole) askScale();
  page.frames += 1;
  page.version = frame.version;
  page.lastFrameAt = performance.now();
  document.dispatchEvent(new CustomEvent('gaugehost-frame', { detail: frame.version }));
}

// Where a pointer event is on the panel, in panel units.
export function panelPoint(event) {
  const r = canvas.getBoundingClientRect();
  return {
    x: Math.floor(((event.clientX - r.left) * page.panel.width) / r.width),
    y: Math.floor(((event.clientY - r.top) * page.panel.height) / r.height),
  };
}

// 1:1: each panel unit on one device pixel, however large or small that makes the panel, scrolled within the panel's
// area; otherwise the panel fits the area, its width and its height. Either way the server draws it at the size
// shown, one picture pixel on each device pixel.
const actual = () => $('#actual-size').getAttribute('aria-pressed') === 'true';
function actualSize() {
  const panel = page.panel;
  $('#stage').classList.toggle('actual', actual());
  if (panel && actual()) {
    canvas.style.width = `${panel.width / devicePixelRatio}px`;
  } else if (panel) {
    const area = $('#panel-area'), stage = $('#stage');
    const frame = stage.offsetWidth - stage.clientWidth;  // the stage's border
    const above = stage.classList.contains('captioned') ? parseFloat(getComputedStyle(stage).marginTop) : 0;
    const width = Math.min(area.clientWidth - frame, ((area.clientHeight - frame - above) * panel.width) / panel.height);
    canvas.style.width = `${Math.max(1, Math.floor(width))}px`;
  }
  askScale();
}

let scaleAsked = 0;
function askScale() {
  const panel = page.panel;
  if (!panel) return;
  const shown = canvas.getBoundingClientRect().width;
  const scale = actual() ? 1 : (shown * devicePixelRatio) / panel.width;
  // A change under a pixel across the panel is not worth a new picture.
  if (!(scale > 0) || Math.abs(scale - panel.scale) * panel.width < 1 || Math.abs(scale - scaleAsked) * panel.width < 1) return;
  scaleAsked = scale;
  post('/api/view', { scale });
}
new ResizeObserver(() => actualSize()).observe($('#panel-area'));
$('#actual-size').addEventListener('click', () => {
  const button = $('#actual-size');
  button.setAttribute('aria-pressed', String(button.getAttribute('aria-pressed') !== 'true'));
  actualSize();
});
$('#window').addEventListener('change', (event) => post('/api/window', { window: event.target.value }));
