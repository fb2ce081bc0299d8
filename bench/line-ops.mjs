#!/usr/bin/env node
// Line diff, sort and duplicate removal in headless Chromium against the reference tools on
// the same generated input, interleaved run by run:
//   lineDiff of 100,000-line pairs (1 %, 10 %, 50 % of lines changed) vs
//     git diff --no-index --histogram --stat;
//   sorting 1,000,000 lines vs LC_ALL=C sort; duplicate removal vs awk '!seen[$0]++'.
// Also the longest step(limit) slice of a sliced diff. Run from the repository root after
// `npm ci` in web/. RUNS sets the runs per case (default 5). BASELINE=<git revision> also builds
// that revision's harness page and runs its sort and duplicate removal in the same runs, for an
// A/B against an earlier build (e.g. BASELINE=34842ec); ONLY=lineops skips the diff cases.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import { join } from 'node:path';
import { buildHarness, startBrowserOn, webAtRevision } from './lib/browser.mjs';
import { compareRow, fmt, stats, timed } from './lib/timing.mjs';
import { codeLines } from './lib/code-lines.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const SLICE_LIMITS = (process.env.SLICE_LIMITS ?? '250000,1000000,2000000').split(',').map(Number);
const tmp = mkdtempSync(join(os.tmpdir(), 'vl-bench-lineops-'));
const out = join(tmp, 'page');
await buildHarness('lineops-harness', out);
const { url, browser, close } = await startBrowserOn(out);
const openHarness = async (at) => {
  const opened = await browser.newPage();
  await opened.goto(at);
  await opened.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  return opened;
};
const page = await openHarness(url);
const BASELINE = process.env.BASELINE;
let baseline = null;
if (BASELINE) {
  const baselineOut = join(tmp, 'baseline-page');
  await buildHarness('lineops-harness', baselineOut, webAtRevision(BASELINE, join(tmp, 'baseline-tree')));
  const served = await startBrowserOn(baselineOut);
  baseline = { page: await openHarness(served.url), close: served.close };
}

const { rand, codeLine } = codeLines();

function diffPair(lines, fraction) {
  const a = Array.from({ length: lines }, codeLine);
  const b = a.map((line) => (rand(1_000_000) < fraction * 1_000_000 ? `${line} changed ${rand(1e6)}` : line));
  return { a: a.join('\n') + '\n', b: b.join('\n') + '\n' };
}

const rows = [];
function report(name, ours, reference) {
  const row = compareRow(name, ours, reference);
  rows.push(row);
  console.log(row);
}

console.log(`nproc ${os.cpus().length}, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('| case | ours min / median | reference min / median | ratio min / median |');
console.log('|---|---|---|---|');

const sliceRows = [];
for (const fraction of process.env.ONLY === 'lineops' ? [] : [0.01, 0.1, 0.5]) {
  const { a, b } = diffPair(100_000, fraction);
  const fileA = join(tmp, 'a.txt');
  const fileB = join(tmp, 'b.txt');
  writeFileSync(fileA, a);
  writeFileSync(fileB, b);
  await page.evaluate(({ a, b }) => {
    globalThis.__bench.setText('a', a);
    globalThis.__bench.setText('b', b);
  }, { a, b });
  const ours = [];
  const git = [];
  let hunks = 0;
  for (let run = 0; run < RUNS; run++) {
    const result = await page.evaluate(() => globalThis.__bench.diff('a', 'b'));
    ours.push(result.ms);
    hunks = result.hunks;
    if (result.truncated) console.log('  (truncated by the budget)');
    const reference = timed(() =>
      spawnSync('git', ['diff', '--no-index', '--histogram', '--stat', fileA, fileB], { encoding: 'utf8', env: { ...process.env, LC_ALL: 'C' } }),
    );
    if (reference.result.status !== 1) throw new Error(`git diff failed: ${reference.result.stderr}`);
    git.push(reference.ms);
  }
  report(`lineDiff 100,000 lines, ${fraction * 100} % changed (${hunks} hunks)`, ours, git);
  for (const limit of SLICE_LIMITS) {
    const longest = [];
    let count = 0;
    for (let run = 0; run < RUNS; run++) {
      const slices = await page.evaluate((limit) => globalThis.__bench.slices('a', 'b', limit), limit);
      longest.push(slices.longest);
      count = slices.count;
    }
    const { min, median } = stats(longest);
    sliceRows.push(`| ${fraction * 100} % | ${limit.toLocaleString('en')} | ${count} | ${fmt(min)} / ${fmt(median)} |`);
  }
}

const million = Array.from({ length: 1_000_000 }, () => (rand(10) < 3 ? `dup ${rand(50_000)}` : `${codeLine()} ${rand(1e9)}`));
const bigText = million.join('\n') + '\n';
const bigFile = join(tmp, 'big.txt');
writeFileSync(bigFile, bigText);
for (const each of [page, baseline?.page].filter(Boolean)) await each.evaluate((text) => globalThis.__bench.setText('big', text), bigText);
for (const [op, name, command, args] of [
  ['sort', 'sort 1,000,000 lines vs LC_ALL=C sort', 'sort', [bigFile]],
  // GNU sort uses several threads; the same with one thread shows the per-core cost.
  ['sort', 'sort 1,000,000 lines vs LC_ALL=C sort --parallel=1', 'sort', ['--parallel=1', bigFile]],
  ['dedupe', "remove duplicates of 1,000,000 lines vs awk '!seen[$0]++'", 'awk', ['!seen[$0]++', bigFile]],
]) {
  const ours = [];
  const before = [];
  const reference = [];
  const loads = [];
  for (let run = 0; run < RUNS; run++) {
    loads.push(os.loadavg()[0]);
    const result = await page.evaluate((op) => globalThis.__bench.lineOp('big', op), op);
    ours.push(result.ms);
    if (baseline) {
      const old = await baseline.page.evaluate((op) => globalThis.__bench.lineOp('big', op), op);
      if (old.lines !== result.lines) throw new Error(`${op}: the baseline ends with ${old.lines} lines, ours with ${result.lines}`);
      before.push(old.ms);
    }
    const ref = timed(() => spawnSync(command, args, { env: { ...process.env, LC_ALL: 'C' }, maxBuffer: 1 << 30 }));
    if (ref.result.status !== 0) throw new Error(`${command} failed`);
    reference.push(ref.ms);
  }
  const load = `load ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}`;
  report(`${name} (${load})`, ours, reference);
  if (baseline) report(`  baseline ${BASELINE}, same runs (${load})`, before, reference);
}

console.log('\nstep(limit) slices of a sliced diff of the same pairs:');
console.log('| changed | work limit per slice | slices | longest slice min / median |');
console.log('|---|---|---|---|');
for (const row of sliceRows) console.log(row);
console.log(`\nload after: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);

await baseline?.page.close();
await baseline?.close();
await close();
rmSync(tmp, { recursive: true, force: true });
