#!/usr/bin/env node
// Typing one character into a 10,000-line block (recorded block state, so the padding filter
// runs) against the same keystroke with the same 10,000 cursors and no block state, interleaved.
// Latency is the time from a keydown to the first task after the next frame, measured inside the
// page of the preview build. Build first: (cd web && npm run build). RUNS sets the keystrokes
// per case (default 20).
import os from 'node:os';
import { installKeyProbe, quantile, startPreview } from './lib/browser.mjs';

const RUNS = Number(process.env.RUNS ?? 20);
const LINES = 10_000;
const page = await startPreview();
const tab = await page.browser.newPage({ viewport: { width: 1280, height: 820 } });
await tab.goto(`${page.url}?nosession`);
await tab.waitForSelector('body[data-ready="true"]');
await tab.click('.vl-editor-host .cm-content');
await installKeyProbe(tab);

/** Fresh text, then a zero-width block at column 5 (every 7th line short) or the same cursors. */
async function prepare(asBlock) {
  await tab.evaluate(
    async ({ lines, asBlock }) => {
      const { docs, commands } = globalThis.__vl;
      const view = docs.activeView();
      const text = Array.from({ length: lines }, (_, i) => (i % 7 === 3 && i < lines - 1 ? 'ab' : `line ${i} of the block`)).join('\n');
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, selection: { anchor: 5 } });
      if (asBlock) {
        await commands.execute('edit.beginEndSelectColumn');
        const last = view.state.doc.line(lines);
        view.dispatch({ selection: { anchor: last.from + 5 } });
        await commands.execute('edit.beginEndSelectColumn');
      } else {
        const ranges = [];
        for (let n = 1; n <= lines; n++) {
          const line = view.state.doc.line(n);
          ranges.push({ anchor: line.from + Math.min(5, line.length), head: line.from + Math.min(5, line.length) });
        }
        view.dispatch({ selection: view.state.selection.constructor.fromJSON({ ranges, main: lines - 1 }) });
      }
      view.focus();
      globalThis.__lat = [];
      globalThis.__work = [];
    },
    { lines: LINES, asBlock },
  );
}

async function keystroke() {
  await tab.keyboard.press('x');
  await tab.waitForFunction(() => globalThis.__lat.length > 0 && globalThis.__work.length > 0, undefined, { timeout: 60_000 });
  return tab.evaluate(() => ({ work: globalThis.__work[0], paint: globalThis.__lat[0] }));
}

const block = [];
const cursors = [];
for (let i = 0; i < RUNS; i++) {
  await prepare(true);
  block.push(await keystroke());
  const padded = await tab.evaluate(() => globalThis.__vl.docs.activeView().state.doc.line(4).text);
  if (padded !== 'ab   x') throw new Error(`the short line was not padded: ${JSON.stringify(padded)}`);
  await prepare(false);
  cursors.push(await keystroke());
}
await page.close();


const f = (n) => n.toFixed(2);
console.log(`nproc ${os.cpus().length}, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('| case | min | median | p95 |');
console.log('|---|---|---|---|');
const cases = [['block of 10,000 lines', block], ['same 10,000 cursors, no block', cursors]];
for (const kind of ['work', 'paint']) {
  for (const [name, runs] of cases) {
    const values = runs.map((r) => r[kind]);
    console.log(`| ${name}, key to ${kind === 'work' ? 'end of input task' : 'next frame'} | ${f(Math.min(...values))} ms | ${f(quantile(values, 0.5))} ms | ${f(quantile(values, 0.95))} ms |`);
  }
}
const median = (runs, kind) => quantile(runs.map((r) => r[kind]), 0.5);
console.log(`ratio of medians: work ${f(median(block, 'work') / median(cursors, 'work'))}, paint ${f(median(block, 'paint') / median(cursors, 'paint'))}`);
