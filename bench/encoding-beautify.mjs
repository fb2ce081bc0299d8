#!/usr/bin/env node
// In headless Chromium, side by side with the reference tools on the same generated input:
//  1. the unmappable pre-scan of a 50 MB Latin text with one "ğ" near the end, beside
//     `iconv -f UTF-8 -t WINDOWS-1252` (which stops at that character);
//  2. minifying a 5 MB CSS file beside `cleancss`, and a 5 MB JavaScript file beside `uglifyjs`,
//     both without options (Debian packages cleancss and uglifyjs).
// Needs web/node_modules (npm ci in web/).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir, cpus } from 'node:os';
import { join } from 'node:path';
import { openEntryPage, quantile, web } from './lib/browser.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const MB = 1_000_000;
const out = mkdtempSync(join(tmpdir(), 'vl-bench-encoding-'));

function latinText(size) {
  const words = ['café', 'naïve', 'façade', 'über', 'smörgåsbord', 'déjà', 'vu', 'plain', 'ascii', 'words', 'Ærø', 'piñata'];
  const parts = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const line = `${i} ${words[i % words.length]} ${words[(i * 7) % words.length]} ${words[(i * 3) % words.length]} and some more text\n`;
    parts.push(line);
    length += Buffer.byteLength(line);
  }
  parts.splice(parts.length - 3, 0, 'the one character that does not fit: ğ\n');
  return parts.join('');
}

function cssText(size) {
  const parts = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const rule = `/* block ${i} */\n.item-${i} > .child:hover ,\n.item-${i}::after {\n  color : rgb( ${i % 256} , 10 , 20 ) ;\n  margin : 0 auto ;\n  width : calc(100% - (${i % 50}px + 2px)) ;\n  background : url( img/${i}.png ) no-repeat ;\n}\n@media screen and (max-width: ${300 + (i % 900)}px) { .item-${i} { display : none ; } }\n\n`;
    parts.push(rule);
    length += rule.length;
  }
  return parts.join('');
}

function jsText(size) {
  const parts = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const fn = `// function ${i}\nfunction compute${i}(values, factor) {\n  /* sum the values */\n  let total = 0\n  for (const value of values) {\n    if (value > ${i % 100}) total += value * factor\n    else total -= value / 2\n  }\n  const label = \`total \${total} for ${i}\`\n  return { label, total, ok: /^[a-z]+$/i.test('abc') }\n}\n\n`;
    parts.push(fn);
    length += fn.length;
  }
  return parts.join('');
}

const inputs = { 'latin.txt': latinText(50 * MB), 'big.css': cssText(5 * MB), 'big.js': jsText(5 * MB) };
for (const [name, text] of Object.entries(inputs)) writeFileSync(join(out, name), text);

// A page that exposes our functions.
const src = join(web, 'src', 'features');
writeFileSync(join(out, 'entry.ts'), `
import { scanUnmappable } from ${JSON.stringify(join(src, 'encoding', 'unmappable.ts'))};
import { minifyCss } from ${JSON.stringify(join(src, 'beautify', 'css-minify.ts'))};
import { minifyJs } from ${JSON.stringify(join(src, 'beautify', 'js-minify.ts'))};
Object.assign(globalThis, { scanUnmappable, minifyCss, minifyJs });
document.body.dataset.ready = 'true';
`);
const { page, close, dist } = await openEntryPage(out, inputs);

// Debian's node tools find their libraries under /usr/share/nodejs.
const toolEnv = { ...process.env, NODE_PATH: ['/usr/share/nodejs', process.env.NODE_PATH].filter(Boolean).join(':') };

function tool(command, args, expectedStatus = 0) {
  const start = process.hrtime.bigint();
  const result = spawnSync(command, args, { stdio: ['ignore', 'ignore', 'pipe'], env: toolEnv, maxBuffer: 1 << 26 });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.error) throw result.error;
  if (result.status !== expectedStatus) throw new Error(`${command} exited with ${result.status}: ${result.stderr}`);
  return ms;
}

const ours = {
  scan: () => page.evaluate(() => { const t = performance.now(); const r = globalThis.scanUnmappable(globalThis.inputs['latin.txt'], 'windows-1252'); if (!r || r.count !== 1) throw new Error('scan missed'); return performance.now() - t; }),
  css: () => page.evaluate(() => { const t = performance.now(); globalThis.minifyCss(globalThis.inputs['big.css']); return performance.now() - t; }),
  js: () => page.evaluate(() => { const t = performance.now(); globalThis.minifyJs(globalThis.inputs['big.js']); return performance.now() - t; }),
};
const theirs = {
  // iconv stops with status 1 at the character windows-1252 lacks.
  scan: () => tool('iconv', ['-f', 'UTF-8', '-t', 'WINDOWS-1252', join(dist, 'latin.txt')], 1),
  css: () => tool('cleancss', [join(dist, 'big.css')]),
  js: () => tool('uglifyjs', [join(dist, 'big.js')]),
};
const names = { scan: ['unmappable pre-scan, 50 MB', 'iconv'], css: ['minify CSS, 5 MB', 'cleancss'], js: ['minify JS, 5 MB', 'uglifyjs'] };

console.log(`nproc ${cpus().length}, load ${loadavg().map((l) => l.toFixed(2)).join(' ')}, runs ${RUNS}`);
console.log('| task | ours min / median (ms) | reference | reference min / median (ms) | ratio min / median |');
console.log('|---|---|---|---|---|');
for (const key of Object.keys(ours)) {
  const a = [];
  const b = [];
  for (let i = 0; i < RUNS; i++) {
    a.push(await ours[key]());
    b.push(theirs[key]());
  }
  const [am, amed, bm, bmed] = [Math.min(...a), quantile(a, 0.5), Math.min(...b), quantile(b, 0.5)];
  console.log(`| ${names[key][0]} | ${am.toFixed(0)} / ${amed.toFixed(0)} | ${names[key][1]} | ${bm.toFixed(0)} / ${bmed.toFixed(0)} | ${(am / bm).toFixed(2)} / ${(amed / bmed).toFixed(2)} |`);
}
console.log(`load after ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
await close();
rmSync(out, { recursive: true, force: true });
