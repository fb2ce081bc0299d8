#!/usr/bin/env node
// The compare view's model on a 100,000-line pair with 1 % of the lines changed, in headless
// Chromium as the browser preview runs it (line ids in the page, the line diff in the compare
// worker, the result built in the page): the first compute, and the recompute after a
// one-character edit (the line index update included), beside `git diff --no-index --histogram`
// on the same pair, run by run interleaved. Long tasks (over 50 ms) of the page are counted
// during the recomputes. Targets: first compute ratio <= 1.0; recompute at most a tenth of the
// first compute, without a long task over 50 ms. Needs web/node_modules (npm ci in web/). RUNS
// sets the runs (default 9).
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { openEntryPage, web } from "./lib/browser.mjs";
import { compareRow, stats, timed } from "./lib/timing.mjs";
import { codeLines } from "./lib/code-lines.mjs";

const RUNS = Number(process.env.RUNS ?? 9);
const LINES = 100_000;
const out = mkdtempSync(join(tmpdir(), "vl-bench-compare-model-"));

const { rand, codeLine } = codeLines();
// 1 % of the lines: deleted, changed in place or followed by a new line, in turn.
const left = Array.from({ length: LINES }, codeLine);
const right = [];
let turn = 0;
for (const line of left) {
  if (rand(100) !== 0) right.push(line);
  else if (turn++ % 3 === 1) right.push(`${line} changed ${rand(1e6)}`);
  else if (turn % 3 === 0) right.push(line, `inserted ${rand(1e6)}`);
}
const inputs = {
  "a.txt": left.join("\n") + "\n",
  "b.txt": right.join("\n") + "\n",
};
for (const [name, value] of Object.entries(inputs))
  writeFileSync(join(out, name), value);

const src = (path) => JSON.stringify(join(web, "src", ...path.split("/")));
writeFileSync(
  join(out, "entry.ts"),
  `
import { CompareModel } from ${src("features/compare/model/compare-model.ts")};
import { defaultCompareWorkerFactory, diffLinesInPreview } from ${src("backend/memory/compare.ts")};
const workers = defaultCompareWorkerFactory();
// diffLines timed apart: the page's own share is the rest.
let diffMs = 0;
const backend = {
  async diffLines(a, b, options = {}) {
    const start = performance.now();
    try {
      return await diffLinesInPreview(a, b, options, workers);
    } finally {
      diffMs += performance.now() - start;
    }
  },
};
const options = { ignoreSpaces: 'none', ignoreCase: false, ignoreEmptyLines: false, detectMoves: true };
const longTasks = [];
new PerformanceObserver((list) => { for (const entry of list.getEntries()) longTasks.push(entry.duration); }).observe({ type: 'longtask' });
let model;
let textB;
let edits = 0;
// Started from a task of the page's own, so that the long-task observer sees the work.
const inTask = (work) => new Promise((ok, fail) => setTimeout(() => work().then(ok, fail), 0));
const summary = (result) => ({ ...result.stats, segments: result.segments.length, approximate: result.approximate });
Object.assign(globalThis, {
  first: () => inTask(async () => {
    const { 'a.txt': a, 'b.txt': b } = globalThis.inputs;
    textB = b;
    longTasks.length = 0;
    diffMs = 0;
    const start = performance.now();
    model = new CompareModel(backend);
    const result = await model.compute({ textA: a, textB: b, options });
    const ms = performance.now() - start;
    await new Promise((ok) => setTimeout(ok, 0));
    return { ms, diffMs, longest: Math.max(0, ...longTasks), ...summary(result) };
  }),
  // One character typed into (or taken out of) the middle of the right side, then the recompute.
  afterEdit: () => inTask(async () => {
    const at = textB.indexOf('\\n', textB.length >> 1);
    const insert = edits++ % 2 === 0;
    const next = insert ? textB.slice(0, at) + 'x' + textB.slice(at) : textB.slice(0, at - 1) + textB.slice(at);
    longTasks.length = 0;
    diffMs = 0;
    const start = performance.now();
    model.applyEdit(1, textB, next, insert ? { from: at, toA: at, toB: at + 1 } : { from: at - 1, toA: at, toB: at - 1 });
    textB = next;
    const result = await model.compute({ textA: globalThis.inputs['a.txt'], textB, options });
    const ms = performance.now() - start;
    // Long tasks are reported after they end: give the observer a turn.
    await new Promise((ok) => setTimeout(ok, 0));
    return { ms, diffMs, longest: Math.max(0, ...longTasks), ...summary(result) };
  }),
});
document.body.dataset.ready = 'true';
`,
);
const { page, close } = await openEntryPage(out, inputs);

const gitDiff = () =>
  spawnSync(
    "git",
    [
      "diff",
      "--no-index",
      "--histogram",
      join(out, "a.txt"),
      join(out, "b.txt"),
    ],
    {
      stdio: ["ignore", "pipe", "pipe"],
      maxBuffer: 1 << 28,
      env: { ...process.env, LC_ALL: "C" },
    },
  );

// One untimed round of each: the page's code compiled, the worker's chunk cached, git's files read.
let summary = await page.evaluate(() => globalThis.first());
await page.evaluate(() => globalThis.afterEdit());
if (gitDiff().status !== 1)
  throw new Error("git diff did not report a difference");

const first = [];
const recompute = [];
const firstDiff = [];
const recomputeDiff = [];
const reference = [];
let longest = 0;
let longestFirst = 0;
for (let run = 0; run < RUNS; run++) {
  summary = await page.evaluate(() => globalThis.first());
  first.push(summary.ms);
  firstDiff.push(summary.diffMs);
  longestFirst = Math.max(longestFirst, summary.longest);
  for (let edit = 0; edit < 2; edit++) {
    const after = await page.evaluate(() => globalThis.afterEdit());
    recompute.push(after.ms);
    recomputeDiff.push(after.diffMs);
    longest = Math.max(longest, after.longest);
  }
  const ref = timed(gitDiff);
  if (ref.result.status !== 1)
    throw new Error(`git diff failed: ${ref.result.stderr}`);
  reference.push(ref.ms);
}

const f = stats(first);
const r = stats(recompute);
console.log(
  `nproc ${cpus().length}, load ${loadavg()
    .map((l) => l.toFixed(1))
    .join(" ")}, runs ${RUNS}`,
);
console.log(
  `input: ${LINES} lines left, ${right.length} right; +${summary.added} -${summary.removed} ~${summary.changed} moved ${summary.moved}, ${summary.segments} segments, approximate ${summary.approximate}`,
);
console.log(
  "| case | ours min / median | git diff --no-index --histogram min / median | ratio min / median |",
);
console.log("|---|---|---|---|");
console.log(
  compareRow("first compute, 100,000 lines, 1 % changed", first, reference),
);
console.log(
  compareRow("recompute after a one-character edit", recompute, reference),
);
console.log(
  `recompute / first compute: ${(r.min / f.min).toFixed(2)} min, ${(r.median / f.median).toFixed(2)} median; longest task during the recomputes ${longest.toFixed(0)} ms (during the first computes ${longestFirst.toFixed(0)} ms)`,
);
const share = (total, diff) =>
  `diffLines (compare worker) ${stats(diff).median.toFixed(1)} ms, the page ${(stats(total).median - stats(diff).median).toFixed(1)} ms`;
console.log(
  `medians: first compute: ${share(first, firstDiff)}; recompute: ${share(recompute, recomputeDiff)}`,
);
await close();
rmSync(out, { recursive: true, force: true });
