#!/usr/bin/env node
// Quick open per keystroke: the workspace index search over 200,000 paths (what the palette asks
// its "workspace" source on each keystroke) against `fzf --filter` on the same list, interleaved
// key by key. Run from the repository root after `npm ci` in web/.
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, mkdirSync, openSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import os from 'node:os';
import { importFrontEnd } from './lib/bundle.mjs';
import { stats } from './lib/timing.mjs';

const out = resolve(fileURLToPath(new URL('.', import.meta.url)), 'out', 'quick-open');
mkdirSync(out, { recursive: true });
const { makeIndexEntry, searchEntries } = await importFrontEnd('src/features/workspace/workspace-index.ts', out, 'index.mjs');

// A monorepo-like tree: packages with source, test and doc folders, nested feature folders.
let seed = 0x2545f491;
const pick = (list) => {
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return list[(seed >>> 0) % list.length];
};
const pkgs = ['editor', 'server', 'cli', 'web-ui', 'storage', 'parser', 'render', 'auth', 'billing', 'search', 'i18n', 'telemetry'];
const dirs = ['src', 'lib', 'test', 'docs', 'internal', 'components', 'hooks', 'utils', 'models', 'views', 'api', 'config'];
const stems = ['index', 'main', 'store', 'parser', 'widget', 'helper', 'service', 'controller', 'reducer', 'client', 'router', 'schema', 'format', 'cache'];
const decor = ['', 'Utils', 'Store', 'Service', '.test', '-impl', 'V2', 'Factory'];
const exts = ['ts', 'tsx', 'js', 'json', 'md', 'css', 'cpp', 'hpp', 'py', 'go', 'rs'];
const root = '/home/user/big';
const set = new Set();
for (let n = 0; set.size < 200_000; n++) {
  const depth = 1 + (n % 5);
  const parts = [`packages/${pick(pkgs)}`];
  for (let d = 0; d < depth; d++) parts.push(pick(dirs) + (d === depth - 1 ? String(n % 97) : ''));
  set.add(`${root}/${parts.join('/')}/${pick(stems)}${pick(decor)}${n % 311}.${pick(exts)}`);
}
const paths = [...set];
const listFile = join(out, 'paths.txt');
writeFileSync(listFile, `${paths.map((p) => p.slice(root.length + 1)).join('\n')}\n`);
const entries = paths.map((p) => makeIndexEntry(p, root));

const query = process.env.QUERY ?? 'editorsrcwidgetstore';
const keys = [...query].map((_, i) => query.slice(0, i + 1));
const rounds = Number(process.env.ROUNDS ?? 7);
const ours = keys.map(() => []);
const oursCpu = keys.map(() => []);
const fzf = keys.map(() => []);
const fzfCount = [];

function runFzf(q) {
  const input = openSync(listFile, 'r');
  try {
    const t0 = process.hrtime.bigint();
    const run = spawnSync('fzf', ['--filter', q], { stdio: [input, 'pipe', 'inherit'], maxBuffer: 1 << 30 });
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    if (run.status !== 0 && run.status !== 1) throw new Error(`fzf failed with ${run.status}`);
    return { ms, count: run.stdout.toString().split('\n').length - 1 };
  } finally {
    closeSync(input);
  }
}

// Round 0 warms both up; each keystroke runs ours and then fzf, so load changes hit both.
let top = [];
let counts = [];
for (let r = 0; r <= rounds; r++) {
  let previous = null;
  keys.forEach((q, k) => {
    const c0 = process.cpuUsage();
    const t0 = process.hrtime.bigint();
    const result = searchEntries(entries, q, 50, undefined, previous);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    const cpu = process.cpuUsage(c0);
    const cpuMs = (cpu.user + cpu.system) / 1000;
    previous = { query: result.query, candidates: result.candidates };
    const f = runFzf(q);
    if (r === 0) {
      counts.push(result.candidates.length);
      fzfCount.push(f.count);
      if (k === keys.length - 1) top = result.matches.slice(0, 3).map((m) => m.rel);
      return;
    }
    ours[k].push(ms);
    oursCpu[k].push(cpuMs);
    fzf[k].push(f.ms);
  });
}

const f2 = (x) => x.toFixed(2).padStart(8);
console.log(`quick open: ${paths.length} paths, query "${query}" typed key by key, ${rounds} rounds, limit 50`);
console.log(`nproc ${os.cpus().length}, load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}, ${execFileSync('fzf', ['--version']).toString().trim().split(' ')[0]}`);
console.log('query                 matches   ours min/median (ms)   ours CPU median   fzf min/median (ms)   ratio min/median');
const oursMedians = [];
const ratios = [];
keys.forEach((q, k) => {
  const o = stats(ours[k]);
  const f = stats(fzf[k]);
  oursMedians.push(o.median);
  ratios.push(o.median / f.median);
  console.log(`${q.padEnd(21)} ${String(counts[k]).padStart(7)}   ${f2(o.min)} /${f2(o.median)}   ${f2(stats(oursCpu[k]).median)}        ${f2(f.min)} /${f2(f.median)}   ${(o.min / f.min).toFixed(3)} / ${(o.median / f.median).toFixed(3)}`);
});
console.log(`worst keystroke median: ours ${Math.max(...oursMedians).toFixed(2)} ms (target < 16 ms); worst ratio ${Math.max(...ratios).toFixed(3)} (target <= 1.0)`);
console.log(`fzf matched ${fzfCount.at(-1)} lines for the full query; our best three: ${top.join(', ')}`);
console.log('(fzf times include its start and reading the list, as a fresh `fzf --filter` per keystroke does)');
