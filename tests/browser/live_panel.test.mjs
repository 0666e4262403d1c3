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

// `gaugehost serve PANEL` on a free port, and its address once it says it serves.
async function serve(panel) {
  const server = spawn(path.resolve(process.env.GAUGEHOST), ['serve', panel, '--gauges', 'gauges', '--port', '0'],
    { cwd: work, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = text.match(/on (http:\/\/\S+) /);
      if (found) resolve(found[1]);
    });
    server.on('exit', (code) => reject(new Error(`gaugehost serve ended (${code}) before serving`)));
  });
  return { server, url };
}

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
  ({ server, url } = await serve(path.join('panel', path.basename(process.env.PANEL))));
  browser = await chromium.launch(settings);
  page = await browser.newPage({ viewport: { width: 1500, height: 1000 } });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.gaugehost.frames > 0 && window.gaugehost.values && window.gaugehost.ready);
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

// A digest of a panel rectangle's pixels (in panel units, the picture drawn at whatever scale), computed in the
// page: comparing pictures without carrying them over.
async function digest(box) {
  return page.evaluate(({ x, y, width, height }) => {
    const canvas = document.querySelector('#panel');
    const s = canvas.width / window.gaugehost.panel.width;
    const data = canvas.getContext('2d')
      .getImageData(Math.round(x * s), Math.round(y * s), Math.round(width * s), Math.round(height * s)).data;
    let h = 2166136261;
    for (let i = 0; i < data.length; ++i) h = Math.imul(h ^ data[i], 16777619);
    return h >>> 0;
  }, box);
}

// A condition in the page, waited for as the page's own events make it true.
const when = (condition, arg) => page.waitForFunction(condition, arg, { timeout: 20000 });

// The picture's digest once the server says nothing moves and the page has drawn every frame sent before that.
async function settled(box) {
  await when(() => window.gaugehost.atRest);
  return digest(box);
}

async function type(id, text) {
  const box = page.locator(`#variables input[type=text][data-variable="${id}"]`).first();
  await box.fill(text);
  await box.press('Enter');
  await when(([i, v]) => Math.abs(Number(window.gaugehost.values.variables[String(i)]) - v) < 1e-9, [id, Number(text)]);
}

// Where panel unit (x, y) is on the page, wherever the canvas stands and however it is scaled.
async function onPage(x, y) {
  const r = await page.locator('#panel').boundingBox();
  const [w, h] = await page.evaluate(() => [window.gaugehost.panel.width, window.gaugehost.panel.height]);
  return [r.x + ((x + 0.5) * r.width) / w, r.y + ((y + 0.5) * r.height) / h];
}

function centre(area) {
  return [Math.floor(area.x + area.width / 2), Math.floor(area.y + area.height / 2)];
}

// --- what a panel maker does on the page (what the server does with each request, the HTTP tests prove) ---

