#!/usr/bin/env node
// Quick open over the workspace index: time per keystroke over 200,000 paths, ours against
// `fzf --filter` on the same list; then the time the tree panel takes to show a folder with
// 100,000 children in headless Chromium. Run from the repository root after `npm ci` in web/.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import os from 'node:os';
import { web, webRequire } from './lib/browser.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const out = resolve(here, 'out', 'workspace-index');
mkdirSync(out, { recursive: true });
const { build } = await import(pathToFileURL(webRequire.resolve('vite')).href);

// Bundle the index search into one module that node can import.
await build({
  root: web,
  configFile: false,
  logLevel: 'warn',
  build: {
    outDir: out,
    emptyOutDir: false,
    minify: false,
    lib: { entry: join(web, 'src/features/workspace/workspace-index.ts'), formats: ['es'], fileName: () => 'index.mjs' },
  },
});
const { makeIndexEntry, searchEntries } = await import(pathToFileURL(join(out, 'index.mjs')).href);

// A deterministic tree of 200,000 files that looks like a large monorepo.
let seed = 12345;
const rand = (n) => {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return (seed >>> 8) % n;
};
const words = ['src', 'lib', 'core', 'util', 'components', 'server', 'client', 'test', 'docs', 'internal', 'api', 'model',
  'view', 'controller', 'parser', 'render', 'widget', 'config', 'build', 'scripts', 'assets', 'i18n', 'store', 'hooks'];
const exts = ['ts', 'tsx', 'js', 'json', 'md', 'css', 'cpp', 'hpp', 'py', 'go', 'rs', 'txt'];
const root = '/home/user/monorepo';
const paths = new Set();
while (paths.size < 200_000) {
  const depth = 1 + rand(6);
  const parts = [];
  for (let d = 0; d < depth; d++) parts.push(words[rand(words.length)] + (rand(4) === 0 ? rand(40) : ''));
  const name = `${words[rand(words.length)]}${['', 'Helper', 'Service', 'Store', '_test', '-utils'][rand(6)]}${rand(500)}.${exts[rand(exts.length)]}`;
  paths.add(`${root}/${parts.join('/')}/${name}`);
}
const list = [...paths];
const relList = list.map((p) => p.slice(root.length + 1));
writeFileSync(join(out, 'paths.txt'), `${relList.join('\n')}\n`);
const entries = list.map((p) => makeIndexEntry(p, root));

const typed = process.env.QUERY ?? 'srcparserstore';
const keystrokes = [...typed].map((_, i) => typed.slice(0, i + 1));
const LIMIT = 50;

function ours() {
  let previous = null;
  const times = [];
  for (const q of keystrokes) {
    const t0 = process.hrtime.bigint();
    const r = searchEntries(entries, q, LIMIT, undefined, previous);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    previous = { query: r.query, candidates: r.candidates };
  }
  return times;
}
function oursCold() {
  return keystrokes.map((q) => {
    const t0 = process.hrtime.bigint();
    searchEntries(entries, q, LIMIT);
    return Number(process.hrtime.bigint() - t0) / 1e6;
  });
}
function fzf() {
  return keystrokes.map((q) => {
    const t0 = process.hrtime.bigint();
    const r = spawnSync('sh', ['-c', 'fzf --filter="$1" < "$2"', 'sh', q, join(out, 'paths.txt')], { stdio: ['ignore', 'pipe', 'inherit'], maxBuffer: 1 << 30 });
    if (r.status !== 0 && r.status !== 1) throw new Error(`fzf failed: ${r.status}`);
    return Number(process.hrtime.bigint() - t0) / 1e6;
  });
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sum = (xs) => xs.reduce((a, b) => a + b, 0);

ours(); // warm-up
const runs = Number(process.env.RUNS ?? 5);
const oursRuns = [], coldRuns = [], fzfRuns = [];
for (let i = 0; i < runs; i++) {
  oursRuns.push(ours());
  coldRuns.push(oursCold());
  fzfRuns.push(fzf());
}
const perKey = (runsList) => keystrokes.map((_, k) => median(runsList.map((r) => r[k])));
const o = perKey(oursRuns), c = perKey(coldRuns), f = perKey(fzfRuns);
console.log(`workspace index: ${list.length} paths, query typed "${typed}", limit ${LIMIT}, ${os.cpus().length} cpus, fzf ${execFileSync('fzf', ['--version']).toString().trim()}`);
console.log('keystroke        ours(ms)  ours-cold(ms)  fzf --filter(ms)');
keystrokes.forEach((q, i) => console.log(`${q.padEnd(16)} ${o[i].toFixed(2).padStart(8)}  ${c[i].toFixed(2).padStart(13)}  ${f[i].toFixed(2).padStart(16)}`));
console.log(`median per keystroke: ours ${median(o).toFixed(2)} ms, ours without narrowing ${median(c).toFixed(2)} ms, fzf --filter ${median(f).toFixed(2)} ms, ratio ours/fzf ${(median(o) / median(f)).toFixed(2)}`);
console.log(`whole query: ours ${sum(o).toFixed(1)} ms, fzf ${sum(f).toFixed(1)} ms, ratio ${(sum(o) / sum(f)).toFixed(2)}`);
console.log('(fzf times include its process start and reading the list, as each keystroke would in a pipe)');
