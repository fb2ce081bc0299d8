#!/usr/bin/env node
// The compare view's model on a 100,000-line pair with 1 % of the lines changed, in headless
// Chromium as the browser preview runs it (line ids in the page, the line diff in the compare
// worker, the result built in the page): the first compute, and the recompute after a
// one-character edit (the line index update included), beside `git diff --no-index --histogram`
// on the same pair, run by run interleaved. Long tasks (over 50 ms) of the page are counted
// during the recomputes. Targets: first compute ratio <= 1.0; recompute at most a tenth of the
// first compute, without a long task over 50 ms. The texts are editor documents, handed to the
// model as the compare view hands them. BASE=<git revision> also runs that revision's model in
// the same page, its documents made strings as its compare view made them, in the same rounds
// (the builds take turns going first). Needs web/node_modules (npm ci in web/). RUNS sets the
// runs (default 9).
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { openEntryPage, web, webAtRevision } from "./lib/browser.mjs";
import { compareRow, stats, timed } from "./lib/timing.mjs";
import { codeLines } from "./lib/code-lines.mjs";

const RUNS = Number(process.env.RUNS ?? 9);
const BASE = process.env.BASE ?? "";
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

const src = (path, root = web) =>
  JSON.stringify(join(root, "src", ...path.split("/")));
const baseWeb = BASE ? webAtRevision(BASE, join(out, "base")) : null;
writeFileSync(
  join(out, "entry.ts"),
  `
import { Text } from ${JSON.stringify(join(web, "node_modules", "@codemirror", "state", "dist", "index.js"))};
import { CompareModel } from ${src("features/compare/model/compare-model.ts")};
${baseWeb ? `import { CompareModel as BaseModel } from ${src("features/compare/model/compare-model.ts", baseWeb)};` : ""}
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
// Started from a task of the page's own, so that the long-task observer sees the work.
const inTask = (work) => new Promise((ok, fail) => setTimeout(() => work().then(ok, fail), 0));
const summary = (result) => ({ ...result.stats, segments: result.segments.length, approximate: result.approximate });
const documentOf = (text) => Text.of(text.split('\\n'));
/**
 * One build's model on editor documents, fed as that build's compare view feeds it: \`text\`
 * hands it the documents, \`string\` each document version made one string (once per version).
 */
function runner(Model, feed) {
  const strings = new WeakMap();
  const input = (doc) => {
    if (feed === 'text') return doc;
    let text = strings.get(doc);
    if (text === undefined) strings.set(doc, (text = doc.toString()));
    return text;
  };
  let model;
  let docA;
  let docB;
  let edits = 0;
  const measured = async (work) => {
    longTasks.length = 0;
    diffMs = 0;
    const start = performance.now();
    const result = await work();
    const ms = performance.now() - start;
    // Long tasks are reported after they end: give the observer a turn.
    await new Promise((ok) => setTimeout(ok, 0));
    return { ms, diffMs, longest: Math.max(0, ...longTasks), ...summary(result) };
  };
  return {
    first: () => inTask(() => {
      docA = documentOf(globalThis.inputs['a.txt']);
      docB = documentOf(globalThis.inputs['b.txt']);
      return measured(() => {
        model = new Model(backend);
        return model.compute({ textA: input(docA), textB: input(docB), options });
      });
    }),
    // One character typed into (or taken out of) the middle of the right side, then the recompute.
    afterEdit: () => inTask(() => {
      const at = docB.lineAt(docB.length >> 1).to;
      const insert = edits++ % 2 === 0;
      const edit = insert ? { from: at, toA: at, toB: at + 1 } : { from: at - 1, toA: at, toB: at - 1 };
      const startDoc = docB;
      docB = docB.replace(edit.from, edit.toA, insert ? Text.of(['x']) : Text.empty);
      return measured(() => {
        model.applyEdit(1, input(startDoc), input(docB), edit);
        return model.compute({ textA: input(docA), textB: input(docB), options });
      });
    }),
  };
}
globalThis.runners = {
  ours: runner(CompareModel, 'text'),
  ${baseWeb ? "base: runner(BaseModel, 'string')," : ""}
};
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
const builds = BASE ? ["ours", "base"] : ["ours"];
for (const build of builds) {
  await page.evaluate((b) => globalThis.runners[b].first(), build);
  await page.evaluate((b) => globalThis.runners[b].afterEdit(), build);
}
if (gitDiff().status !== 1)
  throw new Error("git diff did not report a difference");

const measures = Object.fromEntries(
  builds.map((build) => [
    build,
    {
      first: [],
      recompute: [],
      firstDiff: [],
      recomputeDiff: [],
      longest: 0,
      longestFirst: 0,
      summary: null,
    },
  ]),
);
const reference = [];
for (let run = 0; run < RUNS; run++) {
  // The builds take turns going first.
  const order = run % 2 === 0 ? builds : [...builds].reverse();
  for (const build of order) {
    const m = measures[build];
    const summary = await page.evaluate(
      (b) => globalThis.runners[b].first(),
      build,
    );
    m.summary = summary;
    m.first.push(summary.ms);
    m.firstDiff.push(summary.diffMs);
    m.longestFirst = Math.max(m.longestFirst, summary.longest);
    for (let edit = 0; edit < 2; edit++) {
      const after = await page.evaluate(
        (b) => globalThis.runners[b].afterEdit(),
        build,
      );
      m.recompute.push(after.ms);
      m.recomputeDiff.push(after.diffMs);
      m.longest = Math.max(m.longest, after.longest);
    }
  }
  const ref = timed(gitDiff);
  if (ref.result.status !== 1)
    throw new Error(`git diff failed: ${ref.result.stderr}`);
  reference.push(ref.ms);
}

console.log(
  `nproc ${cpus().length}, load ${loadavg()
    .map((l) => l.toFixed(1))
    .join(" ")}, runs ${RUNS}`,
);
for (const build of builds) {
  const { summary } = measures[build];
  console.log(
    `input (${build}): ${LINES} lines left, ${right.length} right; +${summary.added} -${summary.removed} ~${summary.changed} moved ${summary.moved}, ${summary.segments} segments, approximate ${summary.approximate}`,
  );
}
const label = (build) => (build === "base" ? ` (${BASE})` : "");
console.log(
  "| case | ours min / median | git diff --no-index --histogram min / median | ratio min / median |",
);
console.log("|---|---|---|---|");
for (const build of builds) {
  const m = measures[build];
  console.log(
    compareRow(
      `first compute, 100,000 lines, 1 % changed${label(build)}`,
      m.first,
      reference,
    ),
  );
  console.log(
    compareRow(
      `recompute after a one-character edit${label(build)}`,
      m.recompute,
      reference,
    ),
  );
}
const share = (total, diff) =>
  `diffLines (compare worker) ${stats(diff).median.toFixed(1)} ms, the page ${(stats(total).median - stats(diff).median).toFixed(1)} ms`;
for (const build of builds) {
  const m = measures[build];
  const f = stats(m.first);
  const r = stats(m.recompute);
  console.log(
    `${build}${label(build)}: recompute / first compute: ${(r.min / f.min).toFixed(2)} min, ${(r.median / f.median).toFixed(2)} median; longest task during the recomputes ${m.longest.toFixed(0)} ms (during the first computes ${m.longestFirst.toFixed(0)} ms)`,
  );
  console.log(
    `${build} medians: first compute: ${share(m.first, m.firstDiff)}; recompute: ${share(m.recompute, m.recomputeDiff)}`,
  );
}
await close();
rmSync(out, { recursive: true, force: true });