test('the page opens on the ground and says each number in words', async () => {
  assert.equal(await page.evaluate(() => window.gaugehost.state), 'parked');
  await when(() => Number(window.gaugehost.values.variables['76']) === 29.92 &&
    Number(window.gaugehost.values.variables['331']) === 16383);
  assert.match(await page.locator('#state-name').innerText(), /^Parked: on the ground/);
  const slider = page.locator('#variables input[type=range][data-variable="61"]');
  assert.equal(await slider.getAttribute('aria-label'), '61 indicated airspeed, knots');
  assert.match(await page.locator('.variable[data-variable="61"]').innerText(), /read by Corvale Airspeed Gauge/);
  assert.match(await page.locator('.failure[data-failure="3"]').innerText(),
    /Corvale Airspeed Gauge, Druvenna Altimeter and Druvenna VSI Gauge hold their last value/);
  // A mouse area outlined under the pointer, its words in the hint.
  const area = page.locator('.area[data-module="Corvale_Attitude"][data-direction="1"]');
  await area.hover();
  assert.match(await page.locator('#hint').innerText(), /^Corvale Attitude Indicator, left half: a click calls the module's mouse function, which moves the pitch card up/);
  assert.notEqual(await area.evaluate((e) => getComputedStyle(e).borderTopColor), 'rgba(0, 0, 0, 0)');
  // Another flight state is one click away.
  await page.locator('#state-list button[data-state="cruise"]').click();
  await when(() => Number(window.gaugehost.values.variables['74']) === 5500);
  await page.locator('#state-list button[data-state="parked"]').click();
  await when(() => Number(window.gaugehost.values.variables['74']) === 0);
});

test('moving the airspeed slider moves the needle', async () => {
  const box = await gauge('Corvale_Airspeed');
  const before = await settled(box);
  await page.locator('#variables input[type=range][data-variable="61"]').fill('150');
  await when(() => Number(window.gaugehost.values.variables['61']) === 150);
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
    await when((v) => Math.abs(Number(window.gaugehost.values.variables['76']) - v) < 1e-9, 29.92 + 0.01 * i);
  }
  assert.notEqual(await settled(box), before, 'the card did not turn');
  const log = await page.locator('#log-lines').innerText();
  assert.match(log, /raises the pressure setting by 0\.01 inHg.*76 barometric pressure setting: 29\.93 -> 29\.94 inHg/);
  // The pointer shows where a click does something.
  await page.mouse.move(...(await onPage(...centre(raise))));
  assert.equal(await page.evaluate(() => document.querySelector('#panel').style.cursor), 'pointer');
  assert.match(await page.locator('#hint').innerText(), /raises the pressure setting/);
});

test('a failure is put in force and taken off from its box', async () => {
  const failure = page.locator('#failure-list input[data-failure="6"]');
  await failure.check();
  await when(() => window.gaugehost.values.failures.includes(6));
  await failure.uncheck();
  await when(() => !window.gaugehost.values.failures.includes(6));
});

test('a module that cannot be loaded shows its error in its place until it is mended', async () => {
  const box = await gauge('Corvale_Airspeed');
  const file = path.join(gauges, 'Corvale_Airspeed.gau');
  const original = fs.readFileSync(file);
  const before = await settled(box);
  fs.writeFileSync(file, 'not a module');
  const error = page.locator('.gauge-error[data-module="Corvale_Airspeed"]');
  await error.waitFor({ timeout: 20000 });
  assert.match(await error.innerText(), /Corvale_Airspeed/);
  fs.writeFileSync(file, original);
  await error.waitFor({ state: 'detached', timeout: 20000 });
  assert.equal(await settled(box), before, 'the mended module draws as before');
});

test('night and day are chosen on the page', async () => {
  const box = await gauge('Corvale_Gear');
  const day = await settled(box);
  await page.locator('#lighting input[value=night]').check();
  await when(() => window.gaugehost.values.light === 'night');
  assert.notEqual(await settled(box), day, 'the panel did not dim');
  await page.locator('#lighting input[value=day]').check();
  await when(() => window.gaugehost.values.light === 'day');
  assert.equal(await settled(box), day);
});

test('the altimeter knob turns from the keyboard and the wheel', async () => {
  await type(76, '29.92');
  const setting = (v) => when((x) => Math.abs(Number(window.gaugehost.values.variables['76']) - x) < 1e-9, v);
  const lower = page.locator('.area[data-module="Druvenna_Altimeter"][data-direction="-1"]');
  await lower.focus();
  await page.keyboard.press('Enter');
  await setting(29.91);
  await page.keyboard.press('Tab');
  assert.match(await page.evaluate(() => document.activeElement.ariaLabel), /raises the pressure setting/);
  await page.keyboard.press('ArrowUp');
  await setting(29.92);
  await page.keyboard.press('ArrowDown');
  await setting(29.91);
  await lower.hover();
  await page.mouse.wheel(0, -100);
  await setting(29.92);
  await page.mouse.wheel(0, 100);
  await setting(29.91);
});

