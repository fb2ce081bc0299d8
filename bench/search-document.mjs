#!/usr/bin/env node
// Counting and replacing a common word in a 50 MB document in headless Chromium (the preview
// build), side by side with `grep -o WORD | wc -l` and `sed 's/WORD/X/g'` on the same text, and
// a second Replace All (the "X" back into the word) on the same document with the first one's
// changed lines marked, beside `sed 's/X/WORD/g'`. ONLY=replace,replaceAgain picks measures.
// Also counts long tasks (over 50 ms) and reports the longest one: how long the page froze; and
// how much the page's JavaScript heap grew from the document open to the command done and the
// page quiet again (both after full collections).
// With BEFORE=<folder of an earlier preview build> that build runs too, interleaved, in a page
// of its own. Needs web/node_modules and a preview build (npm run build in web/).
// With PROFILE=<file.json> the first counted Replace All of this build runs under a Chromium
// trace (PROFILE_KIND=replaceAgain: the second one) with the CPU profiler: the trace is written there, and each task over 50 ms is printed
// with its top self times (a build with `npx vite build --minify false` keeps the names readable;
// OURS=<folder> runs that build as this one).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { longTasksOfTrace } from './lib/cpu-profile.mjs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, quantile, serveFolder, web } from './lib/browser.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
// ONLY=replace,replaceAgain runs those measures alone.
const KINDS = (process.env.ONLY ?? 'count,replace,replaceAgain').split(',');
const SIZE = Number(process.env.SIZE_MB ?? 50) * 1024 * 1024;
const WORD = 'the';
const TRACE_CATEGORIES = ['toplevel', 'disabled-by-default-v8.cpu_profiler'];

// A reproducible text of words and punctuation, about 1 in 9 words "the".
const words = ['the', 'quick', 'brown', 'fox', 'jumps', 'over', 'lazy', 'dog', 'and', 'then', 'rests', 'other', 'theory'];
let seed = 7;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
const lines = [];
let size = 0;
while (size < SIZE) {
  const n = 6 + Math.floor(rand() * 10);
  const line = Array.from({ length: n }, () => words[Math.floor(rand() * words.length)]).join(' ');
  lines.push(line);
  size += line.length + 1;
}
const text = lines.join('\n') + '\n';
const dir = mkdtempSync(join(tmpdir(), 'vl-bench-search-'));
const file = join(dir, 'text.txt');
writeFileSync(file, text);

const time = (fn) => {
  const t0 = process.hrtime.bigint();
  const out = fn();
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6, out };
};
const grepCount = () => time(() => Number(execFileSync('sh', ['-c', `grep -o ${WORD} "$1" | wc -l`, 'sh', file]).toString().trim()));
const sedReplace = () => time(() => execFileSync('sh', ['-c', `sed 's/${WORD}/X/g' "$1" > "$1.out"`, 'sh', file]));
// sed's second pass: the first one's output turned back.
const sedReplaceBack = () => {
  if (!existsSync(`${file}.out`)) sedReplace();
  return time(() => execFileSync('sh', ['-c', `sed 's/X/${WORD}/g' "$1.out" > "$1.back"`, 'sh', file]));
};

const builds = { ours: process.env.OURS ?? join(web, 'dist'), ...(process.env.BEFORE ? { before: process.env.BEFORE } : {}) };
const browser = await launchChromium();
const pages = {};
const servers = [];
for (const [name, dir] of Object.entries(builds)) {
  const server = await serveFolder(dir);
  servers.push(server);
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate(() => {
    globalThis.__long = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) globalThis.__long.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: 'longtask', buffered: false });
  });
  pages[name] = page;
}

/** The page's JavaScript heap in MiB after two full collections. */
async function heapMiB(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return usedSize / 1048576;
}

async function run(page, kind) {
  await page.evaluate(
    async ({ text, kind, word }) => {
      const app = globalThis.__vl;
      const doc = app.docs.newDocument('main', text);
      globalThis.__benchDoc = doc;
      app.docs.activate(doc);
      await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
      // The work the open leaves behind (the session's save after a change, ~1-2 s on) runs
      // before the command, not inside it: the page is quiet once no task was long for 2.5 s.
      const quiet = async () => {
        const since = performance.now();
        const lastBusy = () => Math.max(since, ...globalThis.__long.map((e) => e.start + e.duration));
        while (performance.now() - lastBusy() < 2500 && performance.now() - since < 20000)
          await new Promise((ok) => setTimeout(ok, 100));
      };
      await quiet();
      // The second Replace All turns the first one's "X" back into the word, on a document
      // whose changed lines are marked from the first.
      if (kind === 'replaceAgain') {
        await app.commands.execute('search.execute', { action: 'replaceAll', query: { search: word, replace: 'X', matchCase: true } });
        await quiet();
      }
      globalThis.__benchQuiet = quiet;
    },
    { text, kind, word: WORD },
  );
  // The heap with the document open, and again once the command and what it left behind are done.
  const before = await heapMiB(page);
  const result = await page.evaluate(
    async ({ kind, word }) => {
      const app = globalThis.__vl;
      const t0 = performance.now();
      if (kind === 'count') await app.commands.execute('search.execute', { action: 'count', query: { search: word, matchCase: true } });
      else if (kind === 'replace') await app.commands.execute('search.execute', { action: 'replaceAll', query: { search: word, replace: 'X', matchCase: true } });
      else await app.commands.execute('search.execute', { action: 'replaceAll', query: { search: 'X', replace: word, matchCase: true } });
      const ms = performance.now() - t0;
      await new Promise((ok) => setTimeout(ok, 200));
      const notice = app.notifications.items.get().at(-1)?.message ?? '';
      // Only the tasks of the command itself (opening the document ran before t0).
      const long = globalThis.__long.filter((e) => e.start >= t0 && e.start <= t0 + ms).map((e) => e.duration);
      globalThis.__long.length = 0;
      await globalThis.__benchQuiet();
      return { ms, notice, long };
    },
    { kind, word: WORD },
  );
  const after = await heapMiB(page);
  await page.evaluate(async () => {
    await globalThis.__vl.docs.closeMany([globalThis.__benchDoc], true);
    globalThis.__benchDoc = null;
  });
  return { ...result, heapBefore: before, heapAfter: after };
}

