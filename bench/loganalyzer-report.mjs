#!/usr/bin/env node
// The log report's matching lines in headless Chromium: 100,000 filter rows arriving in batches
// of 2000 beside a report with full lists, against the same rows built at once as a plain
// 100,000-row HTML table in the same page. Measures the time to the first painted rows (ratio
// target <= 1.0) and the longest task while scrolling each to its end, a page a frame (target:
// none over 50 ms). Run from the repository root after `npm ci` in web/. RUNS sets the runs.
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import { join } from 'node:path';
import { buildHarness, startBrowserOn } from './lib/browser.mjs';
import { compareRow, fmt, stats } from './lib/timing.mjs';

const RUNS = Number(process.env.RUNS ?? 3);
// Pages scrolled per frame: every step still builds a window of rows never shown before.
const PAGES = Number(process.env.PAGES ?? 4);
const ROWS = 100_000;
const BATCH = 2000;
const tmp = mkdtempSync(join(os.tmpdir(), 'vl-bench-logreport-'));
const out = join(tmp, 'page');
await buildHarness('loganalyzer-report-harness', out);
const { url, browser, close } = await startBrowserOn(out);
const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
await page.goto(url);
await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });

console.log(`nproc ${os.cpus().length}, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const prepared = await page.evaluate((n) => globalThis.__la.prepare('access', n), ROWS);
if (prepared.rows !== ROWS) throw new Error(`expected ${ROWS} rows, got ${prepared.rows}`);
await page.evaluate(() => globalThis.__la.showReport('access'));

const first = { ours: [], reference: [] };
const longest = { ours: [], reference: [] };
for (let run = 0; run < RUNS; run++) {
  await page.evaluate(() => globalThis.__la.setFilter({ status: 'idle', rows: [], summary: null }));
  const ours = await page.evaluate((batch) => globalThis.__la.stream(batch), BATCH);
  first.ours.push(ours.firstPaint);
  const scrolled = await page.evaluate((pages) => globalThis.__la.scrollToEnd('.vl-la-rows', pages), PAGES);
  longest.ours.push(scrolled.longest);
  const reference = await page.evaluate(() => globalThis.__la.plainTable());
  first.reference.push(reference.firstPaint);
  const plain = await page.evaluate((pages) => globalThis.__la.scrollToEnd('#reference', pages), PAGES);
  longest.reference.push(plain.longest);
  console.log(
    `run ${run + 1}: first rows ${fmt(ours.firstPaint)} vs ${fmt(reference.firstPaint)}, longest task ${fmt(scrolled.longest)} ` +
      `(${scrolled.longTasks} over 50 ms in ${scrolled.steps} steps) vs ${fmt(plain.longest)} (${plain.longTasks} in ${plain.steps})`,
  );
  await page.evaluate(() => {
    const box = document.getElementById('reference');
    box.replaceChildren();
    box.hidden = true;
  });
}

console.log('| case | ours min / median | reference min / median | ratio min / median |');
console.log('|---|---|---|---|');
console.log(compareRow(`first painted rows, ${ROWS} rows in batches of ${BATCH} vs a plain table`, first.ours, first.reference));
const o = stats(longest.ours);
const r = stats(longest.reference);
console.log(`| longest task scrolling to the end, ${PAGES} pages a frame (0: none over 50 ms) | ${fmt(o.min)} / ${fmt(o.median)} | ${fmt(r.min)} / ${fmt(r.median)} | |`);
console.log(`worst long task while scrolling ours: ${fmt(Math.max(...longest.ours))}`);
console.log(`\nload after: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);

await close();
rmSync(tmp, { recursive: true, force: true });
