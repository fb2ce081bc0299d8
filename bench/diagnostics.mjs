#!/usr/bin/env node
// Live diagnostics of 512 KiB JSON, YAML and XML documents in headless Chromium, side by side in
// one run with `jq empty`, `yamllint -d relaxed` and `xmllint --noout` on the same files. The
// reference times include their process start; ours are the check alone, as the editor runs it.
// Needs web/node_modules (npm ci in web/), jq, yamllint and libxml2-utils.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { openEntryPage, quantile, web } from "./lib/browser.mjs";

const RUNS = Number(process.env.RUNS ?? 9);
const SIZE = 512 * 1024;
const CADENCE_MS = 220;
const out = mkdtempSync(join(tmpdir(), "vl-bench-diagnostics-"));

/** Repeats `unit(i)` until the text is just under `size` characters. */
function fill(head, unit, tail, size) {
  const parts = [head];
  let length = head.length + tail.length;
  for (let i = 0; ; i++) {
    const part = unit(i);
    if (length + part.length > size) break;
    parts.push(part);
    length += part.length;
  }
  parts.push(tail);
  return parts.join("");
}

const json = fill(
  '{"items": [\n',
  (i) =>
    `${i ? "," : ""}  {"id": ${i}, "name": "item ${i}", "tags": ["a", "t${i % 13}"], "price": ${i * 1.25}, "active": ${i % 2 === 0}, "nested": {"x": ${i}, "y": [${i}, ${i + 1}]}}\n`,
  "]}\n",
  SIZE,
);
const yaml = fill(
  "items:\n",
  (i) =>
    `  - id: ${i}\n    name: "item ${i}"\n    price: ${i * 1.25}\n    active: ${i % 2 === 0}\n    note: it's number ${i} # comment\n    text: |\n      line one\n      line two\n`,
  "",
  SIZE,
);
const xml = fill(
  '<?xml version="1.0"?>\n<catalog>\n',
  (i) =>
    `  <item id="${i}" kind="k${i % 7}"><name>item ${i}</name><!-- c --><price currency="EUR">${i * 1.25}</price><tags><tag>a</tag><tag/></tags></item>\n`,
  "</catalog>\n",
  SIZE,
);
const inputs = { "doc.json": json, "doc.yaml": yaml, "doc.xml": xml };
for (const [name, value] of Object.entries(inputs))
  writeFileSync(join(out, name), value);

const src = join(web, "src");
writeFileSync(
  join(out, "entry.ts"),
  `import { computeDiagnostics } from ${JSON.stringify(join(src, "features", "diagnostics", "check.ts"))};
Object.assign(globalThis, { computeDiagnostics });
document.body.dataset.ready = 'true';
`,
);
const { page, close, dist } = await openEntryPage(out, inputs);

function tool(command, args) {
  const start = process.hrtime.bigint();
  const result = spawnSync(command, args, {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.error) throw result.error;
  if (result.status !== 0)
    throw new Error(
      `${command} exited with ${result.status}: ${result.stderr}${result.stdout}`,
    );
  return ms;
}

const ours = (name, language) => async () => {
  const { ms, found } = await page.evaluate(
    ({ name, language }) => {
      const t = performance.now();
      const found = globalThis.computeDiagnostics(
        globalThis.inputs[name],
        language,
        name,
      );
      return { ms: performance.now() - t, found: found.length };
    },
    { name, language },
  );
  if (found !== 0)
    throw new Error(`${name}: ${found} diagnostics on a valid file`);
  return ms;
};
const rows = [
  [
    "JSON",
    ours("doc.json", "json"),
    "jq empty",
    () => tool("jq", ["empty", join(dist, "doc.json")]),
  ],
  [
    "YAML",
    ours("doc.yaml", "yaml"),
    "yamllint -d relaxed",
    () => tool("yamllint", ["-d", "relaxed", join(dist, "doc.yaml")]),
  ],
  [
    "XML",
    ours("doc.xml", "xml"),
    "xmllint --noout",
    () => tool("xmllint", ["--noout", join(dist, "doc.xml")]),
  ],
];

console.log(
  `nproc ${cpus().length}, load ${loadavg()
    .map((l) => l.toFixed(2))
    .join(" ")}, runs ${RUNS}, ${SIZE} bytes each`,
);
console.log(
  "| check, 512 KiB | ours min / median / max (ms) | reference | reference min / median (ms) | ratio min / median | max within 220 ms |",
);
console.log("|---|---|---|---|---|---|");
for (const [label, mine, reference, theirs] of rows) {
  await mine(); // the first run compiles the code
  const a = [];
  const b = [];
  for (let i = 0; i < RUNS; i++) {
    a.push(await mine());
    b.push(theirs());
  }
  const [am, amed, amax, bm, bmed] = [
    Math.min(...a),
    quantile(a, 0.5),
    Math.max(...a),
    Math.min(...b),
    quantile(b, 0.5),
  ];
  console.log(
    `| ${label} | ${am.toFixed(1)} / ${amed.toFixed(1)} / ${amax.toFixed(1)} | ${reference} | ${bm.toFixed(1)} / ${bmed.toFixed(1)} | ${(am / bm).toFixed(2)} / ${(amed / bmed).toFixed(2)} | ${amax <= CADENCE_MS ? "yes" : "no"} |`,
  );
}
console.log(
  `load after ${loadavg()
    .map((l) => l.toFixed(2))
    .join(" ")}`,
);
await close();
rmSync(out, { recursive: true, force: true });
