#!/usr/bin/env node
// The shipped tool plugins beside the command-line tools, in headless Chromium, interleaved in
// one run. Two measures per case:
//   transform: the plugin's transform on the document's text, in a page built from its sources;
//   command:   the plugin command in the preview (web/dist), from the call until the document
//              holds the result, through the real worker and plugin API. Only where the text and
//              the result fit in one plugin message (32,000,000 characters); bigger documents are
//              refused by the editor, so that column is empty for them.
// The references read the same bytes from a file and write their output to a file beside it.
// CASES=<comma list of case names> runs a subset; RUNS sets the rounds (default 3); PROFILE=1 prints
// where the page's main thread spent one more command run (Chromium's sampling profiler; its
// "(program)" row also holds the profiler's own start-up, about as much with no command at all);
// REFS=<comma list of reference names> runs only those references (e.g. to leave out the slow python3 one);
// SIZE (default 50 MB) and HEX_SIZE (default 10 MB) the documents' sizes in bytes. PREVIOUS=<dir> also
// runs each command in a preview built into <dir> (an earlier revision), interleaved round by round,
// and adds its rows marked "(previous)". TRACE=<file.json> runs one more command per case under a
// Chromium trace (timeline, V8, Blink and GC categories), writes the trace there (the case's name
// appended) and prints, for the page's main thread and the plugin's worker, where the time went.
// Needs web/node_modules and the preview build (cd web && npm run build).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { openEntryPage, startBrowserOn, startPreview, web } from './lib/browser.mjs';
import { jsonDocument } from './lib/json-document.mjs';
import { compareRow } from './lib/timing.mjs';

const RUNS = Number(process.env.RUNS ?? 3);
const SIZE = Number(process.env.SIZE ?? 50_000_000);
const HEX_SIZE = Number(process.env.HEX_SIZE ?? 10_000_000);
const ONLY = process.env.CASES ? new Set(process.env.CASES.split(',')) : null;
const ONLY_REFS = process.env.REFS ? new Set(process.env.REFS.split(',')) : null;
const MAX_MESSAGE_CHARS = 32_000_000;
const out = mkdtempSync(join(tmpdir(), 'vl-bench-shipped-'));

/** Log-like lines with some non-ASCII text, about `size` UTF-8 bytes. */
function text(size) {
  const parts = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const line = `${i} 2026-12-16T10:${String(i % 60).padStart(2, '0')} GET /api/item?id=${i}&q=caf\u00e9 200 "Grüße, ${i % 97}" ok\n`;
    parts.push(line);
    length += Buffer.byteLength(line);
  }
  return parts.join('');
}

/** One root of records with attributes, text, references, CDATA and comments, on few lines. */
function xmlDocument(size) {
  const parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<catalog>'];
  let length = parts[0].length;
  for (let i = 0; length < size; i++) {
    const item =
      `<item id="${i}" kind="k${i % 7}"><name>Item ${i} &amp; caf\u00e9</name><price currency="EUR">${i * 1.25}</price>` +
      `<tags><tag>a</tag><tag>t${i % 13}</tag></tags>${i % 10 ? '' : '<![CDATA[raw <b>text</b>]]><!-- note -->'}<empty/></item>`;
    parts.push(item);
    length += Buffer.byteLength(item);
  }
  parts.push('</catalog>\n');
  return parts.join('');
}

const plain = text(SIZE);
// A Base64 document of about SIZE bytes that decodes to UTF-8 text.
const base64Doc = Buffer.from(plain.slice(0, Math.floor(SIZE * 0.74))).toString('base64');
const hexPlain = text(HEX_SIZE);
const hexDoc = spawnSync('xxd', ['-p'], { input: hexPlain, maxBuffer: 1 << 30 }).stdout.toString();

const xml = xmlDocument(SIZE);
// One record a line.
const json = `${jsonDocument(SIZE, ',\n')}\n`;

/**
 * The cases: the input file, the page function (name in the transform page) with its options, the
 * plugin command with its arguments, and the reference command lines (each gets $1 = input file,
 * $2 = output file).
 */
