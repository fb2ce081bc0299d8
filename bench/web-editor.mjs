#!/usr/bin/env node
// Editor speed in headless Chromium on the in-memory backend: opening a 10 MiB and a 50 MiB
// document (time to first paint and until a typed key is painted) and per-key typing latency
// at the end of a 1,000,000-line document. The baseline is a bare CodeMirror view given the
// same text from the same backend call. Needs web/node_modules (npm ci in web/).
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildHarness, installKeyProbe, startBrowserOn } from './lib/browser.mjs';

const KEYS = Number(process.env.KEYS ?? 400);
const OPEN_RUNS = Number(process.env.OPEN_RUNS ?? 5);
// Optional editor settings for experiments, as JSON: SETTINGS='{"editor.lineNumbers":false}'.
// ONLY=open or ONLY=typing runs one part.
const SETTINGS = JSON.parse(process.env.SETTINGS ?? '{}');
const ONLY = process.env.ONLY ?? '';

const out = mkdtempSync(join(tmpdir(), 'vl-bench-editor-'));
await buildHarness('docs-harness', out);
const { url, browser, close } = await startBrowserOn(out);

/** A fresh page with a generated file in the in-memory backend and the key-latency probe. */
async function preparePage(kind, arg) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate((settings) => globalThis.__vl.settings.setMany(settings), SETTINGS);
  await page.evaluate(
    ({ kind, arg }) => {
      let text;
      if (kind === 'bytes') {
        const line = 'The quick brown fox jumps over the lazy dog 0123456789 {}[]();\n';
        text = line.repeat(Math.ceil(arg / line.length)).slice(0, arg);
      } else {
        const parts = [];
        for (let i = 1; i <= arg; i++) parts.push(`line ${i} of the benchmark document`);
        text = parts.join('\n');
      }
      globalThis.__vlTest.fs.writeFile('/bench/doc.txt', new TextEncoder().encode(text));
    },
    { kind, arg },
  );
  await installKeyProbe(page);
  return { page, context };
}

const nextPaint = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));

/** Opens the file with the document manager (ours) or a bare view (baseline); answers ms to first paint. */
async function openTimed(page, mode) {
  return page.evaluate(
    async ({ mode, nextPaintSrc }) => {
      const nextPaint = eval(nextPaintSrc);
      const t0 = performance.now();
      globalThis.__t0 = t0;
      if (mode === 'ours') {
        await globalThis.__vl.docs.open('/bench/doc.txt');
      } else {
        const { EditorState, EditorView } = globalThis.__cm;
        const opened = await globalThis.__vlTest.openFile('/bench/doc.txt');
        for (const el of document.querySelectorAll('.pane')) el.style.display = 'none';
        const host = document.createElement('div');
        host.style.cssText = 'position:fixed;inset:0;background:#fff';
        host.className = 'bench-ref';
        document.body.append(host);
        globalThis.__ref = new EditorView({ state: EditorState.create({ doc: opened.text }), parent: host });
        globalThis.__ref.dom.style.height = '100%';
      }
      await nextPaint();
      return performance.now() - t0;
    },
    { mode, nextPaintSrc: nextPaint.toString() },
  );
}

async function focusEnd(page, mode) {
  await page.click(mode === 'ours' ? '[data-pane="main"] .cm-content' : '.bench-ref .cm-content');
  await page.keyboard.press('Control+End');
  await page.waitForTimeout(50);
}

async function pressMeasured(page) {
  const before = await page.evaluate(() => globalThis.__lat.length);
  await page.keyboard.press('x');
  await page.waitForFunction((n) => globalThis.__lat.length > n, before);
  return page.evaluate(() => globalThis.__lat.at(-1));
}

async function openScenario(bytes, mode) {
  const { page, context } = await preparePage('bytes', bytes);
  const paint = await openTimed(page, mode);
  await focusEnd(page, mode);
  const tBeforeKey = await page.evaluate(() => performance.now() - globalThis.__t0);
  const key = await pressMeasured(page);
  await context.close();
  return { paint, interactive: tBeforeKey + key };
}

async function typingScenario(lines, mode) {
  const { page, context } = await preparePage('lines', lines);
  await openTimed(page, mode);
  await focusEnd(page, mode);
  for (let i = 0; i < 5; i++) await pressMeasured(page);
  const samples = [];
  for (let i = 0; i < KEYS; i++) samples.push(await pressMeasured(page));
  const work = (await page.evaluate((n) => globalThis.__work.slice(-n), KEYS)).sort((a, b) => a - b);
  const mode_ = await page.evaluate((mode) => (mode === 'ours' ? globalThis.__vl.docs.active().largeFile?.mode ?? 'normal' : 'bare'), mode);
  await context.close();
  samples.sort((a, b) => a - b);
  return {
    median: samples[Math.floor(samples.length / 2)],
    p95: samples[Math.floor(samples.length * 0.95)],
    max: samples.at(-1),
    work: work[Math.floor(work.length / 2)],
    mode: mode_,
  };
}

const fmt = (n) => `${n.toFixed(1)} ms`;
const ratio = (a, b) => (a / b).toFixed(2);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}`);
for (const mib of ONLY === 'typing' ? [] : [10, 50]) {
  const runs = { ours: [], bare: [] };
  for (let i = 0; i < OPEN_RUNS; i++) {
    for (const mode of ['ours', 'bare']) runs[mode].push(await openScenario(mib * 1048576, mode));
  }
  for (const [label, field] of [['first paint', 'paint'], ['typed key painted', 'interactive']]) {
    const o = runs.ours.map((r) => r[field]);
    const b = runs.bare.map((r) => r[field]);
    console.log(
      `open ${mib} MiB, ${label} (median of ${OPEN_RUNS}, min):`.padEnd(52) +
        `ours ${fmt(median(o))} (${fmt(Math.min(...o))})  bare CodeMirror ${fmt(median(b))} (${fmt(Math.min(...b))})  ratio ${ratio(median(o), median(b))}`,
    );
  }
}
if (ONLY === 'open') {
  await close();
  rmSync(out, { recursive: true, force: true });
  process.exit(0);
}
const ours = await typingScenario(1_000_000, 'ours');
const bare = await typingScenario(1_000_000, 'bare');
console.log(`typing at the end of 1,000,000 lines, key to next painted frame (${KEYS} keys, ours in ${ours.mode} mode):`);
console.log(`  median: ours ${fmt(ours.median)}  bare CodeMirror ${fmt(bare.median)}  ratio ${ratio(ours.median, bare.median)}`);
console.log(`  p95:    ours ${fmt(ours.p95)}  bare CodeMirror ${fmt(bare.p95)}  ratio ${ratio(ours.p95, bare.p95)}`);
console.log(`  max:    ours ${fmt(ours.max)}  bare CodeMirror ${fmt(bare.max)}`);
console.log(`  input handling alone, median: ours ${fmt(ours.work)}  bare CodeMirror ${fmt(bare.work)}  ratio ${ratio(ours.work, bare.work)}`);

await close();
rmSync(out, { recursive: true, force: true });
