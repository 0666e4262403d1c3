// The live panel of `gaugehost serve` in a real headless Chromium (Debian's), driven by playwright-core: what a
// panel maker does on the page, checked on the pixels the page shows. Run by tests/browser/run (a ctest entry).
//
// Environment: GAUGEHOST (the program), GAUGE_DIR (the .gau files), PANEL (a panel file; its folder's scenarios
// come along), SCREENSHOT (where the page's picture goes).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'gaugehost-browser-'));
const gauges = path.join(work, 'gauges');
const panelDir = path.join(work, 'panel');
let server, url, browser, page;

const settings = {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run'],
};

before(async () => {
  fs.mkdirSync(gauges);
  fs.mkdirSync(panelDir);
  for (const f of fs.readdirSync(process.env.GAUGE_DIR).filter((f) => f.endsWith('.gau'))) {
    fs.copyFileSync(path.join(process.env.GAUGE_DIR, f), path.join(gauges, f));
  }
  const from = path.dirname(process.env.PANEL);
  for (const f of fs.readdirSync(from).filter((f) => /\.(cfg|txt)$/.test(f))) {
    fs.copyFileSync(path.join(from, f), path.join(panelDir, f));
  }
  server = spawn(path.resolve(process.env.GAUGEHOST),
    ['serve', path.join('panel', path.basename(process.env.PANEL)), '--gauges', 'gauges', '--port', '0'],
    { cwd: work, stdio: ['ignore', 'pipe', 'inherit'] });
  url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = text.match(/on (http:\/\/\S+) /);
      if (found) resolve(found[1]);
    });
    server.on('exit', (code) => reject(new Error(`gaugehost serve ended (${code}) before serving`)));
  });
  browser = await chromium.launch(settings);
  page = await browser.newPage({ viewport: { width: 1500, height: 1000 } });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.gaugehost.frames > 0 && window.gaugehost.values);
});

after(async () => {
  if (browser) await browser.close();
  if (server && server.exitCode === null) {
    // Ctrl-C stops it cleanly, open page or not.
    const ended = new Promise((resolve) => server.on('exit', (code, signal) => resolve({ code, signal })));
    server.kill('SIGINT');
    assert.deepEqual(await ended, { code: 0, signal: null });
  }
  fs.rmSync(work, { recursive: true, force: true });
});

// --- what the page shows ---

const gauge = (module) => page.evaluate((m) => window.gaugehost.panel.gauges.find((g) => g.module === m), module);
const value = (id) => page.evaluate((i) => Number(window.gaugehost.values.variables[String(i)]), id);

// The canvas pixels of a window rectangle, RGBA.
async function pixels(box) {
  return page.evaluate(({ x, y, width, height }) => Array.from(
    document.querySelector('#panel').getContext('2d').getImageData(x, y, width, height).data), box);
}

// A digest of those pixels, computed in the page: comparing pictures without carrying them over.
async function digest(box) {
  return page.evaluate(({ x, y, width, height }) => {
    const data = document.querySelector('#panel').getContext('2d').getImageData(x, y, width, height).data;
    let h = 2166136261;
    for (let i = 0; i < data.length; ++i) h = Math.imul(h ^ data[i], 16777619);
    return h >>> 0;
  }, box);
}

// The picture's digest once the panel is at rest: the server sends nothing while nothing moves, so no frame for
// half a second means the needles have arrived (after a moment for a frame already on its way).
async function settled(box) {
  await page.waitForTimeout(250);
  await page.waitForFunction(() => performance.now() - window.gaugehost.lastFrameAt > 500, null,
    { timeout: 20000, polling: 100 });
  return digest(box);
}

async function until(check, what, ms = 5000) {
  for (const end = Date.now() + ms; Date.now() < end; await page.waitForTimeout(50)) {
    if (await check()) return;
  }
  throw new Error(`waited in vain for ${what}`);
}