test('a state is kept as a scenario line, as --set options and in a link that opens it again', async () => {
  await type(61, '120');
  await page.locator('#failure-list input[data-failure="6"]').check();
  await page.locator('#lighting input[value=night]').check();
  await when(() => /61:120,.*&f=6&light=night/.test(location.hash));
  await page.locator('#copy-scenario').click();
  assert.match(await page.locator('#kept').inputValue(), /^0 61=120 65=0 .*76=29\.91 /);
  await page.locator('#copy-set').click();
  assert.match(await page.locator('#kept').inputValue(), /^--set 61=120 --set 65=0 /);
  const link = page.url();

  // Changed since; the link brings it back.
  await type(61, '0');
  await page.locator('#failure-list input[data-failure="6"]').uncheck();
  await page.locator('#lighting input[value=day]').check();
  await when(() => window.gaugehost.values.light === 'day' && !window.gaugehost.values.failures.includes(6));
  const other = await browser.newPage({ viewport: { width: 1500, height: 1000 } });
  await other.goto(link);
  await other.waitForFunction(() => window.gaugehost.ready && window.gaugehost.state === 'link');
  await when(() => Number(window.gaugehost.values.variables['61']) === 120 &&
    window.gaugehost.values.failures.includes(6) && window.gaugehost.values.light === 'night');
  await other.close();
  // A page opened without a state shows the server as it is: it resets nothing another page has set.
  const plain = await browser.newPage({ viewport: { width: 1500, height: 1000 } });
  await plain.goto(url);
  await plain.waitForFunction(() => window.gaugehost.ready);
  assert.equal(await plain.evaluate(() => Number(window.gaugehost.values.variables['61'])), 120);
  assert.match(await plain.locator('#state-name').innerText(), /^Parked: .*, then changed$/);
  await plain.close();
  await page.locator('#failure-list input[data-failure="6"]').uncheck();
  await page.locator('#lighting input[value=day]').check();
  await when(() => window.gaugehost.values.light === 'day' && !window.gaugehost.values.failures.includes(6));
});

test('the panel is drawn at the size it is shown, one picture pixel on each device pixel; 1:1 and back', async () => {
  // The picture's pixels, the device pixels it covers, and the panel's units.
  const shown = () => page.evaluate(() => {
    const c = document.querySelector('#panel');
    return [c.width, Math.round(c.getBoundingClientRect().width * devicePixelRatio), window.gaugehost.panel.width];
  });
  const sharp = () => page.waitForFunction(() => {
    const c = document.querySelector('#panel');
    return Math.abs(c.width - c.getBoundingClientRect().width * devicePixelRatio) <= 1 && window.gaugehost.atRest;
  }, null, { timeout: 20000 });
  await sharp();
  const [fitted, , units] = await shown();
  assert.notEqual(fitted, units, 'the page shows the panel at another size than its own');
  await page.locator('#actual-size').click();
  await sharp();
  const [pixels] = await shown();
  assert.equal(pixels, units);
  await page.locator('#actual-size').click();
  await sharp();
  assert.equal((await shown())[0], fitted);
});

