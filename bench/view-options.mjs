#!/usr/bin/env node
// View options in headless Chromium on the in-memory backend:
//  1. scrolling a 50,000-line wrapped TypeScript file with line-ending, invisible-character and
//     wrap symbols, indent guides, the document map and sticky scroll on, side by side with all of
//     them off (word wrap on in both): main-thread work per scrolled frame, from the scroll event
//     to the end of the frame's animation callbacks and layout;
//  2. Fold All on a 100,000-line TypeScript file: our command against CodeMirror's own foldAll on
//     the same parsed state (and ours once more with the parse included).
// Needs web/node_modules (npm ci in web/).
import { cpus, loadavg } from 'node:os';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildHarness, quantile, startBrowserOn } from './lib/browser.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 3);
const STEPS = Number(process.env.STEPS ?? 200);
const STEP_PX = Number(process.env.STEP_PX ?? 150);

const out = mkdtempSync(join(tmpdir(), 'vl-bench-viewopts-'));
await buildHarness('docs-harness', out);
const { url, browser, close } = await startBrowserOn(out);

// ON='{"view.documentMap":true}' measures a subset against all off.
const ALL = process.env.ON ? JSON.parse(process.env.ON) : {
  'editor.showEol': true,
  'editor.showNonPrinting': true,
  'editor.wrapSymbol': true,
  'editor.indentGuides': true,
  'view.documentMap': true,
  'editor.stickyScroll': true,
};
const NONE = Object.fromEntries(
  ['editor.showEol', 'editor.showNonPrinting', 'editor.wrapSymbol', 'editor.indentGuides', 'view.documentMap', 'editor.stickyScroll'].map((k) => [k, false]),
);

/** TypeScript classes of methods whose bodies hold lines long enough to wrap. */
function source(lines) {
  const out = [];
  let c = 0;
  while (out.length < lines) {
    out.push(`export class Generated${c} {`);
    for (let m = 0; m < 6 && out.length < lines; m++) {
      out.push(`  method${m}(value: number, label: string): string {`);
      for (let k = 0; k < 6; k++) {
        const long = k % 2 === 0 ? ` + ' ${'lorem ipsum dolor sit amet '.repeat(6)}'` : '';
        out.push(`    const item${k} = label.repeat(value) + '\u00a0${k}'${long};`);
      }
      out.push('    return label;', '  }');
    }
    out.push('}');
    c++;
  }
  return out.slice(0, lines).join('\n');
}

async function newPage(settings, text) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate(
    async ({ settings, text }) => {
      const app = globalThis.__vl;
      app.settings.setMany({ 'editor.wordWrap': true, ...settings });
      const doc = app.docs.newDocument('main', text);
      app.docs.activate(doc);
      app.docs.setLanguage(doc, 'typescript');
    },
    { settings, text },
  );
  await page.waitForSelector('[data-pane="main"] .cm-content[data-language], .pane .cm-content[data-language]');
  return { page, context };
}

/** Work per frame while scrolling down in steps, in ms. */
async function scrollFrames(page) {
  return page.evaluate(
    async ({ steps, stepPx }) => {
      const view = globalThis.__vl.docs.activeView();
      const scroller = view.scrollDOM;
      let start = 0;
      let done = null;
      // Capture at the window runs before the editor's own scroll listeners; the listener on the
      // scroller, added last, queues a frame callback after theirs.
      window.addEventListener('scroll', () => (start = performance.now()), true);
      scroller.addEventListener('scroll', () =>
        requestAnimationFrame(() => {
          document.body.getBoundingClientRect();
          view.dom.getBoundingClientRect().width;
          done?.(performance.now() - start);
        }),
      );
      const frames = [];
      scroller.scrollTop = 2000;
      await new Promise((ok) => setTimeout(ok, 300));
      for (let i = 0; i < steps; i++) {
        const frame = new Promise((ok) => (done = ok));
        scroller.scrollTop += stepPx;
        frames.push(await frame);
        await new Promise((ok) => setTimeout(ok, 0));
      }
      return frames;
    },
    { steps: STEPS, stepPx: STEP_PX },
  );
}

async function foldAll(page, mode) {
  return page.evaluate(async (mode) => {
    const app = globalThis.__vl;
    const view = app.docs.activeView();
    if (mode !== 'ours-cold') {
      // Parse the whole text first; both sides then fold from the same complete tree.
      globalThis.__cm.ensureSyntaxTree(view.state, view.state.doc.length, 60_000);
      view.dispatch({});
    }
    const t0 = performance.now();
    if (mode === 'codemirror') globalThis.__cm.foldAll(view);
    else await app.commands.execute('view.foldAll');
    const ms = performance.now() - t0;
    const folds = view.dom.querySelectorAll('.cm-foldPlaceholder').length;
    return { ms, folds };
  }, mode);
}

const fmt = (n) => `${n.toFixed(2)} ms`;
const median = (xs) => quantile(xs, 0.5);
console.log(`nproc ${cpus().length}, load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}`);

const scrollText = source(50_000);
const ONLY = process.env.ONLY ?? '';
const frames = { on: [], off: [] };
for (let r = 0; r < (ONLY === 'fold' ? 0 : ROUNDS); r++) {
  for (const [mode, settings] of [
    ['on', ALL],
    ['off', NONE],
  ]) {
    const { page, context } = await newPage(settings, scrollText);
    frames[mode].push(...(await scrollFrames(page)));
    await context.close();
  }
}
const line = (label, xs) =>
  xs.length === 0 ? `${label}: not run` :
  `${label}: min ${fmt(Math.min(...xs))}  median ${fmt(median(xs))}  p95 ${fmt(quantile(xs, 0.95))}  max ${fmt(Math.max(...xs))}  frames over 16 ms ${xs.filter((x) => x > 16).length}/${xs.length}`;
console.log(`scrolling 50,000 wrapped lines, ${STEPS} steps of ${STEP_PX} px x ${ROUNDS} rounds, work per frame`);
console.log(line('  all on ', frames.on));
console.log(line('  all off', frames.off));
console.log(`  ratio on/off: min ${(Math.min(...frames.on) / Math.min(...frames.off)).toFixed(2)}  median ${(median(frames.on) / median(frames.off)).toFixed(2)}  p95 ${(quantile(frames.on, 0.95) / quantile(frames.off, 0.95)).toFixed(2)}`);

const foldText = source(100_000).replace(/ \+ ' (lorem ipsum dolor sit amet )+'/g, '');
const fold = { ours: [], codemirror: [], 'ours-cold': [] };
for (let r = 0; r < (ONLY === 'scroll' ? 0 : ROUNDS); r++) {
  for (const mode of ['ours', 'codemirror', 'ours-cold']) {
    const { page, context } = await newPage(NONE, foldText);
    fold[mode].push(await foldAll(page, mode));
    await context.close();
  }
}
if (ONLY === 'scroll') {
  await close();
  rmSync(out, { recursive: true, force: true });
  process.exit(0);
}
console.log('Fold All on 100,000 lines of TypeScript:');
for (const [mode, runs] of Object.entries(fold)) {
  const ms = runs.map((r) => r.ms);
  console.log(`  ${mode.padEnd(11)} min ${fmt(Math.min(...ms))}  median ${fmt(median(ms))}  (${runs[0].folds} placeholders drawn)`);
}
console.log(`  ratio ours/codemirror: median ${(median(fold.ours.map((r) => r.ms)) / median(fold.codemirror.map((r) => r.ms))).toFixed(2)}`);
await close();
rmSync(out, { recursive: true, force: true });
