#!/usr/bin/env node
// Time from navigation to body[data-ready="true"] for the preview build in headless Chromium,
// against a plain page served the same way as the baseline. Build first: (cd web && npm run build).
import { startPreview } from './lib/browser.mjs';

const RUNS = Number(process.env.RUNS ?? 15);
const BLANK = '<!doctype html><title>x</title><script type="module">document.body.dataset.ready = "true";</script>';
const { url: base, browser, close } = await startPreview({ '/blank.html': BLANK });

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

const ours = await measure(base);
const blank = await measure(`${base}blank.html`);
console.log(`preview boot to data-ready (median of ${RUNS}): ${ours.toFixed(1)} ms`);
console.log(`plain module page to data-ready (median of ${RUNS}): ${blank.toFixed(1)} ms`);
console.log(`ratio: ${(ours / blank).toFixed(2)}`);
await close();
