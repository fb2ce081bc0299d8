#!/usr/bin/env node
// 100,000 lines of run output (every tenth coloured) shown in the Run Output panel against the
// same text put into an editor document in one transaction, interleaved, in the preview build in
// headless Chromium. The run goes through the Run command and the RunService; its events come as
// the desktop back end sends them: stdout texts of at most 65,536 characters, each in a task of
// its own, at most eight in flight. Also the longest task of each case.
// Build first: (cd web && npm run build). RUNS sets the runs per case (default 5).
import os from 'node:os';
import { startPreview } from './lib/browser.mjs';
import { compareRow } from './lib/timing.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const LINES = Number(process.env.LINES ?? 100_000);
const page = await startPreview();
const tab = await page.browser.newPage({ viewport: { width: 1280, height: 820 } });
await tab.goto(`${page.url}?nosession`);
await tab.waitForSelector('body[data-ready="true"]');
await tab.evaluate(() => {
  globalThis.__longest = 0;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) globalThis.__longest = Math.max(globalThis.__longest, entry.duration);
  }).observe({ type: 'longtask', buffered: false });
});
const output = Array.from({ length: LINES }, (_, i) => (i % 10 === 0 ? `\x1b[32mline ${i} ok\x1b[0m` : `line ${i} src/main.c:${i + 1}: note`)).join('\n') + '\n';
// Stands in for the desktop runner: output events of at most 65,536 characters, eight in flight,
// the next ones sent as the page acknowledges (one acknowledgement per event-loop turn).
await tab.evaluate((text) => {
  const backend = globalThis.__vl.backend;
  backend.__runs = 0;
  backend.runProcess = async (_id, _request, onEvent) => {
    const events = [];
    for (let at = 0; at < text.length; at += 65_536) events.push({ type: 'stdout', text: text.slice(at, at + 65_536) });
    const started = performance.now();
    let next = 0;
    const pump = () => {
      for (let credits = 8; credits > 0 && next < events.length; credits--) {
        const event = events[next++];
        setTimeout(() => onEvent(event), 0);
      }
      if (next < events.length) setTimeout(pump, 0);
      else setTimeout(() => {
        onEvent({ type: 'exit', code: 0, durationMs: Math.floor(performance.now() - started) });
        backend.__runs++;
      }, 0);
    };
    setTimeout(pump, 0);
    return null;
  };
}, output);
const plain = Array.from({ length: LINES }, (_, i) => (i % 10 === 0 ? `line ${i} ok` : `line ${i} src/main.c:${i + 1}: note`)).join('\n');

async function ours(round) {
  await tab.evaluate(() => void (globalThis.__longest = 0));
  const start = await tab.evaluate(() => performance.now());
  await tab.evaluate(() => void globalThis.__vl.commands.execute('run.execute', { command: 'cat build.log' }, 'api'));
  await tab.waitForFunction((n) => globalThis.__vl.backend.__runs === n, round + 1, {
    timeout: 600_000,
    polling: 5,
  });
  // One more frame so that the final flush is painted.
  const end = await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now()))));
  const shown = await tab.evaluate(() => document.querySelector('.vl-run-host .cm-content')?.textContent ?? '');
  if (!shown.includes('Process finished with exit code 0')) throw new Error('the run did not finish');
  return { ms: end - start, longest: await tab.evaluate(() => globalThis.__longest) };
}

async function reference() {
  return tab.evaluate(async (text) => {
    globalThis.__longest = 0;
    const doc = globalThis.__vl.docs.newDocument('main', '');
    await new Promise((r) => setTimeout(r, 50));
    globalThis.__longest = 0;
    const view = globalThis.__vl.docs.activeView();
    const start = performance.now();
    view.dispatch({ changes: { from: 0, insert: text }, selection: { anchor: text.length }, scrollIntoView: true });
    const end = await new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
    globalThis.__vl.docs.removeDoc(doc);
    return { ms: end - start, longest: globalThis.__longest };
  }, plain);
}

const a = [];
const b = [];
for (let i = 0; i < RUNS; i++) {
  a.push(await ours(i));
  b.push(await reference());
}
await page.close();
console.log(`nproc ${os.cpus().length}, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('| case | ours min / median | reference min / median | ratio min / median |');
console.log('|---|---|---|---|');
console.log(compareRow(`${LINES} output lines shown vs one editor insert`, a.map((x) => x.ms), b.map((x) => x.ms)));
console.log(`longest task: ours ${Math.max(...a.map((x) => x.longest)).toFixed(0)} ms, reference ${Math.max(...b.map((x) => x.longest)).toFixed(0)} ms`);
