#!/usr/bin/env node
// A 1,000-step typing macro played 1,000 times on a 10 MB document against the same 1,000,000
// one-character insertions dispatched directly, interleaved, in the preview build in headless
// Chromium. Also the longest task during playback and whether one Undo removes the playback.
// Build first: (cd web && npm run build). RUNS sets the runs per case (default 3).
import os from 'node:os';
import { startPreview } from './lib/browser.mjs';

const RUNS = Number(process.env.RUNS ?? 3);
const TIMES = Number(process.env.TIMES ?? 1000);
const DOC_BYTES = Number(process.env.DOC_BYTES ?? 10_000_000);
const page = await startPreview();
const tab = await page.browser.newPage({ viewport: { width: 1280, height: 820 } });
await tab.goto(`${page.url}?nosession`);
await tab.waitForSelector('body[data-ready="true"]');
// The macro goes in through "macros.json", as a saved one would; the preview keeps its store.
await tab.evaluate(async () => {
  const steps = Array.from({ length: 1000 }, (_, i) => ({ type: 'text', text: String.fromCharCode(97 + (i % 26)) }));
  await globalThis.__vl.backend.configWrite('macros.json', JSON.stringify({ version: 1, macros: [{ name: 'bench', steps }] }));
});
await tab.reload();
await tab.waitForSelector('body[data-ready="true"]');
await tab.click('.vl-editor-host .cm-content');
await tab.evaluate(() => {
  // Long tasks by start time, so that only those inside a measured span count.
  globalThis.__tasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) globalThis.__tasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask', buffered: false });
  globalThis.__longestBetween = async (from, to) => {
    await new Promise((r) => setTimeout(r, 50));
    // The task that takes the first measured slice began just before its first line ran.
    return Math.max(0, ...globalThis.__tasks.filter((t) => t.start >= from - 10 && t.start < to).map((t) => t.duration));
  };
});

const prepare = () =>
  tab.evaluate((bytes) => {
    const view = globalThis.__vl.docs.activeView();
    const line = 'the quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwxyz\n';
    // As a file read again from disk: the text starts without change marks, as an opened file does.
    view.dispatch({
      changes: { from: 0, to: view.state.doc.length, insert: line.repeat(Math.ceil(bytes / line.length)) },
      selection: { anchor: Math.floor(bytes / 2) },
      userEvent: 'reload',
    });
  }, DOC_BYTES);

async function macro() {
  await prepare();
  return tab.evaluate(async (TIMES) => {
    const { docs, commands } = globalThis.__vl;
    const view = docs.activeView();
    const before = view.state.doc.toString();
    await new Promise((r) => setTimeout(r, 50));
    const start = performance.now();
    const ok = await commands.execute('macro.run', { name: 'bench', times: TIMES });
    const end = performance.now();
    const longest = await globalThis.__longestBetween(start, end);
    const grown = view.state.doc.length - before.length;
    commands.executeSync('editor.undo', undefined, 'key');
    const undone = view.state.doc.length === before.length && view.state.doc.toString() === before;
    return { ms: end - start, ok, grown, undone, longest };
  }, TIMES);
}

async function direct() {
  await prepare();
  return tab.evaluate(async (TIMES) => {
    const view = globalThis.__vl.docs.activeView();
    await new Promise((r) => setTimeout(r, 50));
    const start = performance.now();
    let slice = start;
    for (let run = 0; run < TIMES; run++) {
      for (let i = 0; i < 1000; i++) {
        view.dispatch(view.state.replaceSelection(String.fromCharCode(97 + (i % 26))), { userEvent: 'input.type', scrollIntoView: true });
        if (performance.now() - slice >= 40) {
          await new Promise((r) => setTimeout(r, 0));
          slice = performance.now();
        }
      }
    }
    const end = performance.now();
    return { ms: end - start, longest: await globalThis.__longestBetween(start, end) };
  }, TIMES);
}

const ours = [];
const theirs = [];
for (let i = 0; i < RUNS; i++) {
  const m = await macro();
  if (!m.ok || m.grown !== 1000 * TIMES || !m.undone) throw new Error(`playback went wrong: ${JSON.stringify(m)}`);
  ours.push(m);
  theirs.push(await direct());
}
await page.close();

const min = (list, key) => Math.min(...list.map((x) => x[key]));
const median = (list, key) => [...list.map((x) => x[key])].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const f = (n) => `${n.toFixed(0)} ms`;
console.log(`nproc ${os.cpus().length}, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('| case | min | median | longest task (max) |');
console.log('|---|---|---|---|');
console.log(`| macro, 1,000 steps x ${TIMES} runs on ${DOC_BYTES} bytes, one undo step | ${f(min(ours, 'ms'))} | ${f(median(ours, 'ms'))} | ${f(Math.max(...ours.map((x) => x.longest)))} |`);
console.log(`| ${1000 * TIMES} insertions dispatched directly | ${f(min(theirs, 'ms'))} | ${f(median(theirs, 'ms'))} | ${f(Math.max(...theirs.map((x) => x.longest)))} |`);
console.log(`ratio min ${(min(ours, 'ms') / min(theirs, 'ms')).toFixed(2)}, median ${(median(ours, 'ms') / median(theirs, 'ms')).toFixed(2)}; one Undo removed every playback: ${ours.every((m) => m.undone)}`);
