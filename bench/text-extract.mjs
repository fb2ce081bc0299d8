#!/usr/bin/env node
// Duplicate-line counts and word frequency in headless Chromium against `sort | uniq -c` and
// `tr -cs '[:alnum:]' '\n' | sort | uniq -c` on the same generated 20 MB text, interleaved run by
// run; and scrolling a 5 MB CSS file with colour swatches and rainbow brackets on against both
// off. Run from the repository root after `npm ci` in web/. RUNS sets the runs per case (default 5).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import { join } from 'node:path';
import { buildHarness, startBrowserOn } from './lib/browser.mjs';
import { compareRow, timed } from './lib/timing.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const tmp = mkdtempSync(join(os.tmpdir(), 'vl-bench-textextract-'));
const out = join(tmp, 'page');
await buildHarness('textextract-harness', out);
const { url, browser, close } = await startBrowserOn(out);
const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
await page.goto(url);
await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });

let seed = 20261214;
const rand = (n) => {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return (seed >>> 8) % n;
};
const vocabulary = Array.from({ length: 20_000 }, (_, i) => `w${(i * 7919).toString(36)}${'abcdefghij'[i % 10]}`);
const words = ['error', 'warning', 'request', 'user', 'session', 'timeout', 'cache', 'value', 'the', 'and', ...vocabulary];

/** Log-like lines: a share repeats exactly, the rest are distinct. */
function logText(bytes) {
  const lines = [];
  let size = 0;
  while (size < bytes) {
    const line =
      rand(3) === 0
        ? `INFO repeated message ${rand(2000)}`
        : Array.from({ length: 4 + rand(8) }, () => words[rand(words.length)]).join(' ') + ` id=${rand(1e6)}`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join('\n') + '\n';
}

function cssText(bytes) {
  const parts = [];
  let size = 0;
  let n = 0;
  while (size < bytes) {
    const rule = `.c${n++} > a[href="x"] {\n  color: #${rand(0xfff).toString(16).padStart(3, '0')};\n  background: rgba(${rand(256)}, ${rand(256)}, ${rand(256)}, 0.${rand(10)});\n  border: 1px solid hsl(${rand(360)}, 50%, 40%);\n  transform: translate(calc(${rand(100)}px + 1em), 0); /* (note) */\n}\n`;
    parts.push(rule);
    size += rule.length;
  }
  return parts.join('');
}

const report = (name, ours, reference) => console.log(compareRow(name, ours, reference));

console.log(`nproc ${os.cpus().length}, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('| case | ours min / median | reference min / median | ratio min / median |');
console.log('|---|---|---|---|');

const text = logText(20 * 1024 * 1024);
const file = join(tmp, 'log.txt');
writeFileSync(file, text);
await page.evaluate((text) => globalThis.__bench.setText('log', text), text);
for (const [op, name, pipeline] of [
  ['duplicates', 'count duplicate lines, 20 MB vs sort | uniq -c', `sort '${file}' | uniq -c > /dev/null`],
  ['words', "word frequency, 20 MB vs tr -cs '[:alnum:]' '\\n' | sort | uniq -c", `tr -cs '[:alnum:]' '\\n' < '${file}' | sort | uniq -c > /dev/null`],
]) {
  const ours = [];
  const reference = [];
  for (let run = 0; run < RUNS; run++) {
    ours.push((await page.evaluate((op) => globalThis.__bench[op]('log'), op)).ms);
    const ref = timed(() => spawnSync('sh', ['-c', pipeline], { env: { ...process.env, LC_ALL: 'C' } }));
    if (ref.result.status !== 0) throw new Error(`${pipeline} failed`);
    reference.push(ref.ms);
  }
  report(name, ours, reference);
}

const css = cssText(5 * 1024 * 1024);
await page.evaluate((text) => globalThis.__bench.setText('css', text), css);
const on = [];
const off = [];
const STEPS = 200;
for (let run = 0; run < RUNS; run++) {
  for (const decorated of [true, false]) {
    await page.evaluate((decorated) => globalThis.__bench.mount('css', decorated), decorated);
    const result = await page.evaluate((steps) => globalThis.__bench.scroll(steps, 900), STEPS);
    (decorated ? on : off).push(result.ms);
  }
}
report(`scroll 5 MB CSS, ${STEPS} pages, swatches + rainbow on vs off`, on, off);
console.log(`\nload after: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);

await close();
rmSync(tmp, { recursive: true, force: true });