async function type(id, text) {
  const box = page.locator(`#variables input[type=text][data-variable="${id}"]`).first();
  await box.fill(text);
  await box.press('Enter');
  await until(async () => Math.abs((await value(id)) - Number(text)) < 1e-9, `variable ${id} = ${text}`);
}

// Where window pixel (x, y) is on the page, wherever the canvas stands and however it is scaled.
async function onPage(x, y) {
  const r = await page.locator('#panel').boundingBox();
  const [w, h] = await page.evaluate(() => [document.querySelector('#panel').width, document.querySelector('#panel').height]);
  return [r.x + ((x + 0.5) * r.width) / w, r.y + ((y + 0.5) * r.height) / h];
}

function centre(area) {
  return [Math.floor(area.x + area.width / 2), Math.floor(area.y + area.height / 2)];
}

// --- what a panel maker does ---

test('moving the airspeed slider moves the needle', async () => {
  const box = await gauge('Corvale_Airspeed');
  const before = await settled(box);
  await page.locator('#variables input[type=range][data-variable="61"]').fill('150');
  await until(async () => (await value(61)) === 150, 'variable 61 at 150');
  assert.notEqual(await settled(box), before, 'the airspeed needle did not move');
});

test('two clicks on the right half of the altimeter knob raise the setting by 0.02 and turn the card', async () => {
  await type(76, '29.92');
  const box = await gauge('Druvenna_Altimeter');
  const before = await settled(box);
  const raise = box.areas.find((a) => a.does.includes('raises the pressure'));
  assert.ok(raise, 'the altimeter has an area that raises the setting');
  for (let i = 1; i <= 2; ++i) {
    await page.mouse.click(...(await onPage(...centre(raise))));
    await until(async () => Math.abs((await value(76)) - (29.92 + 0.01 * i)) < 1e-9, `click ${i}`);
  }
  assert.notEqual(await settled(box), before, 'the card did not turn');
  const log = await page.locator('#log-lines').innerText();
  assert.match(log, /raises the pressure setting.*variable 76: 29\.93 -> 29\.94/);
  // The pointer shows where a click does something.
  await page.mouse.move(...(await onPage(...centre(raise))));
  assert.equal(await page.evaluate(() => document.querySelector('#panel').style.cursor), 'pointer');
  assert.match(await page.locator('#hint').innerText(), /raises the pressure setting/);
});

test('a failure that keeps the value keeps the needle where it is', async () => {
  const box = await gauge('Corvale_Airspeed');
  const failure = page.locator('#failure-list input[data-failure="6"]');
  await failure.check();
  await until(async () => page.evaluate(() => window.gaugehost.values.failures.includes(6)), 'failure 6 in force');
  const before = await settled(box);
  await page.locator('#variables input[type=range][data-variable="61"]').fill('60');
  await until(async () => (await value(61)) === 60, 'variable 61 at 60');
  await page.waitForTimeout(600);
  assert.equal(await settled(box), before, 'the failed needle moved');
  await failure.uncheck();
  await until(async () => (await digest(box)) !== before, 'the needle moving once the failure is cleared');
});

// A rebuild of the airspeed module with another face: the palettes of its bitmaps turned (red and blue swapped).
function rebuilt(file) {
  const bytes = fs.readFileSync(file);
  for (let at = bytes.indexOf(Buffer.from([40, 0, 0, 0])); at >= 0; at = bytes.indexOf(Buffer.from([40, 0, 0, 0]), at + 1)) {
    if (bytes.readUInt16LE(at + 12) !== 1 || bytes.readUInt16LE(at + 14) !== 8) continue;
    const colours = bytes.readUInt32LE(at + 32) || 256;
    for (let i = 0; i < colours; ++i) {
      const p = at + 40 + 4 * i;
      const b = bytes[p];
      bytes[p] = bytes[p + 2];
      bytes[p + 2] = b;
    }
  }
  return bytes;
}

