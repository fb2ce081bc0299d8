#!/usr/bin/env node
// In headless Chromium, side by side in one run on the same generated 2 MB JSON document:
// the tree panel's tracking parser building the tree (comments allowed, as the panel reads a
// JSON document), `jq . > /dev/null` on the same file, and the page's own JSON.parse as the floor.
// Targets: ours <= 1.0x jq and <= 5x JSON.parse, so a rebuild fits the panel's 120 ms cadence.
// Needs web/node_modules (npm ci in web/).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { openEntryPage, quantile, web } from './lib/browser.mjs';

const RUNS = Number(process.env.RUNS ?? 9);
const LIMIT = 1_990_000;
const out = mkdtempSync(join(tmpdir(), 'vl-bench-jsontree-'));

/** A config-like document just under the panel's 2,000,000-character limit. */
function jsonDocument() {
  const items = [];
  let length = 40;
  for (let i = 0; ; i++) {
    const item = {
      id: i,
      name: `service ${i}`,
      'display name': `Service «${i}»`,
      tags: ['a', `t${i % 13}`, 'yes'],
      price: i * 1.25,
      active: i % 2 === 0,
      note: i % 5 ? null : 'say: "hi"\n',
      server: { host: `h${i}.example.org`, port: 8000 + (i % 100), tls: { port: 443 } },
    };
    const text = JSON.stringify(item, null, 2);
    if (length + text.length + 2 > LIMIT) break;
    items.push(item);
    length += text.length + 2;
  }
  let text = JSON.stringify({ items, count: items.length }, null, 2);
  while (text.length > LIMIT) {
    items.length -= 50;
    text = JSON.stringify({ items, count: items.length }, null, 2);
  }
  return text;
}

const inputs = { 'doc.json': jsonDocument() };
const src = join(web, 'src');
writeFileSync(
  join(out, 'entry.ts'),
  `
import { parseDocumentTree } from ${JSON.stringify(join(src, 'services', 'datatree', 'choose.ts'))};
Object.assign(globalThis, { parseDocumentTree });
document.body.dataset.ready = 'true';
`,
);
const { page, close, dist } = await openEntryPage(out, inputs);
const file = join(dist, 'doc.json');

function jq() {
  const start = process.hrtime.bigint();
  const result = spawnSync('sh', ['-c', 'jq . "$1" > /dev/null', 'jq', file], { stdio: ['ignore', 'ignore', 'pipe'] });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.status !== 0) throw new Error(`jq exited with ${result.status}: ${result.stderr}`);
  return ms;
}

const ours = () =>
  page.evaluate(() => {
    const text = globalThis.inputs['doc.json'];
    const t = performance.now();
    const result = globalThis.parseDocumentTree({ text, languageId: 'json', name: 'doc.json' });
    const ms = performance.now() - t;
    if (!result.ok) throw new Error(result.message);
    return { ms, nodes: result.nodeCount, truncated: result.truncated };
  });
const floor = () =>
  page.evaluate(() => {
    const text = globalThis.inputs['doc.json'];
    const t = performance.now();
    JSON.parse(text);
    return performance.now() - t;
  });

// One warm-up round each, not counted.
const { nodes, truncated } = await ours();
await floor();
jq();

const a = [];
const b = [];
const c = [];
for (let i = 0; i < RUNS; i++) {
  a.push((await ours()).ms);
  b.push(jq());
  c.push(await floor());
}
const row = (values) => `${Math.min(...values).toFixed(1)} / ${quantile(values, 0.5).toFixed(1)}`;
const ratio = (x, y) => `${(Math.min(...x) / Math.min(...y)).toFixed(2)} / ${(quantile(x, 0.5) / quantile(y, 0.5)).toFixed(2)}`;
console.log(`nproc ${cpus().length}, load ${loadavg().map((l) => l.toFixed(2)).join(' ')}, runs ${RUNS}`);
console.log(`document: ${inputs['doc.json'].length} characters, ${nodes} nodes (tree truncated: ${truncated})`);
console.log('| measure | min / median (ms) | ours ÷ it, min / median |');
console.log('|---|---|---|');
console.log(`| tracking parser, tree built | ${row(a)} | |`);
console.log(`| \`jq . > /dev/null\` | ${row(b)} | ${ratio(a, b)} |`);
console.log(`| page's JSON.parse (floor) | ${row(c)} | ${ratio(a, c)} |`);
console.log(`load after ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
await close();
rmSync(out, { recursive: true, force: true });
