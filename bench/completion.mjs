#!/usr/bin/env node
// Completion requests at the end of a 5 MB document: ours (index, keywords, ranking) against
// CodeMirror's own `completeAnyWord` on the same state, interleaved request by request; then
// the first request before the index exists, the background build, and requests after edits.
// Run from the repository root after `npm ci` in web/.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import os from 'node:os';
import { importFrontEnd } from './lib/bundle.mjs';
import { webRequire } from './lib/browser.mjs';
import { stats } from './lib/timing.mjs';

const out = resolve(fileURLToPath(new URL('.', import.meta.url)), 'out', 'completion');
mkdirSync(out, { recursive: true });
const ours = await importFrontEnd('src/features/completion/bench-entry.ts', out, 'completion.mjs');
const { EditorState } = ours;
const { CompletionContext, completeAnyWord } = await import(pathToFileURL(webRequire.resolve('@codemirror/autocomplete')).href);

// About 5 MB of code-like text: identifiers from a few thousand stems in camelCase and snake_case.
let seed = 99;
const next = (n) => {
  seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
  return (seed >>> 16) % n;
};
const syll = ['get', 'set', 'con', 'fig', 'ren', 'der', 'store', 'item', 'list', 'map', 'buf', 'fer', 'node', 'tree', 'val', 'ue', 'co', 'unt', 'par', 'se'];
const ident = () => {
  const parts = 1 + next(3);
  let w = syll[next(syll.length)];
  for (let i = 1; i < parts; i++) {
    const s = syll[next(syll.length)];
    w += next(2) ? s[0].toUpperCase() + s.slice(1) : `_${s}`;
  }
  return w + (next(4) === 0 ? String(next(100)) : '');
};
const lines = [];
let size = 0;
while (size < 5_000_000) {
  const line = `  const ${ident()} = ${ident()}(${ident()}, ${ident()}.${ident()}); // ${ident()} ${ident()}`;
  lines.push(line);
  size += line.length + 1;
}
const body = lines.join('\n');
const prefixes = ['g', 'co', 'set', 'getC', 'fB', 'ren_', 'node', 'x'];

const source = ours.benchSource();
// Every state is an edit of one document, as in the editor, so unchanged leaves are shared.
const base = ours.benchState(`${body}\n`);
const typedAtEnd = (text) => base.update({ changes: { from: base.doc.length, insert: text } }).state;
const request = async (src, state, explicit = false) => {
  const c0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  const r = await src(new CompletionContext(state, state.doc.length, explicit));
  const cpu = process.cpuUsage(c0);
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6, cpu: (cpu.user + cpu.system) / 1000, count: r?.options.length ?? 0 };
};

console.log(`completion: ${(body.length / 1e6).toFixed(2)} M characters, ${lines.length} lines; nproc ${os.cpus().length}, load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);

// Cold: the first request finds no index; it answers from the nearby words within its budget.
const cold = await request(source, typedAtEnd('co'));
const t0 = performance.now();
await ours.untilIndexed();
console.log(`first request, index not built: ${cold.ms.toFixed(2)} ms (${cold.count} options); background build finished ${(performance.now() - t0).toFixed(0)} ms later`);

const rounds = Number(process.env.ROUNDS ?? 7);
const rows = [];
for (const prefix of prefixes) {
  const state = typedAtEnd(prefix);
  const mine = [];
  const mineCpu = [];
  const theirs = [];
  let counts = [0, 0];
  for (let r = 0; r <= rounds; r++) {
    const a = await request(source, state);
    const b = await request(completeAnyWord, state);
    if (r === 0) {
      counts = [a.count, b.count];
      continue;
    }
    mine.push(a.ms);
    mineCpu.push(a.cpu);
    theirs.push(b.ms);
  }
  rows.push({ prefix, mine: stats(mine), cpu: stats(mineCpu), theirs: stats(theirs), counts });
}
console.log('typed     ours min/median (ms)   ours CPU median   completeAnyWord min/median (ms)   ratio (median)   options ours/theirs');
for (const r of rows) {
  console.log(`${r.prefix.padEnd(8)} ${r.mine.min.toFixed(2).padStart(8)} / ${r.mine.median.toFixed(2).padStart(6)}   ${r.cpu.median.toFixed(2).padStart(15)}   ${r.theirs.min.toFixed(2).padStart(12)} / ${r.theirs.median.toFixed(2).padStart(6)}   ${(r.mine.median / r.theirs.median).toFixed(3).padStart(14)}   ${r.counts.join(' / ')}`);
}

// Typing at the end: every keystroke is an edit followed by a request on the new state.
let state = base;
const typing = [];
const typingCpu = [];
for (const ch of 'const renderBuffer = getConfig') {
  state = state.update({ changes: { from: state.doc.length, insert: ch } }).state;
  const t = await request(source, state);
  typing.push(t.ms);
  typingCpu.push(t.cpu);
}
const ts = stats(typing);
console.log(`typing ${typing.length} keys at the end (each an edit, then a request): min ${ts.min.toFixed(2)} ms, median ${ts.median.toFixed(2)} ms, worst ${Math.max(...typing).toFixed(2)} ms, CPU median ${stats(typingCpu).median.toFixed(2)} ms (target: every request within 8 ms)`);
const worst = Math.max(...rows.map((r) => r.mine.median), ...typing);
console.log(`worst request: ${worst.toFixed(2)} ms`);