const CASES = [
  {
    name: 'ASCII → HEX',
    input: 'plain-hex.txt',
    transform: ['asciiToHex', { eol: '\n', separator: 'none', uppercase: false, bytesPerLine: 30 }],
    command: ['vl.converter.asciiToHex', { separator: 'none', uppercase: false, bytesPerLine: 30 }],
    refs: { 'xxd -p': 'xxd -p "$1" > "$2"' },
  },
  {
    name: 'HEX → ASCII',
    input: 'hex.txt',
    transform: ['hexToAscii'],
    command: ['vl.converter.hexToAscii'],
    refs: { 'xxd -r -p': 'xxd -r -p "$1" > "$2"' },
  },
  {
    name: 'Format JSON',
    input: 'doc.json',
    transform: ['formatJson', { indent: '  ', base: '' }],
    command: ['vl.json-tools.format', { indent: 2 }],
    refs: { 'jq .': 'jq . "$1" > "$2"', 'python3 -m json.tool': 'python3 -m json.tool "$1" > "$2"' },
  },
  {
    name: 'Minify JSON',
    input: 'doc.json',
    transform: ['minifyJson'],
    command: ['vl.json-tools.minify'],
    refs: { 'jq -c .': 'jq -c . "$1" > "$2"' },
  },
  {
    name: 'Validate JSON',
    input: 'doc.json',
    transform: ['validateJson'],
    command: ['vl.json-tools.validate'],
    refs: { 'jq empty': 'jq empty "$1" > "$2"' },
  },
  {
    name: 'Base64 Encode',
    input: 'plain.txt',
    transform: ['base64Encode', { eol: '\n', lineLength: 76 }],
    command: ['vl.mime-tools.base64Encode', { wrap: true }],
    refs: { base64: 'base64 "$1" > "$2"' },
  },
  {
    name: 'Base64 Decode',
    input: 'base64.txt',
    transform: ['base64Decode'],
    command: ['vl.mime-tools.base64Decode'],
    refs: { 'base64 -d': 'base64 -d "$1" > "$2"' },
  },
  {
    name: 'URL Encode (Component)',
    input: 'plain.txt',
    transform: ['urlEncode', { fullUrl: false }],
    command: ['vl.mime-tools.urlEncode'],
    refs: {
      'urllib.parse.quote': `python3 -c 'import sys, urllib.parse
with open(sys.argv[1], encoding="utf-8") as f: t = f.read()
with open(sys.argv[2], "w", encoding="utf-8") as f: f.write(urllib.parse.quote(t, safe=""))' "$1" "$2"`,
    },
  },
  {
    name: 'Pretty Print XML',
    input: 'doc.xml',
    transform: ['prettyPrintXml', { indent: '  ', base: '', firstLine: 1 }],
    command: ['vl.xml-tools.prettyPrint', { indent: 2 }],
    refs: { 'xmllint --format': 'xmllint --format "$1" > "$2"' },
  },
  {
    name: 'Check XML Syntax',
    input: 'doc.xml',
    transform: ['checkXmlSyntax', { firstLine: 1 }],
    command: ['vl.xml-tools.checkSyntax'],
    refs: { 'xmllint --noout': 'xmllint --noout "$1" > "$2"' },
  },
]
  .filter((c) => !ONLY || ONLY.has(c.name))
  .map((c) => (ONLY_REFS ? { ...c, refs: Object.fromEntries(Object.entries(c.refs).filter(([name]) => ONLY_REFS.has(name))) } : c));

const inputs = { 'plain.txt': plain, 'plain-hex.txt': hexPlain, 'hex.txt': hexDoc, 'base64.txt': base64Doc, 'doc.json': json, 'doc.xml': xml };
const used = Object.fromEntries([...new Set(CASES.map((c) => c.input))].map((name) => [name, inputs[name]]));

const plugins = join(web, 'src', 'plugins');
writeFileSync(
  join(out, 'entry.ts'),
  `
import { asciiToHex, hexToAscii } from ${JSON.stringify(join(plugins, 'vl.converter', 'hex.ts'))};
import { formatJson, minifyJson, validateJson } from ${JSON.stringify(join(plugins, 'vl.json-tools', 'transforms.ts'))};
import { base64Encode, base64Decode } from ${JSON.stringify(join(plugins, 'vl.mime-tools', 'base64.ts'))};
import { urlEncode } from ${JSON.stringify(join(plugins, 'vl.mime-tools', 'url.ts'))};
import { prettyPrintXml, checkXmlSyntax } from ${JSON.stringify(join(plugins, 'vl.xml-tools', 'transforms.ts'))};
globalThis.transforms = { asciiToHex, hexToAscii, formatJson, minifyJson, validateJson, base64Encode, base64Decode, urlEncode, prettyPrintXml, checkXmlSyntax };
document.body.dataset.ready = 'true';
`,
);
const { page, close, dist } = await openEntryPage(out, used);

/** A preview page with every shipped plugin's commands ready. */
async function openApp(preview) {
  const app = await (await preview.browser.newContext()).newPage();
  await app.goto(`${preview.url}?nosession`);
  await app.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: 60000 });
  await app.waitForFunction(() => globalThis.__vl.commands.has('vl.xml-tools.checkSyntax'), null, { timeout: 60000 });
  // A command on a big document may pass the default 10 s limit on a loaded machine: allow the most.
  await app.evaluate(() => globalThis.__vl.settings.set('plugins.timeoutSeconds', 300));
  return app;
}

