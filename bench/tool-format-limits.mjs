#!/usr/bin/env node
// Format JSON and XML Pretty Print (the JSON Tools and XML Tools plugins' transforms, as their worker
// runs them) on the largest inputs the editor accepts, beside `jq` and `xmllint --format`, with the
// hostile texts they refuse. "Largest accepted" means a result just under the 32,000,000 characters one
// plugin command may write: records formatted to about 31.9 M characters, and nesting as deep as still
// fits (a few kilobytes printed to 32 M characters of indentation).
//
// Every run is a node process of its own (started with --expose-gc), so its peak memory is its own:
// "peak" is the process's maximum resident set, "added" that minus the resident set just before the
// transform (the input already read). The references are timed from their start to their exit, reading
// the same file and writing a file beside it; their peak is GNU time's maximum resident set. Their
// output size is given too: xmllint stops indenting past a few dozen levels, jq refuses nesting past 256
// levels (a case a reference refuses gets no ratio).
// Interleaved: each round runs every case, ours then the reference. The 1-minute load average is taken
// when each case ends; `uptime` is printed before and after.
// RUNS sets the rounds (default 5); CASES=<words;words> runs the cases whose names contain one of them.
// BEFORE=<git revision> also runs that revision's transforms on the accepted cases (not on the refused
// ones: before the bound they ran for minutes into gigabytes), interleaved, in rows marked "(before)".
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { importFrontEnd } from './lib/bundle.mjs';
import { web, webAtRevision } from './lib/browser.mjs';
import { jsonDocument } from './lib/json-document.mjs';
import { stats } from './lib/timing.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const BEFORE = process.env.BEFORE ?? '';
const ONLY = process.env.CASES ? process.env.CASES.split(';') : null;
const LIMIT = 32_000_000;
const out = mkdtempSync(join(tmpdir(), 'vl-bench-format-limits-'));
const self = fileURLToPath(import.meta.url);

// One run of our transform, in a child: `node --expose-gc this <bundle> <kind> <file>`.
if (process.argv[2] === '--child') {
  const [, , , bundle, kind, file] = process.argv;
  const { readFileSync } = await import('node:fs');
  const transforms = await import(bundle);
  const text = readFileSync(file, 'utf8');
  globalThis.gc();
  const before = process.memoryUsage().rss;
  const start = process.hrtime.bigint();
  const outcome =
    kind === 'json'
      ? transforms.formatJson(text, { indent: '    ', base: '' })
      : transforms.prettyPrintXml(text, {
          indent: '  ',
          base: '',
          firstLine: 1,
        });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  const peak = process.resourceUsage().maxRSS * 1024;
  const result = outcome.ok
    ? outcome.text.length
    : `${outcome.problem.code} ${outcome.problem.params?.size ?? ''}`.trim();
  process.stdout.write(JSON.stringify({ ms, peak, added: peak - before, result }));
  process.exit(0);
}

/** The two transforms of the web sources under `webDir`, bundled for node into `name`. */
async function bundled(webDir, name) {
  const entry = join(out, `${name}.ts`);
  writeFileSync(
    entry,
    `export { formatJson } from ${JSON.stringify(join(webDir, 'src/plugins/vl.json-tools/transforms.ts'))};
export { prettyPrintXml } from ${JSON.stringify(join(webDir, 'src/plugins/vl.xml-tools/transforms.ts'))};
`,
  );
  return { path: join(out, `${name}.mjs`), module: await importFrontEnd(relative(web, entry), out, `${name}.mjs`) };
}

const current = await bundled(web, 'transforms');
const transforms = current.module;
const before = BEFORE ? (await bundled(webAtRevision(BEFORE, join(out, 'before')), 'before')).path : null;

/** One root of records with attributes, text, references, CDATA and comments, on few lines. */
function xmlDocument(size) {
  const parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<catalog>'];
  let length = parts[0].length;
  for (let i = 0; length < size; i++) {
    const item =
      `<item id="${i}" kind="k${i % 7}"><name>Item ${i} &amp; caf\u00e9</name><price currency="EUR">${i * 1.25}</price>` +
      `<tags><tag>a</tag><tag>t${i % 13}</tag></tags>${i % 10 ? '' : '<![CDATA[raw <b>text</b>]]><!-- note -->'}<empty/></item>`;
    parts.push(item);
    length += item.length;
  }
  parts.push('</catalog>\n');
  return parts.join('');
}

const formatted = (kind, text) => {
  const outcome =
    kind === 'json'
      ? transforms.formatJson(text, { indent: '    ', base: '' })
      : transforms.prettyPrintXml(text, {
          indent: '  ',
          base: '',
          firstLine: 1,
        });
  return outcome.ok ? outcome.text.length : Infinity;
};

/** The largest document of `make(size)` whose formatted form still fits under the limit. */
function largest(kind, make) {
  const sample = make(1_000_000);
  let size = Math.floor((0.995 * LIMIT * sample.length) / formatted(kind, sample));
  for (;;) {
    const text = make(size);
    if (formatted(kind, text) <= LIMIT) return text;
    size = Math.floor(size * 0.99);
  }
}

/** The deepest nesting `make(depth)` whose formatted form still fits. */
function deepest(kind, make) {
  let depth = 2;
  while (formatted(kind, make(depth * 2)) <= LIMIT) depth *= 2;
  let step = depth / 2;
  while (step >= 1) {
    if (formatted(kind, make(depth + step)) <= LIMIT) depth += step;
    step /= 2;
  }
  return make(depth);
}

const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
const nestedTags = (depth) => '<a>'.repeat(depth) + '</a>'.repeat(depth);