test('two windows side by side with their names, drawn sharp at twice the device pixels; one alone on request', async () => {
  fs.writeFileSync(path.join(panelDir, 'two.cfg'), [
    '[Window Titles]', 'Window00=Flight', 'Window01=Engine',
    '[Window00]', 'size_mm=500,260', 'gauge00=Corvale_Airspeed!Corvale Airspeed Gauge, 20, 20, 220',
    '[Window01]', 'size_mm=300,200', 'gauge00=Halvirk_Fuel!Fuel Indicator, 10, 10, 138', ''].join('\n'));
  const two = await serve(path.join('panel', 'two.cfg'));
  const sharp = await browser.newPage({ viewport: { width: 1200, height: 800 }, deviceScaleFactor: 2 });
  try {
    await sharp.goto(two.url);
    const drawn = () => sharp.waitForFunction(() => {
      const c = document.querySelector('#panel');
      return window.gaugehost.atRest && Math.abs(c.width - c.getBoundingClientRect().width * devicePixelRatio) <= 1;
    }, null, { timeout: 20000 });
    await drawn();
    assert.deepEqual(await sharp.locator('#captions span').allInnerTexts(), ['Window00: Flight', 'Window01: Engine']);
    assert.equal(await sharp.evaluate(() => window.gaugehost.panel.gauges.map((g) => g.window).join()), 'Window00,Window01');
    // Drawn by the host at the size shown, not a small picture scaled up.
    assert.ok(await sharp.evaluate(() => document.querySelector('#panel').width > 2 * window.gaugehost.panel.width * 0.9));

    await sharp.locator('#window').selectOption('Window01');
    await sharp.waitForFunction(() => window.gaugehost.panel.window === 'Window01' && window.gaugehost.panel.gauges.length === 1);
    await drawn();
    assert.equal(await sharp.locator('#captions').isVisible(), true);
    assert.deepEqual(await sharp.locator('#captions span').allInnerTexts(), ['Window01: Engine']);
  } finally {
    await sharp.close();
    two.server.kill('SIGINT');
  }
});

test('the inspector opens a gauge from the list, its name on the panel or a click on it; the list has a search', async () => {
  const inspected = () => page.locator('#inspector-name').innerText();
  await page.locator('#gauge-list button[data-module="Druvenna_Altimeter"]').click();
  await page.locator('#inspector').waitFor();
  assert.equal(await inspected(), 'Druvenna Altimeter');
  const inspector = await page.locator('#inspector').innerText();
  assert.match(inspector, /docs\/gauges\/Druvenna_Altimeter\.md/);
  assert.match(inspector, /key 7\s+Druvenna Altimeter holds its last value/);
  assert.doesNotMatch(inspector, /key 6/, 'only the failures that touch it');
  assert.match(inspector, /right half: a click raises the pressure setting/);
  // Where 74 and 76 are shown, what the host does not model.
  assert.match(await page.locator('#inspector .variable[data-variable="74"]').innerText(), /Not modelled: .*knob moves only the pressure scale/);
  // Its controls are live: a click from the inspector, and a value set elsewhere shown there.
  await type(76, '29.92');
  await page.locator('#inspector-areas li', { hasText: 'raises' }).locator('button').click();
  await when(() => Math.abs(Number(window.gaugehost.values.variables['76']) - 29.93) < 1e-9);
  await when(() => document.querySelector('#inspector input[type=text][data-variable="76"]').value === '29.93');

  // Names on the panel, each one opening its gauge; a click on a gauge opens it too.
  await page.locator('#show-names').check();
  await page.locator('#names .gauge-name[data-module="Halvirk_Fuel"]').click();
  assert.equal(await inspected(), 'Fuel Indicator');
  await page.locator('#show-names').uncheck();
  const vsi = await gauge('Halvirk_VSI');
  await page.mouse.click(...(await onPage(vsi.x + 20, vsi.y + vsi.height / 2)));
  assert.equal(await inspected(), 'Druvenna VSI Gauge');
  await page.locator('#inspector-close').click();
  assert.equal(await page.locator('#inspector').isHidden(), true);

  // The search keeps the rows whose words hold every word typed.
  const shown = () => page.locator('#variable-groups .variable:visible').evaluateAll((rows) => rows.map((r) => r.dataset.variable));
  await page.locator('#variable-search').fill('fuel second');
  assert.deepEqual(await shown(), ['304']);
  await page.locator('#variable-search').fill('turn coordinator');
  assert.deepEqual(await shown(), ['69', '70']);
  await page.locator('#variable-search').fill('');
  assert.ok((await shown()).length > 10);
});

