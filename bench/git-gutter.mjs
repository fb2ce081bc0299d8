#!/usr/bin/env node
// The git change gutter's comparison (split, line ids, histogram diff with its budget, marks)
// of a 40,000-line file with 1 % of its lines changed, in headless Chromium, beside
// `git diff --no-index --histogram` on the same pair, run by run interleaved. Target: ratio
// <= 1.0 and under 16 ms a refresh. Needs web/node_modules (npm ci in web/). RUNS sets the
// runs (default 9).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { openEntryPage, web } from './lib/browser.mjs';
import { compareRow, stats, timed } from './lib/timing.mjs';
import { codeLines } from './lib/code-lines.mjs';

const RUNS = Number(process.env.RUNS ?? 9);
const LINES = 40_000;
const out = mkdtempSync(join(tmpdir(), 'vl-bench-git-gutter-'));

const { rand, codeLine } = codeLines();

// 1 % of the lines: deleted, changed in place or followed by a new line, in turn, so that the
// document stays within the gutter's 40,000 lines.
const head = Array.from({ length: LINES }, codeLine);
const doc = [];
let turn = 0;
for (const line of head) {
  if (rand(100) !== 0) doc.push(line);
  else if (turn++ % 3 === 1) doc.push(`${line} changed ${rand(1e6)}`);
  else if (turn % 3 === 0) doc.push(line, `inserted ${rand(1e6)}`);
}
const inputs = { 'head.txt': head.join('\n') + '\n', 'doc.txt': doc.join('\n') + '\n' };
for (const [name, value] of Object.entries(inputs)) writeFileSync(join(out, name), value);

// As the editor does it: the HEAD side is prepared when git's answer arrives; every refresh
// after an edit compares the editor's text with it. "first" also prepares the HEAD side.
writeFileSync(join(out, 'entry.ts'), `
import { Text } from ${JSON.stringify(join(web, 'node_modules', '@codemirror', 'state'))};
import { compareLines, prepareHead, textLines } from ${JSON.stringify(join(web, 'src', 'features', 'git', 'gutter-state.ts'))};
let head;
let doc;
Object.assign(globalThis, {
  refresh(first) {
    doc ??= Text.of(globalThis.inputs['doc.txt'].split('\\n'));
    const start = performance.now();
    if (first || !head) head = prepareHead(globalThis.inputs['head.txt']);
    const state = compareLines(head, textLines(doc), doc.length);
    return { ms: performance.now() - start, hunks: state.hunks.length, added: state.added, modified: state.modified, deleted: state.deleted };
  },
});
document.body.dataset.ready = 'true';
`);
const { page, close } = await openEntryPage(out, inputs);

const gitDiff = () =>
  spawnSync('git', ['diff', '--no-index', '--histogram', join(out, 'head.txt'), join(out, 'doc.txt')], {
    stdio: ['ignore', 'pipe', 'pipe'],
    maxBuffer: 1 << 28,
    env: { ...process.env, LC_ALL: 'C' },
  });

// One untimed round of each: the page's code compiled, git's files in the page cache.
let summary = await page.evaluate(() => globalThis.refresh(true));
if (gitDiff().status !== 1) throw new Error('git diff did not report a difference');

const ours = [];
const first = [];
const reference = [];
for (let run = 0; run < RUNS; run++) {
  ours.push((summary = await page.evaluate(() => globalThis.refresh(false))).ms);
  first.push((await page.evaluate(() => globalThis.refresh(true))).ms);
  const ref = timed(gitDiff);
  if (ref.result.status !== 1) throw new Error(`git diff failed: ${ref.result.stderr}`);
  reference.push(ref.ms);
}

console.log(`nproc ${cpus().length}, load ${loadavg().map((l) => l.toFixed(1)).join(' ')}, runs ${RUNS}`);
console.log(`input: ${LINES} lines at HEAD, ${doc.length} in the document; ${summary.hunks} places (+${summary.added} ~${summary.modified} -${summary.deleted})`);
console.log('| case | ours min / median | git diff --no-index --histogram min / median | ratio min / median |');
console.log('|---|---|---|---|');
console.log(compareRow('gutter refresh after an edit, 40,000 lines, 1 % changed', ours, reference));
console.log(compareRow('first comparison (HEAD side prepared too)', first, reference));
if (summary.hunks === 0) throw new Error('the comparison found no change: inputs past the caps?');
console.log(`under 16 ms a refresh: ${stats(ours).median < 16 ? 'yes' : 'no'} (median)`);
await close();
rmSync(out, { recursive: true, force: true });
