#!/usr/bin/env node
// Bookmarks and change history in headless Chromium, in the preview build on the in-memory backend
// (web/dist: cd web && npm run build first), each side by side with the same edits while both are
// switched off (no bookmarks, "editor.changeHistory" false):
//  1. one transaction of 100,000 replacements in a 50,000-line document with 50,000 bookmarks;
//  2. typing at the end of a 200,000-line document without bookmarks, key to next painted frame;
//  3. the whole 200,000-line document replaced by another (as a tool command does), then typing in
//     the middle of it, key to next painted frame.
// SCENARIOS=<comma list of replace,typing,whole> runs a subset.
import { loadavg } from 'node:os';
import { installKeyProbe, quantile, startPreview } from './lib/browser.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const KEYS = Number(process.env.KEYS ?? 40);
const SCENARIOS = new Set((process.env.SCENARIOS ?? 'replace,typing,whole').split(','));

const { url, browser, close } = await startPreview();

async function newPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  await page.goto(`${url}?nosession`);
  await page.waitForSelector('body[data-ready="true"]');
  return { page, context };
}

/**
 * Opens a generated document with change history on or off, every line bookmarked when
 * `bookmarks` is set, and answers once it is painted.
 */
function openDoc(page, lines, on, bookmarks = on) {
  return page.evaluate(
    async ({ lines, on, bookmarks }) => {
      const app = globalThis.__vl;
      app.settings.set('editor.changeHistory', on);
      const parts = [];
      for (let i = 1; i <= lines; i++) parts.push(`line ${i} of the benchmark document`);
      const doc = app.docs.newDocument('main', parts.join('\n'));
      app.docs.activate(doc);
      if (bookmarks) await app.commands.execute('bookmark.inverse');
      await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    },
    { lines, on, bookmarks },
  );
}

async function replaceScenario(page, on) {
  await openDoc(page, 50_000, on);
  return page.evaluate(async () => {
    const app = globalThis.__vl;
    const doc = app.docs.active();
    const text = doc.state.doc;
    // Two replacements per line: the first word (at the bookmarked line start) and the last.
    const changes = [];
    for (let n = 1; n <= text.lines; n++) {
      const line = text.line(n);
      changes.push({ from: line.from, to: line.from + 4, insert: 'LINE' }, { from: line.to - 8, to: line.to, insert: 'text' });
    }
    const t0 = performance.now();
    doc.dispatch({ changes, userEvent: 'input.replace' });
    const work = performance.now() - t0;
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    const painted = performance.now() - t0;
    const check = {
      replaced: doc.state.doc.line(text.lines).text.startsWith('LINE'),
      bookmarked: app.context.get('hasBookmarks'),
      changeMarks: document.querySelectorAll('.vl-change-unsaved').length,
    };
    await app.docs.closeMany([doc], true);
    return { work, painted, check };
  });
}

async function typingScenario(on) {
  const { page, context } = await newPage();
  await openDoc(page, 200_000, on, false);
  await page.evaluate(() => {
    const view = globalThis.__vl.docs.activeView();
    view.focus();
    view.dispatch({ selection: { anchor: view.state.doc.length }, scrollIntoView: true });
  });
  const result = await typeKeys(page);
  const marks = await page.evaluate(() => document.querySelectorAll('.vl-change-unsaved').length);
  await context.close();
  return { ...result, marks };
}

/** Presses `x` KEYS times after five uncounted presses: key to painted frame, and the input alone. */
async function typeKeys(page) {
  await installKeyProbe(page);
  const press = async () => {
    const before = await page.evaluate(() => globalThis.__lat.length);
    await page.keyboard.press('x');
    await page.waitForFunction((n) => globalThis.__lat.length > n, before);
  };
  for (let i = 0; i < 5; i++) await press();
  for (let i = 0; i < KEYS; i++) await press();
  return page.evaluate((n) => ({ lat: globalThis.__lat.slice(-n), work: globalThis.__work.slice(-n) }), KEYS);
}

async function wholeScenario(on) {
  const { page, context } = await newPage();
  await openDoc(page, 200_000, on, false);
  const replace = await page.evaluate(async () => {
    const view = globalThis.__vl.docs.activeView();
    const parts = [];
    for (let i = 1; i <= 200_000; i++) parts.push(`LINE ${i} of the replacing document`);
    const insert = parts.join('\n');
    const t0 = performance.now();
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert } });
    const work = performance.now() - t0;
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    const painted = performance.now() - t0;
    view.focus();
    view.dispatch({ selection: { anchor: view.state.doc.line(100_000).to }, scrollIntoView: true });
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    return { work, painted };
  });
  const typed = await typeKeys(page);
  const marks = await page.evaluate(() => document.querySelectorAll('.vl-change-unsaved').length);
  await context.close();
  return { replace, ...typed, marks };
}