const CASES = [
  {
    name: 'Format JSON, records',
    kind: 'json',
    text: () => largest('json', (size) => `${jsonDocument(size, ',\n')}\n`),
  },
  {
    name: 'Format JSON, nested as deep as fits',
    kind: 'json',
    text: () => deepest('json', nested),
  },
  {
    name: 'Format JSON, nested 100,000 deep (refused)',
    kind: 'json',
    text: () => nested(100_000),
  },
  {
    name: 'Format JSON, 100,000 brackets left open (refused)',
    kind: 'json',
    text: () => '['.repeat(100_000),
  },
  {
    name: 'Pretty Print XML, records',
    kind: 'xml',
    text: () => largest('xml', xmlDocument),
  },
  {
    name: 'Pretty Print XML, nested as deep as fits',
    kind: 'xml',
    text: () => deepest('xml', nestedTags),
  },
  {
    name: 'Pretty Print XML, nested 100,000 deep (refused)',
    kind: 'xml',
    text: () => nestedTags(100_000),
  },
  {
    name: 'Pretty Print XML, 100,000 tags left open (refused)',
    kind: 'xml',
    text: () => '<a>'.repeat(100_000),
  },
].filter((c) => !ONLY || ONLY.some((words) => c.name.includes(words)));

for (const [i, c] of CASES.entries()) {
  const text = c.text();
  c.file = join(out, `case${i}.${c.kind}`);
  c.chars = text.length;
  c.bytes = Buffer.byteLength(text);
  writeFileSync(c.file, text);
  c.ours = [];
  c.before = [];
  c.ref = [];
  c.load = [];
}

function ours(c, bundle = current.path) {
  const child = spawnSync(process.execPath, ['--expose-gc', self, '--child', bundle, c.kind, c.file], {
    encoding: 'utf8',
    maxBuffer: 1 << 20,
  });
  if (child.status !== 0) throw new Error(`${c.name}: ${child.stderr}`);
  return JSON.parse(child.stdout);
}

// xmllint refuses more than 256 levels without --huge.
function reference(c) {
  const command = c.kind === 'json' ? `jq --indent 4 . "$1" > "$2"` : `xmllint --huge --format "$1" > "$2"`;
  const result = join(out, 'reference.out');
  const start = process.hrtime.bigint();
  const run = spawnSync('/usr/bin/time', ['-f', '%M', 'sh', '-c', command, 'ref', c.file, result], {
    encoding: 'utf8',
  });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  const lines = run.stderr.trim().split('\n');
  const error = lines
    .slice(0, -1)
    .join(' ')
    .replace(/^.*?(parse error|parser error) ?: /, '')
    .replace(/\s+/g, ' ')
    .slice(0, 40);
  return {
    ms,
    peak: Number(lines.at(-1)) * 1024,
    status: run.status,
    error,
    bytes: statSync(result).size,
  };
}

const uptime = () => execFileSync('uptime', { encoding: 'utf8' }).trim();
console.log(`nproc ${cpus().length}; before: ${uptime()}`);
for (let round = 0; round < RUNS; round++) {
  for (const c of CASES) {
    c.ours.push(ours(c));
    if (before && !c.name.includes('(refused)')) c.before.push(ours(c, before));
    c.ref.push(reference(c));
    c.load.push(loadavg()[0]);
  }
}
console.log(`after: ${uptime()}`);

const ms = (values) => {
  const s = stats(values);
  return `${s.min.toFixed(1)} / ${s.median.toFixed(1)} ms`;
};
const mb = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;
const size = (chars, bytes) =>
  chars < 1e6
    ? `${(chars / 1e3).toFixed(1)} K chars`
    : `${(chars / 1e6).toFixed(2)} M chars (${(bytes / 1e6).toFixed(2)} MB)`;

console.log(
  '\n| case | input | result | ours min / median | ours peak (added) | reference: min / median, its output | reference peak | ratio min / median | load |',
);
console.log('|---|---|---|---|---|---|---|---|---|');
function row(c, name, runs) {
  const o = stats(runs.map((r) => r.ms));
  const r = stats(c.ref.map((x) => x.ms));
  const peak = Math.max(...runs.map((x) => x.peak));
  const added = Math.max(...runs.map((x) => x.added));
  const refPeak = Math.max(...c.ref.map((x) => x.peak));
  const result = typeof runs[0].result === 'number' ? `${(runs[0].result / 1e6).toFixed(2)} M chars` : runs[0].result;
  const refused = c.ref[0].status !== 0;
  const refOut = refused ? `exit ${c.ref[0].status}: ${c.ref[0].error}` : `${(c.ref[0].bytes / 1e6).toFixed(2)} MB`;
  const tool = c.kind === 'json' ? '`jq --indent 4 .`' : '`xmllint --huge --format`';
  // A reference that wrote far less (no indentation past some depth) did other work: no ratio either.
  const comparable = !refused && typeof runs[0].result === 'number' && c.ref[0].bytes > 0.5 * runs[0].result;
  const ratio = comparable ? `${(o.min / r.min).toFixed(2)} / ${(o.median / r.median).toFixed(2)}` : 'n/a';
  console.log(
    `| ${name} | ${size(c.chars, c.bytes)} | ${result} | ${ms(runs.map((x) => x.ms))} | ${mb(peak)} (${mb(added)}) | ${tool} ${ms(c.ref.map((x) => x.ms))}, ${refOut} | ${mb(refPeak)} | ${ratio} | ${Math.min(...c.load).toFixed(1)}-${Math.max(...c.load).toFixed(1)} |`,
  );
}

for (const c of CASES) {
  row(c, c.name, c.ours);
  if (c.before.length > 0) row(c, `(before) ${c.name}`, c.before);
}
rmSync(out, { recursive: true, force: true });
