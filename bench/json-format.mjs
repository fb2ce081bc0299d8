#!/usr/bin/env node
// Format JSON on a generated 20 MB document in headless Chromium (`rewriteJson`, indent 2, as the
// Tools command runs it on the document's text) against `jq . > /dev/null` on the same file,
// interleaved in one run; the JSON Tools plugin's own Format (`formatJson`) is measured beside it.
// BASE=<git revision> also measures that revision's `rewriteJson` in the same page, for a
// before/after row. Needs web/node_modules (npm ci in web/).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { openEntryPage, quantile, web, webAtRevision } from './lib/browser.mjs';
import { jsonDocument } from './lib/json-document.mjs';

const RUNS = Number(process.env.RUNS ?? 7);
const SIZE = Number(process.env.SIZE ?? 20_000_000);
const BASE = process.env.BASE ?? '';
const out = mkdtempSync(join(tmpdir(), 'vl-bench-jsonformat-'));

const inputs = { 'doc.json': jsonDocument(SIZE) };
const src = join(web, 'src');
const before = BASE ? webAtRevision(BASE, join(out, 'base')) : null;
writeFileSync(
  join(out, 'entry.ts'),
  `
import { rewriteJson } from ${JSON.stringify(join(src, 'features', 'jsontree', 'json-tools.ts'))};
import { formatJson } from ${JSON.stringify(join(src, 'plugins', 'vl.json-tools', 'transforms.ts'))};
const pluginFormat = (text) => {
  const outcome = formatJson(text, { indent: '  ', base: '' });
  return outcome.ok ? { ok: true, text: outcome.text } : { ok: false, message: outcome.problem.code };
};
${before ? `import { rewriteJson as rewriteBefore } from ${JSON.stringify(join(before, 'src', 'features', 'jsontree', 'json-tools.ts'))};` : 'const rewriteBefore = null;'}
Object.assign(globalThis, { rewriteJson, rewriteBefore, pluginFormat });
document.body.dataset.ready = 'true';
`,
);
const { page, close, dist } = await openEntryPage(out, inputs);
const file = join(dist, 'doc.json');

function jq() {
  const start = process.hrtime.bigint();
  const result = spawnSync('sh', ['-c', 'jq . "$1" > /dev/null', 'jq', file], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.status !== 0) throw new Error(`jq exited with ${result.status}: ${result.stderr}`);
  return ms;
}

const inPage = (which) =>
  page.evaluate((which) => {
    const text = globalThis.inputs['doc.json'];
    const t = performance.now();
    const result = globalThis[which](text, 'format', 2);
    const ms = performance.now() - t;
    if (!result.ok) throw new Error(result.message);
    return { ms, length: result.text.length };
  }, which);

// One warm-up round each, not counted; both versions must write the same text.
const { length } = await inPage('rewriteJson');
if (before && (await inPage('rewriteBefore')).length !== length) throw new Error('the two versions disagree');
jq();

await inPage('pluginFormat');
const ours = [];
const base = [];
const ref = [];
const plugin = [];
for (let i = 0; i < RUNS; i++) {
  ours.push((await inPage('rewriteJson')).ms);
  ref.push(jq());
  if (before) base.push((await inPage('rewriteBefore')).ms);
  plugin.push((await inPage('pluginFormat')).ms);
}
const row = (values) => `${Math.min(...values).toFixed(1)} / ${quantile(values, 0.5).toFixed(1)}`;
const ratio = (x, y) =>
  `${(Math.min(...x) / Math.min(...y)).toFixed(2)} / ${(quantile(x, 0.5) / quantile(y, 0.5)).toFixed(2)}`;
console.log(
  `nproc ${cpus().length}, load ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}, runs ${RUNS}`,
);
console.log(`document: ${inputs['doc.json'].length} characters on one line, formatted ${length}`);
console.log('| measure | min / median (ms) | ÷ jq, min / median |');
console.log('|---|---|---|');
console.log(`| \`jq . > /dev/null\` | ${row(ref)} | 1 |`);
console.log(`| Format, one pass (this tree) | ${row(ours)} | ${ratio(ours, ref)} |`);
if (before) console.log(`| Format at ${BASE} | ${row(base)} | ${ratio(base, ref)} |`);
console.log(`| JSON Tools plugin's Format | ${row(plugin)} | ${ratio(plugin, ref)} |`);
console.log(
  `load after ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
);
await close();
rmSync(out, { recursive: true, force: true });
