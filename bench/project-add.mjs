#!/usr/bin/env node
// Project panels: Add Files from Directory on a generated tree of 200,000 files, side by side in
// one run with `find DIR -type f` and with `fs_walk_files` alone (vlcall); then the missing-file
// marks on 20,000 file nodes against `stat` on the same paths.
// Usage: node bench/project-add.mjs [build-dir]   (after `npm ci` in web/ and a C++ build)
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync } from 'node:fs';
import { stat as statFile } from 'node:fs/promises';
import os from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { web, webRequire } from './lib/browser.mjs';
import { stats } from './lib/timing.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const vlcall = resolve(process.argv[2] ?? resolve(here, '..', 'build'), 'bin', 'vlcall');
const out = resolve(here, 'out', 'project-add');
mkdirSync(out, { recursive: true });
const ROUNDS = Number(process.env.ROUNDS ?? 5);

// The panel's own modules, bundled for node.
const { build } = await import(pathToFileURL(webRequire.resolve('vite')).href);
await build({
  root: web,
  configFile: false,
  logLevel: 'warn',
  build: {
    outDir: out,
    emptyOutDir: false,
    minify: false,
    lib: {
      entry: { scan: join(web, 'src/features/projects/scan.ts'), service: join(web, 'src/features/projects/service.ts') },
      formats: ['es'],
      fileName: (_format, name) => `${name}.mjs`,
    },
  },
});
const { scanDirectory, arrangeFound } = await import(pathToFileURL(join(out, 'scan.mjs')).href);
const { ProjectPanels } = await import(pathToFileURL(join(out, 'service.mjs')).href);

// 20,000 folders of 10 files each, each below a random earlier one (a bushy tree a few levels deep).
const tree = mkdtempSync(join(os.tmpdir(), 'vl-project-add-'));
process.on('exit', () => rmSync(tree, { recursive: true, force: true }));
const exts = ['c', 'h', 'py', 'js', 'md', 'txt', 'json', 'cpp', 'hpp', 'ts'];
const dirs = [''];
let seed = 7;
const rand = (n) => {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return (seed >>> 8) % n;
};
while (dirs.length < 20_000) dirs.push(join(dirs[rand(Math.min(dirs.length, 1 + Math.floor(dirs.length / 4)))], `d${dirs.length}`));
const allFiles = [];
for (const [i, d] of dirs.entries()) {
  mkdirSync(join(tree, d), { recursive: true });
  for (let j = 0; j < 10; j++) {
    const path = join(tree, d, `f${j}.${exts[(i + j) % exts.length]}`);
    closeSync(openSync(path, 'w'));
    allFiles.push(path);
  }
}
spawnSync('find', [tree], { stdio: 'ignore' }); // warm the cache

const timeMs = async (run) => {
  const start = process.hrtime.bigint();
  const result = await run();
  return { ms: Number(process.hrtime.bigint() - start) / 1e6, result };
};

function runFind() {
  return new Promise((done, fail) => {
    const child = spawn('find', [tree, '-type', 'f'], { stdio: ['ignore', 'pipe', 'inherit'] });
    child.stdout.on('data', () => undefined);
    child.on('error', fail);
    child.on('close', () => done());
  });
}

/** `fs_walk_files` through vlcall; each batch line goes to `onBatch` when given. */
function walk(roots, options, onBatch) {
  const child = spawn(vlcall, ['fs_walk_files', JSON.stringify({ id: 'bench', roots, options })], { stdio: ['ignore', 'pipe', 'inherit'] });
  let summary = null;
  const lines = createInterface({ input: child.stdout });
  if (onBatch) {
    lines.on('line', (line) => {
      // A cancelled walk is killed, which may cut its last line.
      try {
        if (line.startsWith('onBatch: ')) onBatch(JSON.parse(line.slice(9)));
        else if (line.startsWith('{')) summary = JSON.parse(line);
      } catch {
        /* the cut line */
      }
    });
  } else lines.on('line', (line) => line.startsWith('{') && (summary = JSON.parse(line)));
  const done = new Promise((ok, fail) => {
    child.on('error', fail);
    child.on('close', () => ok(summary ?? { files: 0, truncated: false, cancelled: true }));
  });
  return { done, cancel: () => child.kill() };
}

const backend = {
  stat: async (path) => {
    const s = await statFile(path).catch(() => null);
    return s && { size: s.size, mtimeMs: s.mtimeMs, readonly: false, isDir: s.isDirectory() };
  },
  listDir: async () => [],
  walkFiles: (roots, options, onBatch) => walk(roots, options, onBatch),
};
const fakeApp = { backend, t: (key) => key, os: 'linux', panels: { isOpen: () => false } };
const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });
const walkOptions = { respectGitignore: false, includeHidden: true, maxFiles: 200_000, exclude: ['.*/'] };

const results = { find: [], walk: [], ours: [] };
let added = 0;
for (let round = 0; round < ROUNDS; round++) {
  results.find.push((await timeMs(runFind)).ms);
  results.walk.push((await timeMs(() => walk([tree], walkOptions).done)).ms);
  const ours = await timeMs(async () => {
    // Two extensions of ten: 40,000 files taken from the 200,000 walked, under the 50,000 cap.
    const found = await scanDirectory(backend, { directory: tree, filters: '*.c *.h', inSubfolders: true, inHiddenFolders: false });
    const service = new ProjectPanels(fakeApp, async () => true);
    const project = service.panels[1].root;
    return arrangeFound(project, tree, found.paths, { caseSensitive: true, collator }).length + (found.truncated ? 1e9 : 0);
  });
  added = ours.result;
  results.ours.push(ours.ms);
}

// Missing marks: 20,000 file nodes, a tenth of them gone.
const service = new ProjectPanels(fakeApp, async () => true);
const project = service.panels[1].root;
const picked = allFiles.slice(0, 20_000).map((p, i) => (i % 10 === 0 ? `${p}.gone` : p));
service.panels[1].addFiles(project, picked, true);
writeFileSync(join(out, 'paths.txt'), `${picked.join('\0')}\0`);
const marks = [];
const statRef = [];
for (let round = 0; round < ROUNDS; round++) {
  marks.push((await timeMs(() => service.checkMissing(service.panels[1], project.children))).ms);
  statRef.push(
    (
      await timeMs(
        () =>
          new Promise((done) => {
            const child = spawn('sh', ['-c', 'xargs -0 stat --format=%F < "$1" > /dev/null 2>&1; true', 'sh', join(out, 'paths.txt')]);
            child.on('close', done);
          }),
      )
    ).ms,
  );
}
const missing = service.panels[1].missing.size;

const row = (name, values, base) => {
  const s = stats(values);
  const b = base && stats(base);
  const ratio = b ? ` | ${(s.min / b.min).toFixed(2)} / ${(s.median / b.median).toFixed(2)}` : ' | -';
  return `| ${name} | ${s.min.toFixed(0)} ms | ${s.median.toFixed(0)} ms${ratio} |`;
};
console.log(`tree: ${allFiles.length} files in ${dirs.length} folders; added ${added}; ${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}; ${ROUNDS} rounds, interleaved`);
console.log('| run | min | median | ratio (min / median) |');
console.log('| --- | --- | --- | --- |');
console.log(row('find DIR -type f', results.find));
console.log(row('fs_walk_files alone (vlcall)', results.walk, results.find));
console.log(row('Add Files from Directory (walk + filters + tree)', results.ours, results.walk));
console.log(row(`missing marks, 20,000 nodes (${missing} missing)`, marks, statRef));
console.log(row('xargs stat on the same 20,000 paths', statRef));
