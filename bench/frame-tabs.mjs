#!/usr/bin/env node
// Opening 500 tabs in the preview build: the time until 500 new documents are open as tabs and
// painted, against creating the same 500 documents (editor states) without tabs or views.
// Build first: (cd web && npm run build).
import { quantile, startPreview } from './lib/browser.mjs';

const TABS = Number(process.env.TABS ?? 500);
const RUNS = Number(process.env.RUNS ?? 5);
const page = await startPreview();

async function measure(asTabs) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const tab = await page.browser.newPage({ viewport: { width: 1280, height: 820 } });
    await tab.goto(page.url);
    await tab.waitForSelector('body[data-ready="true"]');
    times.push(
      await tab.evaluate(async ([count, asTabs]) => {
        const docs = globalThis.__vl.docs;
        const start = performance.now();
        for (let n = 0; n < count; n++) {
          if (asTabs) docs.newDocument('main', `document ${n}\n`);
          else docs.createDocument({ text: `document ${n}\n` });
        }
        await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
        return performance.now() - start;
      }, [TABS, asTabs]),
    );
    if (asTabs) {
      const count = await tab.evaluate(() => document.querySelectorAll('.vl-tab').length);
      if (count < TABS) throw new Error(`only ${count} tabs were shown`);
    }
    await tab.close();
  }
  return quantile(times, 0.5);
}

const frame = await measure(true);
const bare = await measure(false);
await page.close();
console.log(`opening ${TABS} tabs (median of ${RUNS})  ms`);
console.log(`with the frame                 ${frame.toFixed(1)}`);
console.log(`documents without tabs         ${bare.toFixed(1)}`);
console.log(`ratio                          ${(frame / bare).toFixed(2)}`);
