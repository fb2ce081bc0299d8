#!/usr/bin/env node
// Time from navigation to body[data-ready="true"] for the preview build in headless Chromium,
// against a plain page served the same way as the baseline. Build first: (cd web && npm run build).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const web = resolve(here, '..', 'web');
const dist = join(web, 'dist');
const { chromium } = createRequire(join(web, 'package.json'))('playwright-core');
const RUNS = Number(process.env.RUNS ?? 15);
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };
const BLANK = '<!doctype html><title>x</title><script type="module">document.body.dataset.ready = "true";</script>';

const server = createServer(async (req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  if (path === '/blank.html') return res.writeHead(200, { 'content-type': TYPES['.html'] }).end(BLANK);
  const file = normalize(join(dist, path === '/' ? 'index.html' : path));
  if (!file.startsWith(dist + sep)) return res.writeHead(403).end();
  let body;
  try {
    body = await readFile(file);
  } catch {
    return res.writeHead(404).end();
  }
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});

async function measure(url) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    // Stamp the moment the attribute is set, inside the page, relative to navigation start.
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        if (document.body?.dataset.ready === 'true' && globalThis.__readyAt === undefined) {
          globalThis.__readyAt = performance.now();
          observer.disconnect();
        }
      }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-ready'] });
    });
    await page.goto(url, { waitUntil: 'commit' });
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    times.push(await page.evaluate(() => globalThis.__readyAt));
    await context.close();
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const ours = await measure(`${base}/`);
const blank = await measure(`${base}/blank.html`);
console.log(`preview boot to data-ready (median of ${RUNS}): ${ours.toFixed(1)} ms`);
console.log(`plain module page to data-ready (median of ${RUNS}): ${blank.toFixed(1)} ms`);
console.log(`ratio: ${(ours / blank).toFixed(2)}`);
await browser.close();
server.close();
