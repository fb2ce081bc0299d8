#!/usr/bin/env node
// Where the page keeps its memory with many documents open, in headless Chromium on the preview:
// DOCS code documents (the desktop memory benchmark's kind of text, TOTAL_MB in all) opened one
// after the other, then SWITCHES activations alternating between the first two. After each step
// the JS heap after a forced collection, and a heap snapshot summed by what holds the bytes
// (constructor or kind: strings, typed arrays of syntax trees, range-set chunks, DOM wrappers),
// the TOP largest printed. Last, the documents are closed: the heap left is the preview's own
// in-memory files (their bytes and the stored copy), so the heap above it is what the open
// documents hold. The JS heap leaves out the bytes of strings and buffers held outside it. Each folder given is a preview build, measured one after the other.
// Usage: node bench/documents-heap.mjs [DIST...]   (default web/dist; DOCS=25 TOTAL_MB=19.6 SWITCHES=50 TOP=18)
import { loadavg } from "node:os";
import { join, resolve } from "node:path";
import { openReadyPage, startBrowserOn, web } from "./lib/browser.mjs";

const DOCS = Number(process.env.DOCS ?? 25);
const TOTAL = Number(process.env.TOTAL_MB ?? 19.6) * 1024 * 1024;
const SWITCHES = Number(process.env.SWITCHES ?? 50);
const TOP = Number(process.env.TOP ?? 18);
const dists = (
  process.argv.slice(2).length ? process.argv.slice(2) : [join(web, "dist")]
).map((d) => resolve(d));
const MB = 1024 * 1024;

/** Self bytes of a heap snapshot, summed per node type and name. */
async function snapshotSummary(cdp) {
  const chunks = [];
  const onChunk = (e) => chunks.push(e.chunk);
  cdp.on("HeapProfiler.addHeapSnapshotChunk", onChunk);
  await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  cdp.off("HeapProfiler.addHeapSnapshotChunk", onChunk);
  const snap = JSON.parse(chunks.join(""));
  const meta = snap.snapshot.meta;
  const fields = meta.node_fields;
  const types = meta.node_types[0];
  const [typeAt, nameAt, sizeAt] = ["type", "name", "self_size"].map((f) =>
    fields.indexOf(f),
  );
  const sums = new Map();
  let total = 0;
  for (let i = 0; i < snap.nodes.length; i += fields.length) {
    const type = types[snap.nodes[i + typeAt]];
    const size = snap.nodes[i + sizeAt];
    let name = snap.strings[snap.nodes[i + nameAt]];
    if (
      type === "string" ||
      type === "concatenated string" ||
      type === "sliced string"
    )
      name = `(${type})`;
    else if (
      type === "code" ||
      type === "hidden" ||
      type === "array" ||
      type === "number"
    )
      name = `(${type}) ${type === "array" ? name : ""}`.trim();
    else if (type !== "object" && type !== "native") name = `(${type})`;
    sums.set(name, (sums.get(name) ?? 0) + size);
    total += size;
  }
  return { total, top: [...sums].sort((a, b) => b[1] - a[1]).slice(0, TOP) };
}

async function run(dist) {
  const { url, browser, close } = await startBrowserOn(dist);
  try {
    const page = await openReadyPage(browser, url);
    const cdp = await page.context().newCDPSession(page);
    const heap = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      await cdp.send("HeapProfiler.collectGarbage");
      return (await cdp.send("Runtime.getHeapUsage")).usedSize;
    };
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
    const boot = await heap();
    const textBytes = await page.evaluate(
      async ({ docs: count, total }) => {
        const { docs } = globalThis.__vl;
        globalThis.__opened = [];
        let bytes = 0;
        for (let n = 0; n < count; n++) {
          const lines = [];
          let length = 0;
          for (let i = 0; length < total / count; i++) {
            const line = `    const value${i} = compute(items[${i % 97}], "label ${n}-${i}", ${(i * 7) % 1000}); // step ${i}\n`;
            lines.push(line);
            length += line.length;
          }
          bytes += length;
          const path = `/bench/doc${String(n).padStart(2, "0")}.js`;
          globalThis.__vlTest.fs.writeFile(
            path,
            new TextEncoder().encode(lines.join("")),
          );
          globalThis.__opened.push(await docs.open(path));
          await new Promise((ok) =>
            requestAnimationFrame(() => requestAnimationFrame(ok)),
          );
        }
        return bytes;
      },
      { docs: DOCS, total: TOTAL },
    );
    await settle();
    const opened = await heap();
    const openedSnap = await snapshotSummary(cdp);
    for (let i = 1; i <= SWITCHES; i++) {
      await page.evaluate(
        (n) => globalThis.__vl.docs.activate(globalThis.__opened[n]),
        i % 2,
      );
      await settle();
    }
    const switched = await heap();
    // What the documents themselves hold: the preview's in-memory files stay behind.
    await page.evaluate(async () => {
      for (const doc of globalThis.__opened)
        await globalThis.__vl.docs.close(doc, true);
      globalThis.__opened = [];
    });
    await settle();
    const closed = await heap();
    return { boot, opened, switched, closed, textBytes, openedSnap };
  } finally {
    await close();
  }
}

console.log(
  `nproc ${(await import("node:os")).cpus().length}; load ${loadavg()[0].toFixed(1)}`,
);
for (const dist of dists) {
  const r = await run(dist);
  console.log(
    `\n${dist}: ${DOCS} documents, ${(r.textBytes / MB).toFixed(1)} MiB of text`,
  );
  console.log(
    "| reading | JS heap after collection MiB | above the documents closed | that / text |",
  );
  console.log("|---|---|---|---|");
  for (const [label, v] of [
    ["boot", r.boot],
    [`${DOCS} documents`, r.opened],
    [`after ${SWITCHES} switches`, r.switched],
    ["documents closed, their files kept", r.closed],
  ])
    console.log(
      `| ${label} | ${(v / MB).toFixed(1)} | ${((v - r.closed) / MB).toFixed(1)} | ${((v - r.closed) / r.textBytes).toFixed(2)}x |`,
    );
  console.log(
    `\nheap snapshot with the documents open, ${(r.openedSnap.total / MB).toFixed(1)} MiB, self size by kind:`,
  );
  console.log("| what | MiB |");
  console.log("|---|---|");
  for (const [name, size] of r.openedSnap.top)
    console.log(`| ${name} | ${(size / MB).toFixed(1)} |`);
}
console.log(`load ${loadavg()[0].toFixed(1)}`);
