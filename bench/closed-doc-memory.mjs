#!/usr/bin/env node
// Memory the page keeps after large documents are closed, in headless Chromium on the in-memory
// backend: the JS heap after a forced collection, before any document and after ROUNDS rounds of
// open a SIZE_MB file, Replace All, Find All, Mark All, close without saving. Also says whether
// the closed documents' texts are still reachable. BASELINE=<git revision> builds that revision's
// page too and runs it beside this one. Needs web/node_modules (npm ci in web/).
// Usage: node bench/closed-doc-memory.mjs   (BASELINE=3b2e68a ROUNDS=2 SIZE_MB=20)
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { buildHarness, startBrowserOn, webAtRevision } from "./lib/browser.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 2);
const SIZE = Number(process.env.SIZE_MB ?? 20) * 1e6;
const BASELINE = process.env.BASELINE;

const tmp = mkdtempSync(join(tmpdir(), "vl-bench-closed-"));
const builds = [{ name: "this build", dir: join(tmp, "this") }];
await buildHarness("docs-harness", builds[0].dir);
if (BASELINE) {
  builds.push({ name: `baseline ${BASELINE}`, dir: join(tmp, "base") });
  await buildHarness(
    "docs-harness",
    builds[1].dir,
    webAtRevision(BASELINE, join(tmp, "base-tree")),
  );
}

async function measure(dir) {
  const { url, browser, close } = await startBrowserOn(dir);
  try {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]');
    await page.evaluate((size) => {
      const line =
        "The quick brown fox jumps over the lazy dog 0123456789 {}[]();\n";
      globalThis.__vlTest.fs.writeFile(
        "/bench/doc.txt",
        new TextEncoder().encode(line.repeat(Math.ceil(size / line.length))),
      );
    }, SIZE);
    const cdp = await page.context().newCDPSession(page);
    const heap = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      return (await cdp.send("Runtime.getHeapUsage")).usedSize / 1e6;
    };
    const before = await heap();
    await page.evaluate(async (rounds) => {
      const { docs, commands } = globalThis.__vl;
      const run = (action, query) =>
        commands.execute("search.execute", { action, query });
      globalThis.__closed = [];
      for (let i = 0; i < rounds; i++) {
        const doc = await docs.open("/bench/doc.txt");
        await new Promise((ok) =>
          requestAnimationFrame(() => requestAnimationFrame(ok)),
        );
        await run("replaceAll", { search: "fox", replace: "cat" });
        await run("findAllInCurrent", { search: "lazy dog 01" });
        await run("markAll", { search: "brown" });
        globalThis.__closed.push(new WeakRef(doc.primary.state.doc));
        await docs.close(doc, true);
      }
    }, ROUNDS);
    await page.evaluate(() => new Promise((ok) => setTimeout(ok, 0)));
    const after = await heap();
    const alive = await page.evaluate(
      () =>
        globalThis.__closed.filter((ref) => ref.deref() !== undefined).length,
    );
    return { before, after, alive };
  } finally {
    await close();
  }
}

console.log(
  `load average ${loadavg()
    .map((n) => n.toFixed(1))
    .join(" ")}; ${ROUNDS} rounds of ${SIZE / 1e6} MB`,
);
for (const b of builds) {
  const r = await measure(b.dir);
  console.log(
    `${b.name.padEnd(20)} heap ${r.before.toFixed(1)} MB before, ${r.after.toFixed(1)} MB after closing (+${(r.after - r.before).toFixed(1)} MB); closed texts still reachable: ${r.alive} of ${ROUNDS}`,
  );
}
console.log(
  `load average ${loadavg()
    .map((n) => n.toFixed(1))
    .join(" ")}`,
);
rmSync(tmp, { recursive: true, force: true });
