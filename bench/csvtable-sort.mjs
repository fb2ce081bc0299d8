#!/usr/bin/env node
// In headless Chromium, side by side in one run on the same generated CSV of 50,000 rows (just
// under 2,000,000 characters): the table view's work on activation (delimiter detection, reading,
// header, column types, filter) and on a header click (numeric sort of col3 and its statistics),
// against `mlr --icsv --ocsv sort -nf col3` on the same file.
// Targets: ours <= 1.0x mlr, and neither of the two page tasks over 100 ms.
// Needs web/node_modules (npm ci in web/) and Debian's miller.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { openEntryPage, quantile, web } from "./lib/browser.mjs";

const RUNS = Number(process.env.RUNS ?? 9);
const ROWS = 50_000;
const out = mkdtempSync(join(tmpdir(), "vl-bench-csvtable-"));

/** A header and 49,999 data rows with quoted fields, padded to just under 2,000,000 characters. */
function csvDocument() {
  const lines = ["col1,col2,col3,col4,col5"];
  let seed = 7;
  const random = () =>
    (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
  for (let i = 1; i < ROWS; i++) {
    const amount = (random() * 100000 - 20000).toFixed(2);
    lines.push(`${i},"n${i}, ""x""",${amount},g${i % 97},`);
  }
  let text = `${lines.join("\n")}\n`;
  const pad = Math.floor((1_990_000 - text.length) / (ROWS - 1));
  if (pad > 0)
    text = `${lines.map((line, i) => (i === 0 ? line : line + "x".repeat(pad))).join("\n")}\n`;
  return text;
}

const inputs = { "table.csv": csvDocument() };
const src = join(web, "src");
writeFileSync(
  join(out, "entry.ts"),
  `
import * as csv from ${JSON.stringify(join(src, "services", "text", "csv.ts"))};
import * as table from ${JSON.stringify(join(src, "features", "csvtable", "table.ts"))};
Object.assign(globalThis, { csv, table });
document.body.dataset.ready = 'true';
`,
);
const { page, close, dist } = await openEntryPage(out, inputs);
const file = join(dist, "table.csv");

function mlr() {
  const start = process.hrtime.bigint();
  const result = spawnSync(
    "mlr",
    ["--icsv", "--ocsv", "sort", "-nf", "col3", file],
    {
      stdio: ["ignore", "pipe", "pipe"],
      maxBuffer: 64 << 20,
      encoding: "utf8",
    },
  );
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.status !== 0)
    throw new Error(`mlr exited with ${result.status}: ${result.stderr}`);
  return { ms, output: result.stdout };
}

/** Two page tasks, as the panel runs them: the parse on activation, then the sort on a click. */
const ours = () =>
  page.evaluate(async () => {
    const { csv, table } = globalThis;
    const text = globalThis.inputs["table.csv"];
    let t = performance.now();
    const parse = csv.parseCsv(text, csv.detectDelimiter(text));
    const headers = table.headersOf(parse.rows, parse.columnCount, true);
    const data = table.dataRows(parse.rows, true);
    const types = table.columnTypes(data, parse.columnCount);
    const rows = table.filterRows(data, "", "en");
    const parseMs = performance.now() - t;
    await new Promise((done) => setTimeout(done, 0));
    t = performance.now();
    const column = headers.indexOf("col3");
    const sorted = table.sortRows(
      rows,
      column,
      "ascending",
      types[column],
      "en",
    );
    table.columnStats(sorted, column);
    const sortMs = performance.now() - t;
    return {
      parseMs,
      sortMs,
      rows: parse.rows.length,
      truncated: parse.truncated,
      type: types[column],
      col3: sorted.map((row) => row.cells[column]),
    };
  });

// One warm-up round each, not counted; the sorted column must match mlr's.
const first = await ours();
const reference = mlr();
const mlrCol3 = reference.output
  .trimEnd()
  .split("\n")
  .slice(1)
  .map((line) => line.match(/^[^,]*,"(?:[^"]|"")*",([^,]*),/)?.[1]);
if (
  first.truncated ||
  first.type !== "number" ||
  JSON.stringify(first.col3) !== JSON.stringify(mlrCol3)
)
  throw new Error("our sorted col3 differs from mlr");

const parse = [];
const sort = [];
const total = [];
const theirs = [];
for (let i = 0; i < RUNS; i++) {
  const run = await ours();
  parse.push(run.parseMs);
  sort.push(run.sortMs);
  total.push(run.parseMs + run.sortMs);
  theirs.push(mlr().ms);
}
const row = (values) =>
  `${Math.min(...values).toFixed(1)} / ${quantile(values, 0.5).toFixed(1)} / ${Math.max(...values).toFixed(1)}`;
const ratio = (x, y) =>
  `${(Math.min(...x) / Math.min(...y)).toFixed(2)} / ${(quantile(x, 0.5) / quantile(y, 0.5)).toFixed(2)}`;
console.log(
  `nproc ${cpus().length}, load ${loadavg()
    .map((l) => l.toFixed(2))
    .join(" ")}, runs ${RUNS}`,
);
console.log(
  `document: ${inputs["table.csv"].length} characters, ${first.rows} rows (truncated: ${first.truncated})`,
);
console.log("| measure | min / median / max (ms) | ours ÷ mlr, min / median |");
console.log("|---|---|---|");
console.log(`| page task 1: detect, read, header, types | ${row(parse)} | |`);
console.log(
  `| page task 2: numeric sort of col3, statistics | ${row(sort)} | |`,
);
console.log(`| ours, both tasks | ${row(total)} | ${ratio(total, theirs)} |`);
console.log(`| \`mlr --icsv --ocsv sort -nf col3\` | ${row(theirs)} | |`);
console.log(
  `longest page task ${Math.max(...parse, ...sort).toFixed(1)} ms (target <= 100)`,
);
console.log(
  `load after ${loadavg()
    .map((l) => l.toFixed(2))
    .join(" ")}`,
);
await close();
rmSync(out, { recursive: true, force: true });