const preview = await startPreview();
const app = await openApp(preview);
const previous = process.env.PREVIOUS ? await startBrowserOn(process.env.PREVIOUS) : null;
const previousApp = previous ? await openApp(previous) : null;
const apps = previousApp ? [app, previousApp] : [app];

const transformOnce = (name, options, input) =>
  page.evaluate(
    ([name, options, input]) => {
      const text = globalThis.inputs[input];
      const t = performance.now();
      const outcome = globalThis.transforms[name](text, options);
      const ms = performance.now() - t;
      if (!outcome.ok) throw new Error(`${name}: ${JSON.stringify(outcome.problem)}`);
      return { ms, length: outcome.text.length };
    },
    [name, options, input],
  );

/** The command from its call until the document holds the result; the document is put back after. */
const commandOnce = (id, args, page = app) =>
  page.evaluate(
    async ([id, args]) => {
      const { docs, commands } = globalThis.__vl;
      const doc = docs.newDocument('main', globalThis.benchInput);
      docs.activate(doc);
      const view = docs.activeView();
      view.dispatch({ selection: { anchor: 0 } });
      // The command runs on a document already on screen: its first frame (tens of milliseconds
      // for these sizes) is not the command's.
      await new Promise((shown) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(shown, 0))));
      const before = view.state.doc;
      const t = performance.now();
      const done = await commands.execute(id, args);
      const ms = performance.now() - t;
      const changed = view.state.doc !== before;
      const length = view.state.doc.length;
      await docs.close(doc, true);
      if (done !== true) throw new Error(`${id} did not finish: ${done}`);
      return { ms, changed, length };
    },
    [id, args],
  );