test('the switch shows every mouse area with its number and its words, each marked as having no knob drawn', async () => {
  const areas = await page.evaluate(() => window.gaugehost.panel.gauges.flatMap((g) => g.areas.map((a) => `${g.name}, ${a.part}: a click ${a.says}`)));
  assert.equal(areas.length, 4, 'the attitude\'s and the altimeter\'s halves');
  const label = page.locator('.area .area-label').first();
  assert.equal(await label.isVisible(), false);
  await page.locator('#show-areas').check();
  assert.equal(await label.isVisible(), true);
  const legend = await page.locator('#area-legend li').allInnerTexts();
  assert.deepEqual(legend.map((l) => l.replace(/\. No knob drawn: click here\.$/, '')), areas);
  // Every area outlined where it is on the panel, its number on it.
  for (const [i, area] of (await page.locator('#areas .area').all()).entries()) {
    assert.equal(await area.locator('.area-label').innerText(), String(i + 1));
    assert.notEqual(await area.evaluate((e) => getComputedStyle(e).borderTopStyle), 'none');
  }
  await page.locator('#show-areas').uncheck();
  assert.equal(await page.locator('#area-legend').isHidden(), true);
});

test('values are shown and typed in everyday units, the raw number beside; a refused one is marked in its box', async () => {
  const row = page.locator('#variables .variable[data-variable="65"]');
  const box = row.locator('input[type=text]');
  await box.fill('1000');
  await box.press('Enter');
  // 1000 ft/min is 1254.4 raw (1.2544 to a foot per minute); the server keeps the raw number.
  await when(() => Math.abs(Number(window.gaugehost.values.variables['65']) - 1254.4) < 1e-3);
  assert.match(await row.innerText(), /ft\/min[\s\S]*raw 1254\.4/);
  await page.locator('#variables input[type=range][data-variable="65"]').fill('-2508.8');
  await when(() => document.querySelector('#variables input[type=text][data-variable="65"]').value === '-2000');
  // The gear's positions in words, typed as words.
  const gear = page.locator('#variables input[type=text][data-variable="331"]').first();
  await gear.fill('in transit');
  await gear.press('Enter');
  await when(() => { const v = Number(window.gaugehost.values.variables['331']); return v >= 10 && v < 16382; });
  await gear.fill('down');
  await gear.press('Enter');
  await when(() => Number(window.gaugehost.values.variables['331']) >= 16382);
  await when(() => document.querySelector('#variables input[type=text][data-variable="331"]').value === 'down');

  // Refused: the box keeps what was typed, marked, with the server's reason beside it; the value stays.
  const fuel = page.locator('#variables .variable[data-variable="303"]').first();
  const before = await value(303);
  await fuel.locator('input[type=text]').fill('12 gal');
  await fuel.locator('input[type=text]').press('Enter');
  await fuel.locator('input.refused').waitFor();
  assert.equal(await fuel.locator('input[type=text]').inputValue(), '12 gal');
  assert.match(await fuel.locator('.reason').innerText(), /'12 gal' is not a number/);
  assert.equal(await value(303), before);
  await type(303, '12');
  assert.equal(await fuel.locator('input.refused').count(), 0);
  assert.equal(await fuel.locator('.reason').innerText(), '');
});

test('a gauge with a failure in force is marked on the panel with what the failure does to it', async () => {
  await page.locator('#failure-list input[data-failure="6"]').check();
  const mark = page.locator('#marks .failed');
  await when(() => document.querySelectorAll('#marks .failed').length === 2);
  assert.deepEqual(await mark.evaluateAll((m) => m.map((e) => e.dataset.module)), ['Corvale_Airspeed', 'Halvirk_VSI']);
  assert.equal(await mark.first().innerText(), 'failure 6: holds its last value');
  await page.locator('#failure-list input[data-failure="6"]').uncheck();
  await when(() => document.querySelectorAll('#marks .failed').length === 0);
});

