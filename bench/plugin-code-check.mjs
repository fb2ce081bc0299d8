#!/usr/bin/env node
// The plugin code check on a 5 MB bundle against `node --check` on the same file, interleaved
// round by round. The bundle is the front end's own production chunks (web/dist) concatenated,
// each in a block of its own and without its static import and export lines (so that one module
// holds them all and node's parser accepts it), chunks repeated from the first until 5 MB.
// Ours: a fresh node process that reads and checks the file (like for like with `node --check`,
// start-up included), the first check in that process (the code not yet optimised), and the
// check in a warm process. Node's parse is `node --check` less `node -e 0`, the start-up floor.
// Run from the repository root after `npm ci` and `npm run build` in web/.
import { spawnSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import os from "node:os";
import { importFrontEnd } from "./lib/bundle.mjs";
import { web } from "./lib/browser.mjs";
import { stats } from "./lib/timing.mjs";

const SIZE = 5_000_000;
const ROUNDS = Number(process.env.ROUNDS ?? 9);
const out = resolve(
  fileURLToPath(new URL(".", import.meta.url)),
  "out",
  "plugin-code-check",
);
mkdirSync(out, { recursive: true });

const assets = join(web, "dist", "assets");
if (!existsSync(assets))
  throw new Error("web/dist is missing: run `npm run build` in web/ first");
const STATIC_IMPORTS =
  /(?<=^|[;\n])import\s*(?:[\w$*{][^;()]*?from\s*)?["'][^"'\n]*["'];?/g;
// A chunk ends in "export{...}" or "export default <expression>;".
const EXPORTS = /export\s*(?:\{[^}]*\}|default\s+(?=[^;]*;?\s*$))/;
const chunks = readdirSync(assets)
  .filter((name) => name.endsWith(".js"))
  .sort()
  .map(
    (name) =>
      `{\n${readFileSync(join(assets, name), "utf8").replace(STATIC_IMPORTS, "").replace(EXPORTS, "")}\n}\n`,
  );
let bundle = "";
for (let i = 0; bundle.length < SIZE; i = (i + 1) % chunks.length)
  bundle += chunks[i];
const file = join(out, "bundle.mjs");
writeFileSync(file, bundle);

await importFrontEnd(
  "src/features/plugins/worker/code-check.ts",
  out,
  "code-check.mjs",
);
const { scanPluginCode } = await import(join(out, "code-check.mjs"));
// A fresh process that reads the file and checks it: its whole time, and the check's own.
const runner = join(out, "check-file.mjs");
writeFileSync(
  runner,
  `import { readFileSync } from 'node:fs';
import { scanPluginCode } from './code-check.mjs';
const text = readFileSync(process.argv[2], 'utf8');
const start = performance.now();
scanPluginCode(text);
process.stdout.write(String(performance.now() - start));
`,
);

const run = (args) => {
  const start = process.hrtime.bigint();
  const result = spawnSync(process.execPath, args, {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.status !== 0) {
    throw new Error(
      `node ${args.join(" ")} exited with ${result.status}: ${String(result.stderr).slice(-600)}`,
    );
  }
  return { ms, stdout: String(result.stdout) };
};

const checked = scanPluginCode(bundle);
const load = () =>
  os
    .loadavg()
    .map((x) => x.toFixed(1))
    .join(" ");
console.log(
  `plugin code check: ${(bundle.length / 1e6).toFixed(2)} M characters (${chunks.length} chunks), ` +
    `${checked.rewritten} rewrites; nproc ${os.cpus().length}, load average ${load()}`,
);

const times = {
  process: [],
  cold: [],
  warm: [],
  check: [],
  parse: [],
  floor: [],
};
for (let round = 0; round <= ROUNDS; round++) {
  const ours = run([runner, file]);
  const check = run(["--check", file]).ms;
  const floor = run(["-e", "0"]).ms;
  const text = readFileSync(file, "utf8");
  const start = process.hrtime.bigint();
  scanPluginCode(text);
  const warm = Number(process.hrtime.bigint() - start) / 1e6;
  if (round === 0) continue; // warm-up
  times.process.push(ours.ms);
  times.cold.push(Number(ours.stdout));
  times.warm.push(warm);
  times.check.push(check);
  times.floor.push(floor);
  times.parse.push(check - floor);
}

const cell = (values) => {
  const s = stats(values);
  return `${s.min.toFixed(1)} / ${s.median.toFixed(1)} ms`;
};
const ratio = (ours, theirs) => {
  const o = stats(ours);
  const t = stats(theirs);
  return `${(o.min / t.min).toFixed(2)} / ${(o.median / t.median).toFixed(2)}`;
};
console.log(
  `| measure (${ROUNDS} rounds) | ours min / median | node min / median | ratio min / median |`,
);
console.log("|---|---|---|---|");
console.log(
  `| fresh process: read and check, vs \`node --check\` | ${cell(times.process)} | ${cell(times.check)} | ${ratio(times.process, times.check)} |`,
);
console.log(
  `| first check in a fresh process, vs node's parse (\`node --check\` less \`node -e 0\`) | ${cell(times.cold)} | ${cell(times.parse)} | ${ratio(times.cold, times.parse)} |`,
);
console.log(
  `| check in a warm process, vs node's parse | ${cell(times.warm)} | ${cell(times.parse)} | ${ratio(times.warm, times.parse)} |`,
);
console.log(`| (floor) \`node -e 0\` | | ${cell(times.floor)} | |`);
console.log(`load average after: ${load()}`);
