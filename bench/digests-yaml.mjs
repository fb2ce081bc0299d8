#!/usr/bin/env node
// In headless Chromium, side by side with the reference tools on the same generated input:
//  1. MD5, SHA-256 and SHA-512 of a 10 MB text (UTF-8) beside `md5sum`, `sha256sum`, `sha512sum`;
//  2. JSON to YAML of a 10 MB JSON document beside PyYAML's `safe_dump` (python3-yaml), which
//     also reads the JSON in the timed part, as ours does.
// Needs web/node_modules (npm ci in web/).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { openEntryPage, quantile, web } from './lib/browser.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const MB = 1_000_000;
const out = mkdtempSync(join(tmpdir(), 'vl-bench-digests-'));

function text(size) {
  const words = ['alpha', 'beta', 'gamma', 'café', 'naïve', '€uro', 'delta', 'épsilon', 'zeta', 'eta'];
  const parts = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const line = `${i} ${words[i % words.length]} ${words[(i * 7) % words.length]} some more words for the line\n`;
    parts.push(line);
    length += Buffer.byteLength(line);
  }
  return parts.join('');
}

function jsonDocument(size) {
  const items = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const item = { id: i, name: `item ${i}`, tags: ['a', `t${i % 13}`, 'yes'], price: i * 1.25, active: i % 2 === 0, note: i % 5 ? null : 'say: "hi"', nested: { x: i, y: [i, i + 1], empty: {} } };
    items.push(item);
    length += JSON.stringify(item).length;
  }
  return JSON.stringify({ items, count: items.length });
}

const inputs = { 'text.txt': text(10 * MB), 'doc.json': jsonDocument(10 * MB) };
for (const [name, value] of Object.entries(inputs)) writeFileSync(join(out, name), value);

const src = join(web, 'src');
writeFileSync(join(out, 'entry.ts'), `
import { textDigest } from ${JSON.stringify(join(src, 'features', 'panels', 'digests.ts'))};
import { jsonToYaml } from ${JSON.stringify(join(src, 'features', 'smartops', 'yaml.ts'))};
Object.assign(globalThis, { textDigest, jsonToYaml });
document.body.dataset.ready = 'true';
`);
const { page, close, dist } = await openEntryPage(out, inputs);

function tool(command, args) {
  const start = process.hrtime.bigint();
  const result = spawnSync(command, args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`${command} exited with ${result.status}: ${result.stderr}`);
  return { ms, stdout: result.stdout.toString() };
}

const digest = (algorithm) => () =>
  page.evaluate(async (algorithm) => {
    const t = performance.now();
    const hex = await globalThis.textDigest(algorithm, globalThis.inputs['text.txt']);
    return { ms: performance.now() - t, hex };
  }, algorithm);
const ours = {
  md5: digest('md5'),
  sha256: digest('sha256'),
  sha512: digest('sha512'),
  yaml: () => page.evaluate(() => { const t = performance.now(); const y = globalThis.jsonToYaml(globalThis.inputs['doc.json']); return { ms: performance.now() - t, hex: String(y.length > 0) }; }),
};
const textFile = join(dist, 'text.txt');
const pyDump = 'import json,sys,yaml\nyaml.safe_dump(json.load(open(sys.argv[1])), default_flow_style=False, sort_keys=False, allow_unicode=True)';
const theirs = {
  md5: () => tool('md5sum', [textFile]),
  sha256: () => tool('sha256sum', [textFile]),
  sha512: () => tool('sha512sum', [textFile]),
  yaml: () => tool('python3', ['-c', pyDump, join(dist, 'doc.json')]),
};
const names = { md5: ['MD5, 10 MB', 'md5sum'], sha256: ['SHA-256, 10 MB', 'sha256sum'], sha512: ['SHA-512, 10 MB', 'sha512sum'], yaml: ['JSON to YAML, 10 MB', 'PyYAML safe_dump'] };

console.log(`nproc ${cpus().length}, load ${loadavg().map((l) => l.toFixed(2)).join(' ')}, runs ${RUNS}`);
console.log('| task | ours min / median (ms) | reference | reference min / median (ms) | ratio min / median |');
console.log('|---|---|---|---|---|');
for (const key of Object.keys(ours)) {
  const a = [];
  const b = [];
  for (let i = 0; i < RUNS; i++) {
    const mine = await ours[key]();
    const reference = theirs[key]();
    if (key !== 'yaml' && reference.stdout.split(' ')[0] !== mine.hex) throw new Error(`${key} digests differ`);
    a.push(mine.ms);
    b.push(reference.ms);
  }
  const [am, amed, bm, bmed] = [Math.min(...a), quantile(a, 0.5), Math.min(...b), quantile(b, 0.5)];
  console.log(`| ${names[key][0]} | ${am.toFixed(0)} / ${amed.toFixed(0)} | ${names[key][1]} | ${bm.toFixed(0)} / ${bmed.toFixed(0)} | ${(am / bm).toFixed(2)} / ${(amed / bmed).toFixed(2)} |`);
}
console.log(`load after ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
await close();
rmSync(out, { recursive: true, force: true });
