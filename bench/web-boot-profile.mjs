#!/usr/bin/env node
// Where the preview's boot spends its time: CDP CPU profiles (sampled every 0.1 ms) of RUNS
// fresh boots of a source-map build of this tree, mapped back to the sources and split in three
// phases: before boot() runs (fetching, compiling and running the modules), from boot() to
// React's first render (registrations and start-up tasks: what delays data-ready), and the
// first render with the editor view. Prints self and inclusive milliseconds per boot.
//   node bench/web-boot-profile.mjs            RUNS=5 TOP=40 PHASE=1 (0, 1 or 2; all when unset)
//   ROOT='attach src/services/views' limits the inclusive list to what runs under that function.
import { mkdtempSync, readFileSync, existsSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { startBrowserOn, web, webRequire } from "./lib/browser.mjs";

const RUNS = Number(process.env.RUNS ?? 5);
const TOP = Number(process.env.TOP ?? 40);
const PHASE = process.env.PHASE;
const ROOT = process.env.ROOT;
const PHASES = [
  "before boot()",
  "boot() to the first render",
  "first render and editor view",
];

const dist = mkdtempSync(join(tmpdir(), "vl-boot-profile-"));
const { build } = await import(pathToFileURL(webRequire.resolve("vite")).href);
await build({
  root: web,
  logLevel: "warn",
  build: { outDir: dist, emptyOutDir: true, sourcemap: true },
});
const { SourceMapConsumer } = webRequire("source-map-js");

const maps = new Map();
function mapFor(url) {
  if (!maps.has(url)) {
    const file = /\/assets\/([^?#/]+\.js)$/.exec(url)?.[1];
    const path = file && join(dist, "assets", `${file}.map`);
    maps.set(
      url,
      path && existsSync(path)
        ? new SourceMapConsumer(JSON.parse(readFileSync(path, "utf8")))
        : null,
    );
  }
  return maps.get(url);
}
const names = new Map();
function nameOf(frame) {
  const id = `${frame.url}:${frame.lineNumber}:${frame.columnNumber}:${frame.functionName}`;
  if (!names.has(id)) {
    const map = mapFor(frame.url);
    let text = `${frame.functionName || "(anonymous)"} ${frame.url ? frame.url.replace(/.*\//, "") : "(native)"}`;
    if (map) {
      const at = map.originalPositionFor({
        line: frame.lineNumber + 1,
        column: frame.columnNumber,
      });
      const source = (at.source ?? "(module top level)")
        .replace(/.*node_modules\//, "")
        .replace(/.*\/web\/src\//, "src/");
      text = `${frame.functionName || at.name || "(anonymous)"} ${source}${at.line ? `:${at.line}` : ""}`;
    }
    names.set(id, text);
  }
  return names.get(id);
}

const self = PHASES.map(() => new Map());
const inclusive = PHASES.map(() => new Map());
const phaseMs = PHASES.map(() => 0);
const add = (map, key, ms) => map.set(key, (map.get(key) ?? 0) + ms / RUNS);

const { url, browser, close } = await startBrowserOn(dist, {});
for (let run = 0; run < RUNS; run++) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Profiler.start");
  await page.goto(url, { waitUntil: "commit" });
  await page.waitForSelector('body[data-ready="true"]', { state: "attached" });
  await page.waitForSelector(".cm-editor .cm-line");
  const { profile } = await cdp.send("Profiler.stop");
  await context.close();

  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes)
    for (const child of n.children ?? []) parent.set(child, n.id);
  const stack = (id) => {
    const frames = [];
    for (let at = id; at !== undefined; at = parent.get(at))
      frames.push(nameOf(nodes.get(at).callFrame));
    return frames;
  };
  let phase = 0;
  for (let i = 0; i < profile.samples.length; i++) {
    const ms = (profile.timeDeltas[i + 1] ?? 0) / 1000;
    const frames = stack(profile.samples[i]);
    if (phase === 0 && frames.some((f) => f.includes("src/boot.tsx")))
      phase = 1;
    if (phase === 1 && frames.some((f) => f.includes("scheduler/cjs")))
      phase = 2;
    phaseMs[phase] += ms / RUNS;
    add(self[phase], frames[0], ms);
    const rootAt = ROOT
      ? frames.findIndex((f) => f.includes(ROOT))
      : frames.length - 1;
    if (rootAt < 0) continue;
    for (const frame of new Set(frames.slice(0, rootAt + 1)))
      add(inclusive[phase], frame, ms);
  }
}
await close();
rmSync(dist, { recursive: true, force: true });

const top = (map) =>
  [...map]
    .sort((a, b) => b[1] - a[1])
    .slice(0, TOP)
    .map(([name, ms]) => `  ${ms.toFixed(1).padStart(7)}  ${name}`)
    .join("\n");
console.log(
  `CPU profile of ${RUNS} boots, ms per boot; load ${loadavg()[0].toFixed(1)}`,
);
PHASES.forEach((title, i) => {
  if (PHASE !== undefined && String(i) !== PHASE) return;
  console.log(
    `\n== ${i}: ${title}, ${phaseMs[i].toFixed(1)} ms\n-- self\n${top(self[i])}\n-- inclusive\n${top(inclusive[i])}`,
  );
});