// A page of its own on a server of its own: the scale a page asks for is the server's, and would change the main page's.
async function ownPage(viewport, test) {
  const own = await serve(path.join('panel', path.basename(process.env.PANEL)));
  const other = await browser.newPage({ viewport });
  other.on('pageerror', (e) => console.error('page error:', e.message));
  try {
    await other.goto(own.url);
    await other.waitForFunction(() => window.gaugehost.frames > 0 && window.gaugehost.ready, null, { timeout: 20000 });
    // Drawn at the page's size before anything is looked at.
    await other.waitForFunction(() => {
      const c = document.querySelector('#panel');
      return window.gaugehost.atRest && Math.abs(c.width - c.getBoundingClientRect().width * devicePixelRatio) <= 1;
    }, null, { timeout: 20000 });
    await test(other);
  } finally {
    await other.close();
    own.server.kill('SIGINT');
  }
}

const inView = (r, viewport) => r.x >= 0 && r.y >= 0 && r.x + r.width <= viewport.width + 0.5 && r.y + r.height <= viewport.height + 0.5;

test('the panel stays in view, whole, while the controls scroll beside it; 1:1 scrolls within its area', async () => {
  for (const viewport of [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }]) {
    await ownPage(viewport, async (other) => {
      const panel = other.locator('#panel');
      // The gear's slider, the last variable, and the last failure: far down the controls.
      for (const control of ['#variables input[type=range][data-variable="331"]', '#failure-list label:last-child']) {
        await other.locator(control).scrollIntoViewIfNeeded();
        assert.ok(inView(await other.locator(control).boundingBox(), viewport), `${control} shown at ${viewport.width}`);
        assert.ok(inView(await panel.boundingBox(), viewport), `the panel left the screen at ${viewport.width}`);
      }
      // One window fits the height as well as the width: wide or tall, the panel is shown whole.
      const { width, height } = await panel.boundingBox();
      const [w, h] = await other.evaluate(() => [window.gaugehost.panel.width, window.gaugehost.panel.height]);
      assert.ok(Math.abs(width / height - w / h) < 0.02, 'the panel keeps its proportions');
      await other.setViewportSize({ width: viewport.width, height: 420 });
      await other.waitForFunction(() => document.querySelector('#panel').getBoundingClientRect().bottom <= innerHeight);
      await other.setViewportSize(viewport);
      if (viewport.width === 1366) {
        await other.locator('#actual-size').click();
        await other.waitForFunction(() => document.querySelector('#panel').getBoundingClientRect().width === window.gaugehost.panel.width);
        const area = await other.evaluate(() => {
          const a = document.querySelector('#panel-area');
          return { scrolls: a.scrollWidth > a.clientWidth, box: a.getBoundingClientRect().toJSON() };
        });
        assert.ok(area.scrolls, 'at 1:1 the panel scrolls within its area');
        assert.ok(inView(area.box, viewport), 'and the area stays on the screen');
      }
    });
  }
});

test('a scenario from the panel folder plays and scrubs; the page as a panel maker sees it', async () => {
  // Play loads the scenario chosen: no Load first.
  assert.equal(await page.evaluate(() => window.gaugehost.values.scenario), null);
  await page.locator('#scenario-file').selectOption('sample_flight.txt');
  await page.locator('#scenario-play').click();
  await when(() => window.gaugehost.values.scenario && window.gaugehost.values.scenario.time > 0.5);
  await page.locator('#scenario-play').click();
  await when(() => !window.gaugehost.values.scenario.playing);
  // Scrubbed to the climbing turn, for the picture.
  await page.locator('#scenario-time').fill('52');
  await when(() => Math.abs(window.gaugehost.values.scenario.time - 52) < 1e-6);
  await settled({ x: 0, y: 0, width: 1040, height: 500 });
  if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT });
});
