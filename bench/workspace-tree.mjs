#!/usr/bin/env node
// The workspace tree showing one folder of 100,000 children in headless Chromium: time from
// adding the folder to its rows on screen, and from End to the last row drawn; a folder of 100
// children is the baseline. Run from the repository root after `npm ci` in web/.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildHarness, startBrowserOn } from './lib/browser.mjs';

const out = resolve(fileURLToPath(new URL('.', import.meta.url)), 'out', 'workspace-tree');
await buildHarness('workspace-harness', out);
const { url, browser, close } = await startBrowserOn(out);

async function measure(count) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  const result = await page.evaluate(async (n) => {
    const backend = globalThis.__vlTest;
    const entries = [];
    for (let i = 0; i < n; i++) {
      const name = `file${i}.txt`;
      entries.push({ name, path: `/big/${name}`, kind: 'file', size: i, mtimeMs: 0, hidden: false });
    }
    const listDir = backend.listDir.bind(backend);
    backend.listDir = async (path) => (path === '/big' ? entries : listDir(path));
    const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    const app = globalThis.__vl;
    app.panels.open('workspace');
    await frame();
    const t0 = performance.now();
    await app.commands.execute('workspace.addFolder', { path: '/big' });
    while (!document.querySelector('.vl-ws-row[data-name="file1.txt"]')) await frame();
    const shown = performance.now() - t0;
    const tree = document.querySelector('.vl-ws-tree');
    tree.focus();
    const t1 = performance.now();
    tree.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));
    const last = `file${n - 1}.txt`;
    while (!document.querySelector(`.vl-ws-row[data-name="${last}"]`)) await frame();
    const toEnd = performance.now() - t1;
    return { shown, toEnd, drawn: document.querySelectorAll('.vl-ws-row').length };
  }, count);
  await context.close();
  return result;
}

const runs = Number(process.env.RUNS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const rows = {};
for (const n of [100, 100_000]) {
  const results = [];
  for (let i = 0; i < runs; i++) results.push(await measure(n));
  rows[n] = { shown: median(results.map((r) => r.shown)), toEnd: median(results.map((r) => r.toEnd)), drawn: results[0].drawn };
}
console.log('children   add->rows shown(ms)   End->last row(ms)   rows in the page');
for (const [n, r] of Object.entries(rows)) {
  console.log(`${String(n).padStart(8)}   ${r.shown.toFixed(1).padStart(19)}   ${r.toEnd.toFixed(1).padStart(17)}   ${String(r.drawn).padStart(16)}`);
}
console.log(`ratio 100,000 / 100 children (add->shown): ${(rows[100000].shown / rows[100].shown).toFixed(1)}`);
await close();
