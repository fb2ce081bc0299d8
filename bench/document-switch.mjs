#!/usr/bin/env node
// What switching between two large documents allocates, in headless Chromium on the preview:
// SWITCHES activations alternating between two code documents of SIZE_MB each (the desktop
// memory benchmark's kind of text), each followed by two frames and an idle callback, with the
// sampling heap profiler counting every allocation (also those collected since). Prints the bytes
// allocated per switch and the heap left after a forced collection, then the allocation sites by
// bytes: the top functions, and the same summed per source module (the module comments of an
// unminified build). Each folder given is a preview build; several are measured in interleaved rounds.
// Usage: node bench/document-switch.mjs [DIST...]   (default web/dist; ROUNDS=2 SWITCHES=50 SIZE_MB=0.8 TOP=25)
// Readable sites need an unminified build: (cd web && npx vite build --minify false --outDir /tmp/dist-plain)
import { readFileSync, readdirSync } from "node:fs";
import { loadavg } from "node:os";
import { join, resolve } from "node:path";
import { openReadyPage, startBrowserOn, web } from "./lib/browser.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 2);
const SWITCHES = Number(process.env.SWITCHES ?? 50);
const SIZE = Number(process.env.SIZE_MB ?? 0.8) * 1024 * 1024;
const TOP = Number(process.env.TOP ?? 25);
const dists = (
  process.argv.slice(2).length ? process.argv.slice(2) : [join(web, "dist")]
).map((d) => resolve(d));

/** The line at which each module starts in each chunk, to name the module of a line. */
function regionsOf(dist) {
  const regions = new Map();
  const assets = join(dist, "assets");
  for (const name of readdirSync(assets).filter((n) => n.endsWith(".js"))) {
    const starts = [];
    readFileSync(join(assets, name), "utf8")
      .split("\n")
      .forEach((line, i) => {
        const m = /^\/\/ (\S*\/\S+\.(?:[cm]?[jt]sx?|json))$/.exec(line);
        if (m)
          starts.push([
            i,
            m[1].replace(/^.*node_modules\//, "").replace(/^(\.\.\/)*/, ""),
          ]);
      });
    regions.set(name, starts);
  }
  return (url, line) => {
    const starts = regions.get(url.split("/").pop()) ?? [];
    let found = url.split("/").pop() || "(native)";
    for (const [at, mod] of starts) if (at <= line) found = mod;
    return found;
  };
}

async function run(dist) {
  const { url, browser, close } = await startBrowserOn(dist);
  try {
    const page = await openReadyPage(browser, url);
    await page.evaluate(async (size) => {
      const { docs } = globalThis.__vl;
      globalThis.__pair = [];
      for (const n of [0, 1]) {
        const lines = [];
        let length = 0;
        for (let i = 0; length < size; i++) {
          const line = `    const value${i} = compute(items[${i % 97}], "label ${n}-${i}", ${(i * 7) % 1000}); // step ${i}\n`;
          lines.push(line);
          length += line.length;
        }
        const path = `/bench/doc${n}.js`;
        globalThis.__vlTest.fs.writeFile(
          path,
          new TextEncoder().encode(lines.join("")),
        );
        globalThis.__pair.push(await docs.open(path));
      }
    }, SIZE);
    const settle = () =>
      page.evaluate(
        () =>
          new Promise((ok) =>
            requestAnimationFrame(() =>
              requestAnimationFrame(() =>
                requestIdleCallback(() => ok(), { timeout: 2000 }),
              ),
            ),
          ),
      );
    // Both shown once before counting: the first showing of each parses and measures for the first time.
    for (const doc of [0, 1, 0]) {
      await page.evaluate(
        (n) => globalThis.__vl.docs.activate(globalThis.__pair[n]),
        doc,
      );
      await settle();
    }
    const cdp = await page.context().newCDPSession(page);
    const heap = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      return (await cdp.send("Runtime.getHeapUsage")).usedSize;
    };
    const before = await heap();
    await cdp.send("HeapProfiler.startSampling", {
      samplingInterval: 4096,
      includeObjectsCollectedByMajorGC: true,
      includeObjectsCollectedByMinorGC: true,
    });
    for (let i = 1; i <= SWITCHES; i++) {
      await page.evaluate(
        (n) => globalThis.__vl.docs.activate(globalThis.__pair[n]),
        i % 2,
      );
      await settle();
    }
    const { profile } = await cdp.send("HeapProfiler.stopSampling");
    const after = await heap();
    return { profile, before, after };
  } finally {
    await close();
  }
}

/** Self bytes per function and per module of a sampling profile. */
function sites(profile, moduleOf) {
  const byFunction = new Map();
  const byModule = new Map();
  let total = 0;
  const walk = (node) => {
    const f = node.callFrame;
    if (node.selfSize > 0) {
      const mod = f.url ? moduleOf(f.url, f.lineNumber) : "(native)";
      const name = `${f.functionName || "(anonymous)"} [${mod}:${f.lineNumber + 1}]`;
      byFunction.set(name, (byFunction.get(name) ?? 0) + node.selfSize);
      byModule.set(mod, (byModule.get(mod) ?? 0) + node.selfSize);
      total += node.selfSize;
    }
    for (const child of node.children ?? []) walk(child);
  };
  walk(profile.head);
  const top = (map) => [...map].sort((a, b) => b[1] - a[1]).slice(0, TOP);
  return { total, functions: top(byFunction), modules: top(byModule) };
}

const MB = 1024 * 1024;
const load = () =>
  loadavg()
    .map((n) => n.toFixed(1))
    .join(" ");
console.log(
  `load ${load()}; ${SWITCHES} switches between two ${(SIZE / MB).toFixed(1)} MiB documents, ${ROUNDS} rounds`,
);
const results = dists.map(() => []);
for (let r = 0; r < ROUNDS; r++)
  for (const [i, dist] of dists.entries()) results[i].push(await run(dist));
console.log(
  "| build | allocated per switch KiB (rounds) | heap after collection, before / after the switches MiB |",
);
console.log("|---|---|---|");
for (const [i, dist] of dists.entries()) {
  const moduleOf = regionsOf(dist);
  const rows = results[i].map((r) => ({
    ...r,
    sites: sites(r.profile, moduleOf),
  }));
  const per = rows
    .map((r) => (r.sites.total / SWITCHES / 1024).toFixed(0))
    .join(", ");
  const heaps = rows
    .map((r) => `${(r.before / MB).toFixed(1)} / ${(r.after / MB).toFixed(1)}`)
    .join(", ");
  console.log(`| ${dist} | ${per} | ${heaps} |`);
  results[i] = rows;
}
for (const [i, dist] of dists.entries()) {
  const last = results[i][results[i].length - 1].sites;
  console.log(
    `\n${dist}, last round: top modules by bytes allocated (KiB per switch)`,
  );
  for (const [name, bytes] of last.modules)
    console.log(
      `  ${(bytes / SWITCHES / 1024).toFixed(1).padStart(8)}  ${name}`,
    );
  console.log(`top functions (KiB per switch)`);
  for (const [name, bytes] of last.functions)
    console.log(
      `  ${(bytes / SWITCHES / 1024).toFixed(1).padStart(8)}  ${name}`,
    );
}
console.log(`load ${load()}`);
