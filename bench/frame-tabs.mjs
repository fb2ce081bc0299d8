#!/usr/bin/env node
// Opening 500 tabs at once in the preview build, until they are painted, against the same 500
// documents (editor states) created without tabs or views, interleaved in one run:
//   new documents: 500 untitled documents added as one batch of the document manager;
//   files:         500 files opened with openMany, against reading them and creating documents.
// Build first: (cd web && npm run build). BASE=<another build's dist folder> (for example the
// previous commit's web/dist) measures that build too, interleaved with this one, for an A/B.
import { loadavg } from 'node:os';
import { quantile, startBrowserOn, startPreview } from './lib/browser.mjs';

const TABS = Number(process.env.TABS ?? 500);
const RUNS = Number(process.env.RUNS ?? 7);
const builds = [{ page: await startPreview() }];
if (process.env.BASE) builds.push({ page: await startBrowserOn(process.env.BASE) });

/** The main thread's CPU time so far, in ms: steadier than the clock on a loaded machine. */
async function threadTime(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'ThreadTime').value * 1000;
}

/**
 * One fresh page of `page`; `kind` is "new" or "files", `asTabs` false for the reference.
 * Returns the time until painted and the main thread's CPU time over it.
 */
async function measure(page, kind, asTabs) {
  const tab = await page.browser.newPage({ viewport: { width: 1280, height: 820 } });
  await tab.goto(page.url);
  await tab.waitForSelector('body[data-ready="true"]');
  const cdp = await tab.context().newCDPSession(tab);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const paths = await tab.evaluate(
    ([count, kind]) => {
      if (kind !== 'files') return [];
      const files = {};
      for (let n = 0; n < count; n++) files[`/bench/file${n}.txt`] = `document ${n}\n`;
      globalThis.__vlTest.writeFiles(files);
      return Object.keys(files);
    },
    [TABS, kind],
  );
  const cpuBefore = await threadTime(cdp);
  const ms = await tab.evaluate(
    async ([count, kind, asTabs, paths]) => {
      const docs = globalThis.__vl.docs;
      const start = performance.now();
      if (kind === 'new' && asTabs) {
        docs.batch(() => {
          for (let n = 0; n < count; n++) docs.newDocument('main', `document ${n}\n`);
        });
      } else if (kind === 'new') {
        for (let n = 0; n < count; n++) docs.createDocument({ text: `document ${n}\n` });
      } else if (asTabs) {
        await docs.openMany(paths);
      } else {
        const read = await Promise.all(paths.map((path) => docs.readFile(path, docs.openOptions())));
        read.forEach((opened, n) => docs.createFromFile(paths[n], opened, { path: paths[n] }));
      }
      await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
      return performance.now() - start;
    },
    [TABS, kind, asTabs, paths],
  );
  const cpu = (await threadTime(cdp)) - cpuBefore;
  if (asTabs) {
    // A windowed bar creates only the tabs near its view; the active one tells how many there are.
    const count = await tab.evaluate(() => {
      const active = document.querySelector('.vl-tab.active');
      return Number(active?.getAttribute('aria-setsize') ?? document.querySelectorAll('.vl-tab').length);
    });
    if (count < TABS) throw new Error(`only ${count} tabs were shown`);
  }
  await tab.close();
  return { ms, cpu };
}

const loadBefore = loadavg()[0];
const rows = [];
for (const kind of ['new', 'files']) {
  const sides = builds.map(() => ({ ours: [], bare: [] }));
  for (let i = 0; i < RUNS; i++) {
    for (const [n, { page }] of builds.entries()) {
      sides[n].ours.push(await measure(page, kind, true));
      sides[n].bare.push(await measure(page, kind, false));
    }
  }
  rows.push({ kind, sides });
}
for (const { page } of builds) await page.close();

const fmt = (n) => n.toFixed(1).padStart(8);
const load = `load ${loadBefore.toFixed(1)} at the start, ${loadavg()[0].toFixed(1)} at the end`;
console.log(`opening ${TABS} tabs at once, ms (${RUNS} runs each, interleaved; ${load})`);
console.log('time until painted                    tabs min  tabs med  docs min  docs med  ratio med');
const print = (pick) => {
  for (const { kind, sides } of rows) {
    for (const [n, { ours, bare }] of sides.entries()) {
      const label = `${kind === 'new' ? 'new documents, one batch' : 'files, openMany'}${builds.length > 1 ? (n === 0 ? ', this' : ', base') : ''}`;
      const o = ours.map(pick);
      const b = bare.map(pick);
      const om = quantile(o, 0.5);
      const bm = quantile(b, 0.5);
      console.log(`${label.padEnd(37)} ${fmt(Math.min(...o))}  ${fmt(om)}  ${fmt(Math.min(...b))}  ${fmt(bm)}  ${(om / bm).toFixed(2).padStart(8)}`);
    }
  }
};
print((r) => r.ms);
console.log('main thread CPU time over it');
print((r) => r.cpu);
if (builds.length > 1) console.log(`base: ${process.env.BASE}`);
