#!/usr/bin/env node
// Opening 500 tabs at once in the preview build, until they are painted, against the same 500
// documents (editor states) created without tabs or views, interleaved in one run:
//   new documents: 500 untitled documents added as one batch of the document manager;
//   files:         500 files opened with openMany, against reading them and creating documents.
// Build first: (cd web && npm run build).
import { loadavg } from 'node:os';
import { quantile, startPreview } from './lib/browser.mjs';

const TABS = Number(process.env.TABS ?? 500);
const RUNS = Number(process.env.RUNS ?? 7);
const page = await startPreview();

/** One fresh page; `kind` is "new" or "files", `asTabs` false for the reference. */
async function measure(kind, asTabs) {
  const tab = await page.browser.newPage({ viewport: { width: 1280, height: 820 } });
  await tab.goto(page.url);
  await tab.waitForSelector('body[data-ready="true"]');
  const ms = await tab.evaluate(
    async ([count, kind, asTabs]) => {
      const { __vl: app, __vlTest: backend } = globalThis;
      const docs = app.docs;
      const paths = [];
      if (kind === 'files') {
        const files = {};
        for (let n = 0; n < count; n++) files[`/bench/file${n}.txt`] = `document ${n}\n`;
        backend.writeFiles(files);
        paths.push(...Object.keys(files));
      }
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
    [TABS, kind, asTabs],
  );
  if (asTabs) {
    const count = await tab.evaluate(() => document.querySelectorAll('.vl-tab').length);
    if (count < TABS) throw new Error(`only ${count} tabs were shown`);
  }
  await tab.close();
  return ms;
}

const rows = [];
for (const kind of ['new', 'files']) {
  const ours = [];
  const bare = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push(await measure(kind, true));
    bare.push(await measure(kind, false));
  }
  rows.push({ kind, ours, bare });
}
await page.close();

const fmt = (n) => n.toFixed(1).padStart(8);
console.log(`opening ${TABS} tabs at once, ms (${RUNS} runs each, interleaved; load ${loadavg()[0].toFixed(1)})`);
console.log('                          tabs min  tabs med  docs min  docs med  ratio med');
for (const { kind, ours, bare } of rows) {
  const label = kind === 'new' ? 'new documents, one batch' : 'files, openMany';
  const om = quantile(ours, 0.5);
  const bm = quantile(bare, 0.5);
  console.log(`${label.padEnd(25)} ${fmt(Math.min(...ours))}  ${fmt(om)}  ${fmt(Math.min(...bare))}  ${fmt(bm)}  ${(om / bm).toFixed(2).padStart(8)}`);
}
