#!/usr/bin/env node
// Scrolling a 16 MiB restricted-mode document full of links in headless Chromium, with clickable
// links and smart highlighting on, side by side in one run with both off. A frame's work is the
// editor's measure-and-update after a scroll step, forced synchronously, plus the layout it
// leaves behind. Needs web/node_modules (npm ci in web/).
import { mkdtempSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildHarness, quantile, startBrowserOn } from './lib/browser.mjs';

const RUNS = Number(process.env.RUNS ?? 3);
const STEPS = Number(process.env.STEPS ?? 300);
const BYTES = 16 * 1024 * 1024;

const out = mkdtempSync(join(tmpdir(), 'vl-bench-links-'));
await buildHarness('docs-harness', out);
const { url, browser, close } = await startBrowserOn(out);

async function scrollRun(on) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  const result = await page.evaluate(
    async ({ on, bytes, steps }) => {
      const app = globalThis.__vl;
      app.settings.setMany({ 'link.enabled': on, 'editor.smartHighlight': on });
      const line = (i) => `see https://example.com/docs/${i}?q=a_(b) and (file:///tmp/doc-${i}.txt), mailto:x${i}@example.org; ftp://f.example/${i}.\n`;
      const parts = [];
      let size = 0;
      for (let i = 0; size < bytes; i++) {
        const text = line(i);
        parts.push(text);
        size += text.length;
      }
      globalThis.__vlTest.fs.writeFile('/bench/links.txt', new TextEncoder().encode(parts.join('').slice(0, bytes)));
      const doc = await app.docs.open('/bench/links.txt');
      const view = app.docs.activeView();
      view.focus();
      view.dispatch({ selection: { anchor: 10 } });
      await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
      const scroller = view.scrollDOM;
      const total = scroller.scrollHeight;
      const frames = [];
      for (let i = 0; i < steps; i++) {
        // Half the steps page down from the top, half jump through the whole document.
        const y = i < steps / 2 ? i * scroller.clientHeight * 0.9 : ((i - steps / 2) / (steps / 2)) * (total - scroller.clientHeight);
        const t0 = performance.now();
        scroller.scrollTop = y;
        // The scroll event the browser would send, so that work it starts is counted too.
        scroller.dispatchEvent(new Event('scroll'));
        view.measure();
        view.contentDOM.getBoundingClientRect();
        frames.push(performance.now() - t0);
        if (i % 20 === 0) await new Promise((ok) => setTimeout(ok, 0));
      }
      return { frames, mode: doc.largeFile?.mode ?? 'normal', links: view.dom.querySelectorAll('.vl-link').length };
    },
    { on, bytes: BYTES, steps: STEPS },
  );
  await context.close();
  return result;
}

console.log(`load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}`);
const all = { on: [], off: [] };
for (let run = 0; run < RUNS; run++) {
  for (const on of run % 2 === 0 ? [true, false] : [false, true]) {
    const r = await scrollRun(on);
    all[on ? 'on' : 'off'].push(...r.frames);
    console.log(`run ${run + 1} ${on ? 'links+smart on ' : 'links+smart off'}: ${r.mode} mode, ${r.links} links in view, median ${quantile(r.frames, 0.5).toFixed(2)} ms, max ${Math.max(...r.frames).toFixed(2)} ms`);
  }
}
const stat = (list) => ({ min: Math.min(...list), median: quantile(list, 0.5), p99: quantile(list, 0.99), max: Math.max(...list), over: list.filter((v) => v >= 16).length });
const on = stat(all.on);
const off = stat(all.off);
const f = (n) => `${n.toFixed(2)} ms`;
console.log(`scroll frame work over ${RUNS} runs x ${STEPS} steps (16 MiB, restricted mode):`);
console.log(`  on:  min ${f(on.min)} median ${f(on.median)} p99 ${f(on.p99)} max ${f(on.max)} frames >= 16 ms: ${on.over}`);
console.log(`  off: min ${f(off.min)} median ${f(off.median)} p99 ${f(off.p99)} max ${f(off.max)} frames >= 16 ms: ${off.over}`);
console.log(`  ratio on/off: min ${(on.min / off.min).toFixed(2)} median ${(on.median / off.median).toFixed(2)}`);
console.log(`load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}`);
await close();
