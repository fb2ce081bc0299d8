#!/usr/bin/env node
// Fails when the code the page loads at boot grows past its budget (boot-budget.json beside
// this file, in KiB): the main chunk alone, and the set of chunks the boot loads (the entry,
// what index.html preloads and everything they import statically). A feature that pulls itself
// into the boot shows here. Reads the preview build in web/dist (npm run build first).
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.argv[2] ?? join(here, '..', 'dist'));
const budget = JSON.parse(readFileSync(join(here, 'boot-budget.json'), 'utf8'));

const html = join(dist, 'index.html');
if (!existsSync(html)) {
  console.error(`check-boot-size: ${html} is missing; build the front end first`);
  process.exit(2);
}
const page = readFileSync(html, 'utf8');
const entry = /<script[^>]*type="module"[^>]*src="\.\/([^"]+)"/.exec(page)?.[1];
if (!entry) {
  console.error('check-boot-size: index.html names no module script');
  process.exit(2);
}
const preloaded = [...page.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="\.\/([^"]+)"/g)].map((m) => m[1]);

// Static imports only: `import ... from "./x.js"`, `import "./x.js"` and `export ... from "./x.js"`;
// import("./x.js") loads later and does not count.
const STATIC = /(?:^|[;}\s])(?:import|export)\s*(?:[\w$*{}\s,]+?\s*from\s*)?["'](\.\.?\/[^"']+\.js)["']/g;
const boot = new Set();
const queue = [entry, ...preloaded];
while (queue.length > 0) {
  const file = queue.pop();
  if (boot.has(file)) continue;
  boot.add(file);
  const code = readFileSync(join(dist, file), 'utf8');
  for (const m of code.matchAll(STATIC)) queue.push(join(dirname(file), m[1]));
}

const kib = (file) => statSync(join(dist, file)).size / 1024;
const main = kib(entry);
const total = [...boot].reduce((sum, file) => sum + kib(file), 0);
const rows = [
  ['main chunk', entry, main, budget.main],
  ['boot set', `${boot.size} chunks`, total, budget.boot],
];
let failed = false;
for (const [what, detail, size, limit] of rows) {
  const over = size > limit;
  failed ||= over;
  console.log(`${over ? 'OVER' : 'ok  '} ${what}: ${size.toFixed(1)} KiB of ${limit} KiB (${detail})`);
}
if (failed) {
  console.log('Largest chunks the boot loads:');
  for (const file of [...boot].sort((a, b) => kib(b) - kib(a)).slice(0, 8))
    console.log(`  ${kib(file).toFixed(1)} KiB ${file}`);
  console.log('Load what a feature needs when it is first used (a dynamic import behind its command or panel).');
  process.exit(1);
}
