#!/usr/bin/env node
// Typing latency in the editor of the preview build with the whole frame on screen (menu bar,
// toolbar, two panes, status bar), against the same editor with the menu bar, toolbar and status
// bar hidden and one pane. Latency is the time from a keydown to the first task after the next
// frame, measured inside the page. Build first: (cd web && npm run build).
import { quantile, startPreview } from './lib/browser.mjs';

const KEYS = Number(process.env.KEYS ?? 400);
const text = 'const value = compute(alpha, beta);\n'.repeat(Math.ceil(KEYS / 36)).slice(0, KEYS);
const page = await startPreview();

async function measure(query, setup) {
  const tab = await page.browser.newPage({ viewport: { width: 1280, height: 820 } });
  await tab.goto(`${page.url}${query}`);
  await tab.waitForSelector('body[data-ready="true"]');
  await setup(tab);
  await tab.evaluate(() => {
    globalThis.__latency = [];
    document.addEventListener(
      'keydown',
      () => {
        const start = performance.now();
        requestAnimationFrame(() => setTimeout(() => globalThis.__latency.push(performance.now() - start), 0));
      },
      true,
    );
  });
  await tab.keyboard.type(text, { delay: 15 });
  await tab.waitForTimeout(100);
  const latency = await tab.evaluate(() => globalThis.__latency);
  await tab.close();
  return { median: quantile(latency, 0.5), p95: quantile(latency, 0.95), n: latency.length };
}

const frame = await measure('', async (tab) => {
  await tab.evaluate(() => {
    const { docs } = globalThis.__vl;
    docs.newDocument('main', 'other document\n');
    docs.moveToOtherView(docs.active());
    docs.activate(docs.activeIn('main'), 'main');
  });
  await tab.waitForSelector('.vl-tabbar[data-pane="sub"] .vl-tab');
  await tab.click('.vl-pane[data-pane="main"] .cm-content');
});
const bare = await measure('', async (tab) => {
  await tab.evaluate(() => {
    const { settings } = globalThis.__vl;
    for (const key of ['view.menuBar', 'view.toolbar', 'view.statusBar']) settings.set(key, false);
  });
  await tab.waitForSelector('.vl-statusbar', { state: 'detached' });
  await tab.click('.vl-pane[data-pane="main"] .cm-content');
});
await page.close();

const f = (n) => n.toFixed(2).padStart(7);
console.log(`typing ${frame.n} keys         median ms   p95 ms`);
console.log(`frame (2 panes, status bar)  ${f(frame.median)}  ${f(frame.p95)}`);
console.log(`one pane, no bars            ${f(bare.median)}  ${f(bare.p95)}`);
console.log(`ratio                        ${f(frame.median / bare.median)}  ${f(frame.p95 / bare.p95)}`);
