#!/usr/bin/env node
// `yes` flooding a terminal tab: the preview build in headless Chromium with a stand-in session
// that sends "y\r\n" as the desktop pump does (texts of 16 KiB, at most eight unacknowledged,
// more only as the page acknowledges), for SECONDS seconds. Printed: the bytes the page took per
// second, the longest gap between animation frames and the longest task during the flood; the
// reference is the same page with the flood switched off (idle frames), in the same run.
// Build first: (cd web && npm run build). SECONDS sets the flood's length (default 5).
import os from 'node:os';
import { startPreview } from './lib/browser.mjs';

const SECONDS = Number(process.env.SECONDS ?? 5);
const page = await startPreview();
const tab = await page.browser.newPage({ viewport: { width: 1280, height: 820 } });
await tab.goto(`${page.url}?nosession`);
await tab.waitForSelector('body[data-ready="true"]');
await tab.evaluate(() => {
  const backend = globalThis.__vl.backend;
  const chunk = 'y\r\n'.repeat(5462);
  globalThis.__flood = { on: false, bytes: 0 };
  backend.ptySpawn = async (id, _request, onEvent) => {
    let credits = 8;
    const pump = () => {
      while (credits > 0 && globalThis.__flood.on) {
        credits--;
        globalThis.__flood.bytes += chunk.length;
        onEvent({ type: 'data', data: chunk });
      }
    };
    backend.ptyAck = (ackId, count) => {
      if (ackId !== id) return;
      credits = Math.min(8, credits + count);
      setTimeout(pump, 0);
    };
    globalThis.__flood.start = () => {
      globalThis.__flood.on = true;
      setTimeout(pump, 0);
    };
  };
  globalThis.__longest = 0;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) globalThis.__longest = Math.max(globalThis.__longest, entry.duration);
  }).observe({ type: 'longtask', buffered: false });
});
await tab.evaluate(() => void globalThis.__vl.commands.execute('terminal.new', undefined, 'menu'));
await tab.waitForFunction(() => typeof globalThis.__flood.start === 'function');
await tab.waitForSelector('.vl-terminal-instance .xterm-rows');

const measure = (flood, seconds) =>
  tab.evaluate(
    ({ flood, seconds }) =>
      new Promise((resolve) => {
        globalThis.__longest = 0;
        globalThis.__flood.bytes = 0;
        if (flood) globalThis.__flood.start();
        const start = performance.now();
        let last = start;
        let worstGap = 0;
        let frames = 0;
        const frame = (now) => {
          worstGap = Math.max(worstGap, now - last);
          last = now;
          frames++;
          if (now - start < seconds * 1000) requestAnimationFrame(frame);
          else {
            globalThis.__flood.on = false;
            const elapsed = (now - start) / 1000;
            resolve({ mbPerS: globalThis.__flood.bytes / 1e6 / elapsed, worstGap, frames, longest: globalThis.__longest });
          }
        };
        requestAnimationFrame(frame);
      }),
    { flood, seconds },
  );

const idle = await measure(false, 1);
const flood = await measure(true, SECONDS);
await page.close();
console.log(`nproc ${os.cpus().length}, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('| case | throughput | frames | longest frame gap | longest task |');
console.log('|---|---|---|---|---|');
console.log(`| yes flood, ${SECONDS} s | ${flood.mbPerS.toFixed(1)} MB/s | ${flood.frames} | ${flood.worstGap.toFixed(0)} ms | ${flood.longest.toFixed(0)} ms |`);
console.log(`| idle page, 1 s (reference) | - | ${idle.frames} | ${idle.worstGap.toFixed(0)} ms | ${idle.longest.toFixed(0)} ms |`);
