#!/usr/bin/env node
// Main-thread CPU time of the preview's boot, read from a Chromium timeline trace: up to data-ready,
// and up to the first paint of the frame (React's first render, the editor view, layout and paint
// come after data-ready). Thread time, unlike the wall clock of bench/web-boot.mjs, barely moves
// with the machine's load, so an A/B holds on a shared machine. Build first: (cd web && npm run build).
// PREVIOUS=<dist folder of an earlier build> interleaves that build: PREVIOUS=/path/dist RUNS=9 node bench/web-boot-cpu.mjs
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { traceBoot, mainThreadTasks } from "./lib/boot-trace.mjs";
import { launchChromium, quantile, serveFolder, web } from "./lib/browser.mjs";

const RUNS = Number(process.env.RUNS ?? 9);
const root = mkdtempSync(join(tmpdir(), "vl-bench-boot-cpu-"));
cpSync(join(web, "dist"), join(root, "ours"), { recursive: true });
if (process.env.PREVIOUS)
  cpSync(process.env.PREVIOUS, join(root, "previous"), { recursive: true });
const builds = process.env.PREVIOUS ? ["ours", "previous"] : ["ours"];
const { url, close } = await serveFolder(root);
const browser = await launchChromium();

/** Thread milliseconds of the page's main-thread tasks before data-ready and before the first paint. */
async function loadOnce(build) {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 820 },
  });
  const page = await context.newPage();
  const stopTrace = await traceBoot(context, page, ["loading"]);
  await page.goto(`${url}${build}/index.html`, { waitUntil: "commit" });
  await page.waitForSelector('body[data-ready="true"] .cm-editor', {
    state: "attached",
  });
  await page.waitForFunction(
    () => performance.getEntriesByName("first-contentful-paint").length > 0,
  );
  const events = await stopTrace();
  await context.close();
  const ready = events.find((e) => e.name === "vl-ready");
  const paint = events.find((e) => e.name === "firstContentfulPaint");
  if (!ready || !paint)
    throw new Error(`no ${ready ? "first paint" : "data-ready"} in the trace`);
  const tasks = mainThreadTasks(events, ready);
  const cpuBefore = (ts) =>
    tasks.filter((t) => t.ts < ts).reduce((sum, t) => sum + (t.tdur ?? 0), 0) /
    1000;
  return { ready: cpuBefore(ready.ts), paint: cpuBefore(paint.ts) };
}

const figures = Object.fromEntries(
  builds.map((b) => [b, { ready: [], paint: [], frame: [] }]),
);
for (let i = 0; i < RUNS; i++) {
  for (const build of i % 2 ? [...builds].reverse() : builds) {
    const t = await loadOnce(build);
    figures[build].ready.push(t.ready);
    figures[build].paint.push(t.paint);
    figures[build].frame.push(t.paint - t.ready);
  }
}
await browser.close();
await close();
rmSync(root, { recursive: true, force: true });

const med = (xs) => quantile(xs, 0.5);
console.log(
  `main-thread CPU of the boot, median of ${RUNS}, interleaved; load ${loadavg()[0].toFixed(1)}`,
);
for (const build of builds) {
  const f = figures[build];
  console.log(
    `  ${build.padEnd(9)} to data-ready ${med(f.ready).toFixed(1)} ms, to first paint ${med(f.paint).toFixed(1)} ms, ` +
      `data-ready to first paint ${med(f.frame).toFixed(1)} ms`,
  );
}
if (builds.length === 2) {
  const [a, b] = builds.map((x) => figures[x]);
  const ratio = (key) => (med(a[key]) / med(b[key])).toFixed(2);
  console.log(
    `  ratio to the previous build: data-ready ${ratio("ready")}, first paint ${ratio("paint")}, data-ready to first paint ${ratio("frame")}`,
  );
}