test('a rebuilt module appears by itself, a broken one shows its error in its place', async () => {
  const box = await gauge('Corvale_Airspeed');
  const file = path.join(gauges, 'Corvale_Airspeed.gau');
  const original = fs.readFileSync(file);
  const before = await settled(box);
  fs.writeFileSync(file, rebuilt(file));
  await until(async () => (await digest(box)) !== before, 'the rebuilt module on the page', 3000);
  assert.equal(await value(61), 60, 'the variables are kept');

  fs.writeFileSync(file, 'not a module');
  const error = page.locator('.gauge-error[data-module="Corvale_Airspeed"]');
  await error.waitFor({ timeout: 3000 });
  assert.match(await error.innerText(), /Corvale_Airspeed/);
  fs.writeFileSync(file, original);
  await error.waitFor({ state: 'detached', timeout: 3000 });
  await until(async () => (await settled(box)) === before, 'the original module back', 3000);
});

test('the night dims the face but not a lit lamp', async () => {
  const box = await gauge('Corvale_Gear');
  await type(331, '0');
  await type(333, '0');
  await settled(box);
  const dark = await pixels(box);
  await type(331, '16383');
  await type(333, '16383');
  await settled(box);
  const lit = await pixels(box);
  await page.locator('#lighting input[value=night]').check();
  await until(async () => page.evaluate(() => window.gaugehost.values.light === 'night'), 'night');
  await settled(box);
  const night = await pixels(box);
  // The lamp's pixels: those it changes, away from its outline; the face's: those it leaves alone, not dark.
  // Inside the lamp a few pixels mix it with the face below (its lettering), so the lamp is judged as a whole.
  const changed = (i) => dark[i] !== lit[i] || dark[i + 1] !== lit[i + 1] || dark[i + 2] !== lit[i + 2];
  const brightness = (p, i) => p[i] + p[i + 1] + p[i + 2];
  const lamp = { pixels: 0, lit: 0, night: 0 }, face = { pixels: 0, lit: 0, night: 0 };
  for (let y = 1; y < box.height - 1; ++y) {
    for (let x = 1; x < box.width - 1; ++x) {
      const i = (y * box.width + x) * 4;
      const around = [-1, 0, 1].flatMap((dy) => [-1, 0, 1].map((dx) => i + (dy * box.width + dx) * 4));
      const part = around.every(changed) ? lamp : !around.some(changed) && brightness(lit, i) > 60 ? face : null;
      if (!part) continue;
      part.pixels += 1;
      part.lit += brightness(lit, i);
      part.night += brightness(night, i);
    }
  }
  assert.ok(lamp.pixels > 50 && face.pixels > 50, `${lamp.pixels} lamp and ${face.pixels} face pixels`);
  assert.ok(lamp.night >= 0.97 * lamp.lit, `the lit lamp at night: ${lamp.night / lamp.lit} of its brightness`);
  assert.ok(face.night <= 0.45 * face.lit, `the face at night: ${face.night / face.lit} of its brightness`);
  await page.locator('#lighting input[value=day]').check();
  await until(async () => page.evaluate(() => window.gaugehost.values.light === 'day'), 'day');
});

test('a scenario from the panel folder plays and scrubs; the page as a panel maker sees it', async () => {
  await page.locator('#scenario-file').selectOption('sample_flight.txt');
  await page.locator('#scenario-load').click();
  await until(async () => page.evaluate(() => window.gaugehost.values.scenario !== null), 'the scenario loaded');
  await page.locator('#scenario-play').click();
  await until(async () => page.evaluate(() => window.gaugehost.values.scenario.time > 0.5), 'the scenario playing');
  await page.locator('#scenario-play').click();
  await until(async () => page.evaluate(() => !window.gaugehost.values.scenario.playing), 'paused');
  // Scrubbed to the climbing turn, for the picture.
  await page.locator('#scenario-time').fill('52');
  await until(async () => page.evaluate(() => Math.abs(window.gaugehost.values.scenario.time - 52) < 1e-6), 'at 52 s');
  await settled({ x: 0, y: 0, width: 1040, height: 500 });
  if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT });
});
