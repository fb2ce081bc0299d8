#!/usr/bin/env node
// In headless Chromium, side by side in one run on the same generated 5 MB C file: exporting it
// to HTML and to RTF as the editor does (syntax tree in slices, colours from the editor's
// highlight classes, the writer), and `pygmentize -f html` / `pygmentize -f rtf` on the same
// file. The page's long tasks (over 50 ms) are recorded during our runs.
// Targets: ours <= 1.0x pygmentize for both formats, no page task over 50 ms.
// LONG_TASKS=1 prints each run's long tasks with the phase they fell in (prepare, write); OURS_ONLY=1
// skips pygmentize. Needs web/node_modules (npm ci in web/) and pygmentize (Debian python3-pygments).
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { openEntryPage, quantile, web } from "./lib/browser.mjs";

const RUNS = Number(process.env.RUNS ?? 3);
const SIZE = 5 * 1024 * 1024;
// Inside web/ so that the page's bare imports resolve from web/node_modules.
const out = mkdtempSync(join(web, ".bench-printexport-"));

/** Seeded C source: functions with loops, strings, comments, numbers and preprocessor lines. */
function cSource() {
  let state = 20261215;
  const rand = (n) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
  const parts = [
    "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n\n",
  ];
  let length = parts[0].length;
  for (let i = 0; length < SIZE; i++) {
    const f = `/* Sums the items of list ${i} that pass the filter. */
static int sum_${i}(const int *items, size_t count, int limit) {
\tint total = 0; // running total
\tfor (size_t k = 0; k < count; ++k) {
\t\tif (items[k] > limit && (items[k] % ${1 + rand(97)}) != 0)
\t\t\ttotal += items[k] * ${rand(1000)};
\t\telse if (items[k] == 0x${rand(65536).toString(16)})
\t\t\tprintf("item %zu is special: %d\\n", k, items[k]);
\t}
#ifdef DEBUG_${i % 7}
\tfprintf(stderr, "sum_${i} = %d\\n", total);
#endif
\treturn total > ${rand(5000)} ? total : -1;
}

`;
    parts.push(f);
    length += f.length;
  }
  return parts.join("").slice(0, SIZE);
}

const inputs = { "main.c": cSource() };
const src = join(web, "src");
const mod = (...p) => JSON.stringify(join(src, ...p));
writeFileSync(
  join(out, "entry.ts"),
  `
import { cpp } from '@codemirror/lang-cpp';
import { syntaxHighlighting } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { editorHighlightStyle, editorTheme } from ${mod("services", "editor", "theme.ts")};
import { prepareDocument } from ${mod("features", "printexport", "prepare.ts")};
import { domColourSource } from ${mod("features", "printexport", "probe.ts")};
import { htmlDocument } from ${mod("features", "printexport", "html.ts")};
import { rtfDocument } from ${mod("features", "printexport", "rtf.ts")};
import { JobRunner } from ${mod("features", "printexport", "jobs.ts")};
import { NotificationService } from ${mod("services", "ui", "notifications.ts")};

const longTasks: number[] = [];
const longAt: string[] = [];
let phase = 'setup';
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) {
    longTasks.push(e.duration);
    longAt.push(phase + ':' + e.duration.toFixed(0));
  }
}).observe({ type: 'longtask' });

async function exportAs(format: 'html' | 'rtf') {
  const text = (globalThis as any).inputs['main.c'] as string;
  const parent = document.createElement('div');
  parent.style.cssText = 'width: 800px; height: 600px;';
  document.body.append(parent);
  const view = new EditorView({
    parent,
    state: EditorState.create({ doc: text, extensions: [cpp(), syntaxHighlighting(editorHighlightStyle), editorTheme] }),
  });
  await new Promise((ok) => setTimeout(ok, 100));
  longTasks.length = 0;
  longAt.length = 0;
  phase = 'prepare';
  const runner = new JobRunner(new NotificationService(), () => ({ busy: '', cancelled: '', cancel: '', progress: () => '' }));
  const start = performance.now();
  const output = await runner.run('export', text.length, async (ctx) => {
    const source = domColourSource(view);
    try {
      const doc = await prepareDocument(view.state, { from: 0, to: text.length }, {
        mode: 'wysiwyg', lineNumbers: true, tabSize: 4, fontFamily: 'monospace', fontSizePx: 13, lineHeight: 1.45, highlight: true,
      }, source, ctx);
      phase = 'write';
      const pace = async () => { await ctx.checkpoint(); };
      return format === 'html' ? await htmlDocument(doc, 'main.c', pace) : await rtfDocument(doc, 'linux', pace);
    } finally {
      source.dispose();
    }
  });
  const ms = performance.now() - start;
  phase = 'after';
  // Long tasks are reported after they end: give the observer a turn.
  await new Promise((ok) => setTimeout(ok, 50));
  view.destroy();
  parent.remove();
  return { ms, bytes: output?.length ?? 0, longest: Math.max(0, ...longTasks), long: longTasks.length, at: longAt.join(' ') };
}
Object.assign(globalThis, { exportAs });
document.body.dataset.ready = 'true';
`,
);
const { page, close, dist } = await openEntryPage(out, inputs);
const file = join(dist, "main.c");

function pygmentize(format) {
  const start = process.hrtime.bigint();
  const result = spawnSync(
    "pygmentize",
    [
      "-l",
      "c",
      "-f",
      format,
      "-O",
      "full",
      "-o",
      join(out, `p.${format}`),
      file,
    ],
    {
      stdio: ["ignore", "ignore", "pipe"],
    },
  );
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.status !== 0)
    throw new Error(
      `pygmentize exited with ${result.status}: ${result.stderr}`,
    );
  return ms;
}

const ours = (format) => page.evaluate((f) => globalThis.exportAs(f), format);

console.log(
  `nproc ${cpus().length}, load ${loadavg()
    .map((l) => l.toFixed(2))
    .join(" ")}, runs ${RUNS}`,
);
console.log(`input: ${inputs["main.c"].length} characters of C`);
console.log(
  "| measure | ours min / median (ms) | pygmentize min / median (ms) | ratio min / median | longest page task (ms) |",
);
console.log("|---|---|---|---|---|");
for (const format of ["html", "rtf"]) {
  const a = [];
  const b = [];
  let longest = 0;
  for (let i = 0; i < RUNS; i++) {
    const r = await ours(format);
    a.push(r.ms);
    longest = Math.max(longest, r.longest);
    if (process.env.LONG_TASKS)
      console.log(
        `${format}: ${r.ms.toFixed(0)} ms, long tasks ${r.at || "none"}`,
      );
    b.push(process.env.OURS_ONLY ? NaN : pygmentize(format));
  }
  const row = (v) =>
    `${Math.min(...v).toFixed(0)} / ${quantile(v, 0.5).toFixed(0)}`;
  const ratio = `${(Math.min(...a) / Math.min(...b)).toFixed(2)} / ${(quantile(a, 0.5) / quantile(b, 0.5)).toFixed(2)}`;
  console.log(
    `| export to ${format.toUpperCase()} | ${row(a)} | ${row(b)} | ${ratio} | ${longest.toFixed(0)} |`,
  );
}
console.log(
  `load after ${loadavg()
    .map((l) => l.toFixed(2))
    .join(" ")}`,
);
await close();
rmSync(out, { recursive: true, force: true });
