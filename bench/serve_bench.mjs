// gaugehost serve measured from a real headless Chromium: the wait from a slider move to the new picture on the
// page, what the server does while nothing moves, and the bytes sent while one needle moves (the rectangles that
// changed against whole frames). Run by scripts/bench-serve; not a test, nothing here checks a time.
//
// Environment: GAUGEHOST, GAUGE_DIR, PANEL as for the browser tests.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), '../tests/browser/package.json'));
const { chromium } = require('playwright-core');

const kMoves = 100;
const ticksPerSecond = 100;  // the kernel's clock ticks in /proc/PID/stat (USER_HZ)
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function startServer(extra = []) {
  const server = spawn(process.env.GAUGEHOST,
    ['serve', process.env.PANEL, '--gauges', process.env.GAUGE_DIR, '--port', '0', ...extra],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = text.match(/on (http:\/\/\S+) /);
      if (found) resolve(found[1]);
    });
    server.on('exit', (code) => reject(new Error(`gaugehost serve ended (${code})`)));
  });
  return { server, url };
}

async function stop(server) {
  const ended = new Promise((resolve) => server.on('exit', resolve));
  server.kill('SIGINT');
  await ended;
}

// The server's CPU time (user + system, in clock ticks) and its threads' context switches: each is a wakeup.
function work(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  let switches = 0;
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    const status = fs.readFileSync(`/proc/${pid}/task/${task}/status`, 'utf8');
    for (const m of status.matchAll(/(?:non)?voluntary_ctxt_switches:\s+(\d+)/g)) switches += Number(m[1]);
  }
  return { ticks: Number(stat[11]) + Number(stat[12]), switches };
}

// The server's counters, on a connection closed at once: a connection kept open would be waited on by the server.
const stats = (url) => new Promise((resolve, reject) => {
  http.get(new URL('/api/stats', url), { agent: false, headers: { Connection: 'close' } }, (res) => {
    let body = '';
    res.on('data', (chunk) => (body += chunk));
    res.on('end', () => resolve(JSON.parse(body)));
  }).on('error', reject);
});

async function openPage(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1500, height: 1000 } });
  await page.goto(url);
  await page.waitForFunction(() => window.gaugehost.frames > 0 && window.gaugehost.panel);
  return page;
}

// One move of variable 61's slider: the time from the input event to the next frame drawn on the canvas.
function move(page, value) {
  return page.evaluate((v) => new Promise((resolve) => {
    const slider = document.querySelector('#variables input[type=range][data-variable="61"]');
    const start = performance.now();
    document.addEventListener('gaugehost-frame', () => resolve(performance.now() - start), { once: true });
    slider.value = v;
    slider.dispatchEvent(new Event('input'));
  }), value);
}

// Bytes sent while the airspeed needle sweeps from 0 to 300 knots at its step limit, and for how long.
async function sweep(page, url) {
  await page.evaluate(() => {
    const box = document.querySelector('#variables input[type=text][data-variable="61"]');
    box.value = '0';
    box.dispatchEvent(new Event('change'));
  });
  await sleep(4000);
  const before = await stats(url), frames = await page.evaluate(() => window.gaugehost.frames);
  const start = Date.now();
  await page.evaluate(() => {
    const box = document.querySelector('#variables input[type=text][data-variable="61"]');
    box.value = '300';
    box.dispatchEvent(new Event('change'));
  });
  // Until the needle is at rest: no frame for half a second.
  let last = -1;
  for (;;) {
    await sleep(500);
    const now = await page.evaluate(() => window.gaugehost.frames);
    if (now === last) break;
    last = now;
  }
  const seconds = (Date.now() - start - 500) / 1000;
  const bytes = (await stats(url)).bytes_sent - before.bytes_sent;
  return { seconds, frames: last - frames, bytes };
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run'],
});

{
  const { server, url } = await startServer();
  const page = await openPage(browser, url);
  // Slider moves a panel maker makes one at a time: each small enough for one update, with the panel at rest.
  const waits = [];
  await move(page, 100);
  await sleep(300);
  for (let i = 0; i < kMoves; ++i) {
    waits.push(await move(page, 100 + ((i + 1) % 2)));
    await sleep(150);
  }
  waits.sort((a, b) => a - b);
  console.log(`slider move to new picture, ${kMoves} moves: median ${percentile(waits, 50).toFixed(1)} ms, ` +
    `95th percentile ${percentile(waits, 95).toFixed(1)} ms, fastest ${waits[0].toFixed(1)} ms, ` +
    `slowest ${waits[waits.length - 1].toFixed(1)} ms`);

  // At rest with the page open: past the HTTP keep-alive of the last requests (5 s), then 20 s of nothing.
  await sleep(6000);
  const a = work(server.pid), sentBefore = (await stats(url)).bytes_sent;
  await sleep(20000);
  const b = work(server.pid), sentAfter = (await stats(url)).bytes_sent;
  console.log(`at rest with a page open, 20 s: ${((b.ticks - a.ticks) * 1000) / ticksPerSecond} ms of CPU, ` +
    `${b.switches - a.switches} thread wakeups (the /api/stats request at the start included), ` +
    `${sentAfter - sentBefore} bytes sent`);

  const changed = await sweep(page, url);
  await page.close();
  await stop(server);

  const whole = await startServer(['--whole-frames']);
  const wholePage = await openPage(browser, whole.url);
  const all = await sweep(wholePage, whole.url);
  await wholePage.close();
  await stop(whole.server);
  for (const [what, s] of [['changed rectangles', changed], ['whole frames', all]]) {
    console.log(`one needle moving (0 to 300 knots), ${what}: ${s.frames} frames in ${s.seconds.toFixed(1)} s, ` +
      `${Math.round(s.bytes / s.seconds / 1024)} KiB/s, ${Math.round(s.bytes / s.frames / 1024 * 10) / 10} KiB a frame`);
  }
}
await browser.close();