const fmt = (n) => `${n.toFixed(1)} ms`;
const median = (v) => quantile(v, 0.5);
const min = (v) => Math.min(...v);
/** Median, min and max of both sides. */
const spreadRow = (label, on, off) =>
  `  ${label} median: on ${fmt(median(on))}  off ${fmt(median(off))}  ratio ${(median(on) / median(off)).toFixed(2)}` +
  `   min: on ${fmt(min(on))}  off ${fmt(min(off))}   max: on ${fmt(Math.max(...on))}  off ${fmt(Math.max(...off))}`;
console.log(`load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}`);

if (SCENARIOS.has('replace')) {
  const { page, context } = await newPage();
  const sides = { on: { work: [], painted: [] }, off: { work: [], painted: [] } };
  // One uncounted run per side first, so that neither side pays for compiling the code.
  for (const on of [true, false]) await replaceScenario(page, on);
  for (let run = 0; run < RUNS; run++) {
    for (const on of run % 2 === 0 ? [true, false] : [false, true]) {
      const r = await replaceScenario(page, on);
      const { replaced, bookmarked, changeMarks } = r.check;
      if (!replaced || bookmarked !== on || (changeMarks > 0) !== on) throw new Error(`unexpected result ${JSON.stringify(r.check)}`);
      sides[on ? 'on' : 'off'].work.push(r.work);
      sides[on ? 'on' : 'off'].painted.push(r.painted);
    }
  }
  await context.close();
  console.log(`one transaction of 100,000 replacements, 50,000 lines (${RUNS} runs each, interleaved):`);
  console.log(`  dispatch runs, on:  ${sides.on.work.map((n) => n.toFixed(0)).join(' ')}`);
  console.log(`  dispatch runs, off: ${sides.off.work.map((n) => n.toFixed(0)).join(' ')}`);
  for (const key of ['work', 'painted']) {
    const on = sides.on[key];
    const off = sides.off[key];
    console.log(
      `  ${key === 'work' ? 'dispatch   ' : 'to painted '} min: on ${fmt(min(on))}  off ${fmt(min(off))}  ratio ${(min(on) / min(off)).toFixed(2)}` +
        `   median: on ${fmt(median(on))}  off ${fmt(median(off))}  ratio ${(median(on) / median(off)).toFixed(2)}`,
    );
  }
}

if (SCENARIOS.has('typing')) {
  const typing = { on: { lat: [], work: [] }, off: { lat: [], work: [] } };
  for (let run = 0; run < 2; run++) {
    for (const on of run % 2 === 0 ? [true, false] : [false, true]) {
      const r = await typingScenario(on);
      if (on && r.marks === 0) throw new Error('typing with change history left no change mark');
      typing[on ? 'on' : 'off'].lat.push(...r.lat);
      typing[on ? 'on' : 'off'].work.push(...r.work);
    }
  }
  console.log(`typing at the end of 200,000 lines (${KEYS * 2} keys each), key to next painted frame:`);
  for (const key of ['lat', 'work']) {
    console.log(spreadRow(key === 'lat' ? 'painted    ' : 'input only ', typing.on[key], typing.off[key]));
  }
}

if (SCENARIOS.has('whole')) {
  const whole = { on: { work: [], painted: [], lat: [], input: [] }, off: { work: [], painted: [], lat: [], input: [] } };
  for (let run = 0; run < 2; run++) {
    for (const on of run % 2 === 0 ? [true, false] : [false, true]) {
      const r = await wholeScenario(on);
      if (r.marks > 0 !== on) throw new Error(`the replaced document shows ${r.marks} change marks`);
      const side = whole[on ? 'on' : 'off'];
      side.work.push(r.replace.work);
      side.painted.push(r.replace.painted);
      side.lat.push(...r.lat);
      side.input.push(...r.work);
    }
  }
  console.log(`the whole 200,000-line document replaced (2 runs each), then ${KEYS * 2} keys typed in its middle:`);
  for (const [key, label] of [
    ['work', 'replaced, dispatch'],
    ['painted', 'replaced, painted '],
    ['lat', 'key, painted      '],
    ['input', 'key, input only   '],
  ])
    console.log(spreadRow(label, whole.on[key], whole.off[key]));
}
console.log(`load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}`);
await close();