/** One more command run under the page's CPU profiler: the functions with the most self time. */
async function profileCommand(id, args) {
  const cdp = await app.context().newCDPSession(app);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  await cdp.send('Profiler.start');
  await commandOnce(id, args);
  const { profile } = await cdp.send('Profiler.stop');
  await cdp.detach();
  const nodes = new Map(profile.nodes.map((node) => [node.id, node.callFrame]));
  const self = new Map();
  profile.samples.forEach((sample, i) => {
    const frame = nodes.get(sample);
    const name = `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber + 1}:${frame.columnNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  });
  const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 12);
  return top.map(([name, ms]) => `  ${ms.toFixed(0).padStart(6)} ms ${name}`).join('\n');
}

const TRACE_CATEGORIES = [
  'toplevel',
  'devtools.timeline',
  'v8',
  'v8.execute',
  'blink',
  'blink.user_timing',
  'disabled-by-default-v8.gc',
  'disabled-by-default-devtools.timeline',
  'disabled-by-default-v8.cpu_profiler',
];

/**
 * Where the page's main thread and the workers spent a trace: per thread, the self time of each traced
 * event name (its time less the events nested in it), largest first.
 */
function threadTimesOfTrace(trace, top = 14) {
  const events = trace.traceEvents ?? trace;
  const names = new Map(events.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args?.name ?? '?']));
  const byThread = new Map();
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    // The profiler's own start spans the whole trace: it would hide every gap between tasks.
    if (!/CrRendererMain|DedicatedWorker/.test(names.get(key) ?? '') || e.name === 'CpuProfiler::StartProfiling') continue;
    if (e.ph !== 'X' && e.ph !== 'B' && e.ph !== 'E') continue;
    if (!byThread.has(key)) byThread.set(key, []);
    byThread.get(key).push(e);
  }
  const result = [];
  for (const [key, list] of byThread) {
    const spans = [];
    const open = [];
    for (const e of list.sort((a, b) => a.ts - b.ts)) {
      if (e.ph === 'X') spans.push({ name: e.name, ts: e.ts, end: e.ts + (e.dur ?? 0) });
      else if (e.ph === 'B') open.push(e);
      else {
        const begin = open.pop();
        if (begin) spans.push({ name: begin.name, ts: begin.ts, end: e.ts });
      }
    }
    spans.sort((a, b) => a.ts - b.ts || b.end - a.end);
    const self = new Map();
    const stack = [];
    let busy = 0;
    const add = (name, us) => self.set(name, (self.get(name) ?? 0) + us);
    for (const span of spans) {
      while (stack.length > 0 && stack.at(-1).end <= span.ts) stack.pop();
      const parent = stack.at(-1);
      if (parent) add(parent.name, -(Math.min(span.end, parent.end) - span.ts));
      else busy += span.end - span.ts;
      add(span.name, span.end - span.ts);
      stack.push(span);
    }
    const rows = [...self].filter(([, us]) => us > 1000).sort((a, b) => b[1] - a[1]).slice(0, top);
    result.push({ thread: `${names.get(key)} ${key}`, ms: busy / 1000, top: rows.map(([name, us]) => `${(us / 1000).toFixed(0).padStart(6)} ms ${name}`) });
  }
  return result.filter((t) => t.ms > 20).sort((a, b) => b.ms - a.ms);
}

/** One more command run under a Chromium trace: written to `file`, with each thread's time summed up. */
async function traceCommand(id, args, file) {
  await preview.browser.startTracing(app, { categories: TRACE_CATEGORIES });
  // The profiler's start-up runs at the page's next script (a second or more): here, not in the command.
  await app.evaluate(() => 0);
  await commandOnce(id, args);
  const trace = JSON.parse((await preview.browser.stopTracing()).toString());
  writeFileSync(file, JSON.stringify(trace));
  return threadTimesOfTrace(trace)
    .map(({ thread, ms, top }) => `  ${thread}: ${ms.toFixed(0)} ms busy\n${top.map((row) => `    ${row}`).join('\n')}`)
    .join('\n');
}

function reference(line, file) {
  const start = process.hrtime.bigint();
  const result = spawnSync('sh', ['-c', line, 'ref', file, join(out, 'ref.out')], { stdio: ['ignore', 'ignore', 'pipe'] });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.status !== 0) throw new Error(`${line} exited with ${result.status}: ${result.stderr}`);
  return { ms, bytes: statSync(join(out, 'ref.out')).size };
}

const rows = [];
for (const c of CASES) {
  const file = join(dist, c.input);
  const content = inputs[c.input];
  const [fn, options] = c.transform;
  const [id, args] = c.command;
  const first = await transformOnce(fn, options, c.input);
  const fits = content.length <= MAX_MESSAGE_CHARS && first.length <= MAX_MESSAGE_CHARS;
  const ours = [];
  const whole = [];
  const refs = Object.fromEntries(Object.keys(c.refs).map((name) => [name, []]));
  const sizes = {};
  for (const [name, line] of Object.entries(c.refs)) sizes[name] = reference(line, file).bytes;
  const before = [];
  if (fits) {
    for (const page of apps) {
      await page.evaluate((content) => (globalThis.benchInput = content), content);
      await commandOnce(id, args, page);
    }
  }
  for (let i = 0; i < RUNS; i++) {
    ours.push((await transformOnce(fn, options, c.input)).ms);
    for (const [name, line] of Object.entries(c.refs)) refs[name].push(reference(line, file).ms);
    if (fits) whole.push((await commandOnce(id, args)).ms);
    if (fits && previousApp) before.push((await commandOnce(id, args, previousApp)).ms);
  }
  // The previous build's page lets go of its copy before the next case's documents are made.
  if (previousApp) await previousApp.evaluate(() => delete globalThis.benchInput);
  if (fits && process.env.PROFILE) console.error(`${c.name}, main thread during the command:\n${await profileCommand(id, args)}`);
  if (fits && process.env.TRACE) {
    const file = process.env.TRACE.replace(/(\.json)?$/, `-${c.name.replace(/[^A-Za-z0-9]+/g, '-')}.json`);
    console.error(`${c.name}, traced into ${file} (load ${loadavg()[0].toFixed(1)}):\n${await traceCommand(id, args, file)}`);
  }
  const load = loadavg()[0].toFixed(1);
  const mb = (Buffer.byteLength(content) / 1e6).toFixed(1);
  for (const [name, times] of Object.entries(refs)) {
    rows.push(`${compareRow(`${c.name}, ${mb} MB: transform vs \`${name}\``, ours, times)} ${load} |`);
    if (fits) rows.push(`${compareRow(`${c.name}, ${mb} MB: whole command vs \`${name}\``, whole, times)} ${load} |`);
    if (before.length > 0)
      rows.push(`${compareRow(`(previous) ${c.name}, ${mb} MB: whole command vs \`${name}\``, before, times)} ${load} |`);
  }
  console.error(
    `${c.name}: input ${content.length} chars, result ${first.length} chars${fits ? '' : ' (too large for a plugin message: no command row)'}; reference output ${JSON.stringify(sizes)} bytes`,
  );
}
console.log(`nproc ${cpus().length}, load ${loadavg().map((l) => l.toFixed(2)).join(' ')}, runs ${RUNS}`);
console.log('| case | ours min / median | reference min / median | ratio min / median | load |');
console.log('|---|---|---|---|---|');
for (const row of rows) console.log(row);
await close();
await preview.close();
await previous?.close();
rmSync(out, { recursive: true, force: true });
