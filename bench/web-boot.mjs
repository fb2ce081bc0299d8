#!/usr/bin/env node
// Time from navigation to body[data-ready="true"] for the preview build in headless Chromium,
// against two pages served the same way, interleaved in one run: a plain module page, and a
// page that loads React and mounts one bare CodeMirror view (web/e2e/pages/boot-baseline).
// Each load runs in a fresh browser context (an empty cache). Build first: (cd web && npm run build).
// PREVIOUS=<dist folder of an earlier build> adds that build as a fourth page, for an A/B figure
// taken under the same load: PREVIOUS=/path/to/old/web/dist node bench/web-boot.mjs
import { cpSync, mkdtempSync, rmSync, statSync, readdirSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildHarness, quantile, startBrowserOn, web } from './lib/browser.mjs';

const RUNS = Number(process.env.RUNS ?? 15);
const PREVIOUS = process.env.PREVIOUS;
const BLANK = '<!doctype html><title>x</title><script type="module">document.body.dataset.ready = "true";</script>';

// One folder: the preview build at the root, the baseline page under baseline/.
const root = mkdtempSync(join(tmpdir(), 'vl-bench-boot-'));
cpSync(join(web, 'dist'), root, { recursive: true });
await buildHarness('boot-baseline', join(root, 'baseline'));
if (PREVIOUS) cpSync(PREVIOUS, join(root, 'previous'), { recursive: true });
const { url: base, browser, close } = await startBrowserOn(root, { '/blank.html': BLANK });

async function loadOnce(url) {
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
  const times = await page.evaluate(() => ({
    ready: globalThis.__readyAt,
    paint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null,
  }));
  await context.close();
  return times;
}

const pages = { ours: base, blank: `${base}blank.html`, react: `${base}baseline/index.html` };
if (PREVIOUS) pages.previous = `${base}previous/index.html`;
const ready = Object.fromEntries(Object.keys(pages).map((name) => [name, []]));
const paint = { ours: [], react: [], previous: [] };
// Each round rotates the order, so no page always follows the same one (warm caches, GC debt).
const entries = Object.entries(pages);
for (let i = 0; i < RUNS; i++) {
  for (const [name, url] of [...entries.slice(i % entries.length), ...entries.slice(0, i % entries.length)]) {
    const t = await loadOnce(url);
    ready[name].push(t.ready);
    if (name in paint && t.paint !== null) paint[name].push(t.paint);
  }
}
await close();

const assets = join(web, 'dist', 'assets');
const entry = readdirSync(assets).find((f) => /^index-.*\.js$/.test(f));
const med = (xs) => quantile(xs, 0.5);
const fmt = (n) => `${n.toFixed(1)} ms`;
console.log(`page load to data-ready, median of ${RUNS} (min), interleaved; load ${loadavg()[0].toFixed(1)}`);
console.log(`  preview:                     ${fmt(med(ready.ours))} (${fmt(Math.min(...ready.ours))}), first paint ${fmt(med(paint.ours))}`);
console.log(`  plain module page:           ${fmt(med(ready.blank))} (${fmt(Math.min(...ready.blank))})`);
console.log(`  React + one CodeMirror view: ${fmt(med(ready.react))} (${fmt(Math.min(...ready.react))}), first paint ${fmt(med(paint.react))}`);
if (PREVIOUS) {
  console.log(`  previous build:              ${fmt(med(ready.previous))} (${fmt(Math.min(...ready.previous))}), first paint ${fmt(med(paint.previous))}`);
  console.log(`  ratio to the previous build ${(med(ready.ours) / med(ready.previous)).toFixed(2)}`);
}
console.log(`  ratio to the plain page ${(med(ready.ours) / med(ready.blank)).toFixed(2)}, to React + CodeMirror ${(med(ready.ours) / med(ready.react)).toFixed(2)}`);
console.log(`  main chunk ${entry}: ${(statSync(join(assets, entry)).size / 1024).toFixed(1)} KiB`);
rmSync(root, { recursive: true, force: true });
