// gaugehost serve measured from a real headless Chromium: the wait from a slider move to the new picture on the
// page, what the server does while nothing moves, and the bytes sent while one needle moves (the rectangles that
// changed against whole frames). Then over plain HTTP: requests on one kept-alive connection against a new
// connection each, a panel folder of 30 000 files while a needle moves, scale changes from eight pages at once, and a
// needle moving on the largest picture a page is sent.
// Run by scripts/bench-serve; not a test, nothing here checks a time.
//
// Environment: GAUGEHOST, GAUGE_DIR, PANEL as for the browser tests.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), '../tests/browser/package.json'));
const { chromium } = require('playwright-core');

const kMoves = 100;
const ticksPerSecond = 100;  // the kernel's clock ticks in /proc/PID/stat (USER_HZ)
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function startServer(extra = [], panel = process.env.PANEL) {
  const server = spawn(process.env.GAUGEHOST,
    ['serve', panel, '--gauges', process.env.GAUGE_DIR, '--port', '0', ...extra],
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

// One request's time in ms and its status, on `agent`'s connections (false: a new one each).
function timed(url, route, agent, body) {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const options = { agent, method: body ? 'POST' : 'GET', headers: body ? { 'Content-Type': 'application/json' } : {} };
    const req = http.request(new URL(route, url), options, (res) => {
      res.resume();
      res.on('end', () => resolve({ ms: performance.now() - start, status: res.statusCode }));
    });
    req.on('error', reject);
    req.end(body ? JSON.stringify(body) : undefined);
  });
}

// Pages following the panel, as far as the server can tell: each holds an event stream open and reads it.
function followers(url, count) {
  const requests = [];
  for (let i = 0; i < count; ++i) requests.push(http.get(new URL('/events', url), { agent: false }, (res) => res.resume()));
  return () => requests.forEach((r) => r.destroy());
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function keptAlive(url) {
  const kept = new http.Agent({ keepAlive: true, maxSockets: 1 });
  for (const [what, route, body] of [['GET /', '/'], ['GET /api/stats', '/api/stats'],
    ['POST /api/set', '/api/set', { id: 74, value: 1000 }]]) {
    const one = [], fresh = [];
    for (let i = 0; i < 50; ++i) {
      one.push((await timed(url, route, kept, body)).ms);
      fresh.push((await timed(url, route, false, body)).ms);
    }
    console.log(`${what}: median ${median(one).toFixed(2)} ms on one kept-alive connection, ` +
      `${median(fresh).toFixed(2)} ms on a new connection each`);
  }
  kept.destroy();
}

// POST /api/set while the airspeed needle sweeps at its step limit, with the panel in a folder of `files` files,
// drawn at `scale` pixels a panel unit when one is given.
async function busyFolder(files, scale) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-bench-'));
  const panel = path.join(folder, 'panel.cfg');
  fs.copyFileSync(process.env.PANEL, panel);
  for (let i = 0; i < files; ++i) fs.writeFileSync(path.join(folder, `file${i}.dat`), '');
  const { server, url } = await startServer([], panel);
  const stop_following = followers(url, 1);
  if (scale) await timed(url, '/api/view', false, { scale });
  await timed(url, '/api/set', false, { id: 61, value: 0 });
  await sleep(3000);
  const kept = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const a = work(server.pid), start = performance.now(), waits = [];
  for (let i = 0; i < 40; ++i) {
    // Each set moves the needle a long way: it is still stepping when the next comes.
    waits.push((await timed(url, '/api/set', kept, { id: 61, value: i % 2 ? 0 : 400 })).ms);
    await sleep(50);
  }
  const b = work(server.pid), seconds = (performance.now() - start) / 1000;
  kept.destroy();
  stop_following();
  await stop(server);
  fs.rmSync(folder, { recursive: true, force: true });
  const drawn = scale ? `, drawn ${scale} pixels a panel unit` : '';
  console.log(`set while a needle moves, panel folder of ${files} files${drawn}: median ${median(waits).toFixed(1)} ms, ` +
    `server ${Math.round(((b.ticks - a.ticks) / ticksPerSecond / seconds) * 100)} % of a core`);
}

// The server's own part of a slider move: from a set on a kept-alive connection to the frame on an event stream.
async function setToFrame(url) {
  let framed = null;
  const stream = http.get(new URL('/events', url), { agent: false }, (res) => {
    res.on('data', (chunk) => framed && String(chunk).includes('event: frame') && framed());
  });
  await sleep(1000);
  const kept = new http.Agent({ keepAlive: true, maxSockets: 1 }), waits = [];
  for (let i = 0; i < 60; ++i) {
    const start = performance.now();
    const frame = new Promise((resolve) => (framed = resolve));
    await timed(url, '/api/set', kept, { id: 61, value: 100 + (i % 2) });
    await frame;
    framed = null;
    waits.push(performance.now() - start);
    await sleep(150);
  }
  kept.destroy();
  stream.destroy();
  console.log(`set to the frame on an event stream, 60 sets: median ${median(waits).toFixed(1)} ms`);
}

// Eight pages, each asking for its own scale twenty times at once with the others.
async function scaleChanges(url) {
  const stop_following = followers(url, 8);
  await sleep(1000);
  const asks = [];
  for (let p = 0; p < 8; ++p) {
    asks.push((async () => {
      const results = [];
      for (let i = 0; i < 20; ++i) results.push(await timed(url, '/api/view', false, { scale: 0.5 + ((p * 20 + i) * 7919 % 97) / 8 }));
      return results;
    })());
  }
  const results = (await Promise.all(asks)).flat();
  stop_following();
  const failed = results.filter((r) => r.status !== 200).length;
  console.log(`scale changes from 8 pages: ${failed} of ${results.length} failed, ` +
    `median ${median(results.map((r) => r.ms)).toFixed(0)} ms, slowest ${Math.max(...results.map((r) => r.ms)).toFixed(0)} ms`);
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

{
  const { server, url } = await startServer();
  await keptAlive(url);
  await setToFrame(url);
  await scaleChanges(url);
  await stop(server);
  for (const files of [0, 30000]) await busyFolder(files);
  // The largest picture a page is sent (about 8 Mi pixels): what each frame copies shows most.
  await busyFolder(0, 4);
}
