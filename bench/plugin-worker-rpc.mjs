#!/usr/bin/env node
// Plugin API round trips in headless Chromium: 10,000 vl.editor.getVersion calls from a plugin
// worker (prelude, request numbering, size estimates, the host's message checks, the watchdog
// running) against a bare echo worker of the same source size whose page answers each message at
// once, interleaved run by run. Run from the repository root after `npm ci` in web/. RUNS sets
// the runs (default 7), COUNT the round trips per run (default 10000).
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import { join } from "node:path";
import { buildHarness, startBrowserOn } from "./lib/browser.mjs";
import { compareRow } from "./lib/timing.mjs";

const RUNS = Number(process.env.RUNS ?? 7);
const COUNT = Number(process.env.COUNT ?? 10000);
const tmp = mkdtempSync(join(os.tmpdir(), "vl-bench-plugin-rpc-"));
const out = join(tmp, "page");
await buildHarness("plugin-worker-harness", out);
const { url, browser, close } = await startBrowserOn(out);
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => "__plugins" in globalThis);
  const ours = [];
  const echo = [];
  // One warm-up run of each, then the measured runs side by side.
  for (let run = -1; run < RUNS; run++) {
    const plugin = await page.evaluate(
      (n) => globalThis.__plugins.pluginRoundTrips(n),
      COUNT,
    );
    const bare = await page.evaluate(
      ([n, size]) => globalThis.__plugins.echoRoundTrips(n, size),
      [COUNT, plugin.sourceLength],
    );
    if (run < 0) continue;
    ours.push(plugin.ms);
    echo.push(bare);
  }
  console.log(
    `nproc ${os.cpus().length}, load ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(" ")}, ${COUNT} round trips per run, ${RUNS} runs`,
  );
  console.log(
    "| case | plugin worker min / median | echo worker min / median | ratio min / median |",
  );
  console.log("|---|---|---|---|");
  console.log(
    compareRow(`${COUNT} vl.editor.getVersion round trips`, ours, echo),
  );
  const perCall = (values) => ((Math.min(...values) * 1000) / COUNT).toFixed(1);
  console.log(
    `per round trip (min): plugin ${perCall(ours)} µs, echo ${perCall(echo)} µs`,
  );
} finally {
  await close();
  rmSync(tmp, { recursive: true, force: true });
}