const sides = [...Object.keys(pages), 'ref'];
const rows = {};
for (const kind of KINDS) rows[kind] = Object.fromEntries(sides.map((side) => [side, { ms: [], long: [], frozen: [], heap: [] }]));
let expected = null;
for (let round = -1; round < RUNS; round++) {
  for (const kind of KINDS) {
    // Each run turns the order around, so that no side always follows the same one.
    const order = round % 2 === 0 ? sides : [...sides].reverse();
    for (const side of order) {
      if (side === 'ref') {
        const r = kind === 'count' ? grepCount() : kind === 'replace' ? sedReplace() : sedReplaceBack();
        if (kind === 'count') expected = r.out;
        if (round >= 0) rows[kind].ref.ms.push(r.ms);
        continue;
      }
      const profiling = process.env.PROFILE && round === 0 && kind === (process.env.PROFILE_KIND ?? 'replace') && side === 'ours';
      if (profiling) await browser.startTracing(pages[side], { categories: TRACE_CATEGORIES });
      const r = await run(pages[side], kind);
      if (profiling) {
        const trace = JSON.parse((await browser.stopTracing()).toString());
        writeFileSync(process.env.PROFILE, JSON.stringify(trace));
        console.error(`trace (load ${loadavg()[0].toFixed(1)}): tasks over 50 ms and their top self times`);
        for (const task of longTasksOfTrace(trace)) console.error(`at ${task.at.toFixed(0)} ms: ${task.ms.toFixed(0)} ms\n    ${task.top.join('\n    ')}`);
      }
      const n = Number((r.notice.match(/(\d+)/) ?? [])[1]);
      if (expected !== null && n !== expected) throw new Error(`${side} ${kind}: ${n} differs from grep's ${expected}: ${r.notice}`);
      console.error(
        `round ${round} ${kind} ${side}: ${r.ms.toFixed(0)} ms, longest task ${Math.max(0, ...r.long).toFixed(0)} ms, heap ${r.heapBefore.toFixed(1)} -> ${r.heapAfter.toFixed(1)} MiB, load ${loadavg()[0].toFixed(1)}`,
      );
      if (round >= 0) {
        rows[kind][side].ms.push(r.ms);
        rows[kind][side].long.push(r.long.filter((d) => d > 50).length);
        rows[kind][side].frozen.push(Math.max(0, ...r.long));
        rows[kind][side].heap.push([r.heapBefore, r.heapAfter]);
      }
    }
  }
}
await browser.close();
for (const server of servers) await server.close();
rmSync(dir, { recursive: true, force: true });

const f = (v) => `${Math.min(...v).toFixed(0)}/${quantile(v, 0.5).toFixed(0)} ms`;
console.log(`nproc ${cpus().length} load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}; ${(text.length / 1048576).toFixed(0)} MB, ${expected} × "${WORD}"; ${RUNS} interleaved runs`);
console.log('| measure | build | ours min/median | reference min/median | ratio min/median | long tasks (median) | longest freeze (median) | heap open -> done (median) |');
console.log('|---|---|---|---|---|---|---|---|');
const references = { count: 'grep -o | wc -l', replace: "sed 's/the/X/g'", replaceAgain: "sed 's/X/the/g'" };
for (const kind of KINDS) {
  const ref = references[kind];
  const reference = rows[kind].ref.ms;
  for (const side of Object.keys(pages)) {
    const r = rows[kind][side];
    const ratio = `${(Math.min(...r.ms) / Math.min(...reference)).toFixed(2)}x/${(quantile(r.ms, 0.5) / quantile(reference, 0.5)).toFixed(2)}x`;
    console.log(`| ${kind} vs \`${ref}\` | ${side} | ${f(r.ms)} | ${f(reference)} | ${ratio} | ${quantile(r.long, 0.5)} | ${quantile(r.frozen, 0.5).toFixed(0)} ms | ${quantile(r.heap.map((h) => h[0]), 0.5).toFixed(0)} -> ${quantile(r.heap.map((h) => h[1]), 0.5).toFixed(0)} MiB |`);
  }
}
