#!/usr/bin/env node
// The Markdown preview on a 2 MB document in headless Chromium: the first render and the
// re-render after one keystroke, against marked alone on the whole text in Node and cmark-gfm on
// the same file, in one run. Also the longest page task while the preview works (a zero-delay
// timer chain measures the gaps). Build first: (cd web && npm run build); needs cmark-gfm.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { startPreview, webRequire } from "./lib/browser.mjs";
import { longTasksOfTrace } from "./lib/cpu-profile.mjs";
import { stats, timed } from "./lib/timing.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 5);
const SIZE = Number(process.env.SIZE ?? 2_000_000);
// PROFILE=first or PROFILE=keystroke traces that phase of the first round and prints its long tasks.
const PROFILE = process.env.PROFILE ?? "";
const TRACE_CATEGORIES = ["toplevel", "disabled-by-default-v8.cpu_profiler"];

function makeDocument(size) {
  const parts = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const block = [
      `## Section ${i}\n\nThis is paragraph ${i} with **bold**, *emphasis*, \`code\` and a [link](https://example.com/${i}).\nIt continues on a second line with some more words to make it a realistic paragraph.\n`,
      `- item one of ${i}\n- item two with [ref][r${i % 50}]\n- [x] a finished task\n`,
      `> A quote in block ${i}, with a little text.\n`,
      "```js\nfunction f" +
        i +
        "(a, b) {\n  return a + b * " +
        i +
        ";\n}\n```\n",
      `| a | b | c |\n|---|---|---|\n| ${i} | two | three |\n| four | five | six |\n`,
    ][i % 5];
    parts.push(block);
    length += block.length + 1;
  }
  for (let r = 0; r < 50; r++)
    parts.push(`[r${r}]: https://example.com/ref/${r}`);
  return parts.join("\n");
}

const text = makeDocument(SIZE);
const dir = mkdtempSync(join(tmpdir(), "vl-mdbench-"));
const file = join(dir, "doc.md");
writeFileSync(file, text);

// References: marked alone on the whole text in Node, and cmark-gfm (process start included).
const { Marked } = webRequire("marked");
const marked = new Marked({ gfm: true });
const markedMs = [];
const cmarkMs = [];
for (let r = 0; r < ROUNDS; r++) {
  markedMs.push(timed(() => marked.parse(text)).ms);
  cmarkMs.push(
    timed(() =>
      execFileSync(
        "cmark-gfm",
        [
          "-e",
          "table",
          "-e",
          "tasklist",
          "-e",
          "strikethrough",
          "-e",
          "autolink",
          file,
        ],
        {
          maxBuffer: 64 << 20,
        },
      ),
    ).ms,
  );
}

const browser = await startPreview();
const first = [];
const keystroke = [];
const longestFirst = [];
const longestKey = [];
for (let r = 0; r < ROUNDS; r++) {
  const page = await browser.browser.newPage({
    viewport: { width: 1280, height: 820 },
  });
  await page.goto(browser.url);
  await page.waitForSelector('body[data-ready="true"]', { state: "attached" });
  await page.evaluate(async (md) => {
    const g = globalThis;
    g.__vlTest.writeFiles({ "/home/user/bench/doc.md": md });
    await g.__vl.docs.open("/home/user/bench/doc.md", { pane: "main" });
    // Load the feature's code first so the first render measures rendering, not the download.
    await g.__vl.commands.execute("markdownPreview.toggle");
    await g.__vl.commands.execute("markdownPreview.toggle");
  }, text);
  await page.waitForSelector(".vl-md-panel", { state: "detached" });
  const probe = () =>
    page.evaluate(() => {
      const g = globalThis;
      g.__gaps = { max: 0, on: true };
      let last = performance.now();
      const tick = () => {
        const t = performance.now();
        g.__gaps.max = Math.max(g.__gaps.max, t - last);
        last = t;
        if (g.__gaps.on) setTimeout(tick, 0);
      };
      setTimeout(tick, 0);
    });
  // Waits for the next finished render; answers its time from `rendering` turning on.
  const nextRender = () =>
    page.evaluate(
      () =>
        new Promise((done) => {
          const s = globalThis.__vl.service({ id: "mdpreview.service" });
          const before = s.state.get().renders;
          let start = s.state.get().rendering ? performance.now() : null;
          const off = s.state.subscribe(() => {
            const st = s.state.get();
            if (st.rendering && start === null) start = performance.now();
            if (st.renders > before) {
              off();
              globalThis.__gaps.on = false;
              setTimeout(
                () =>
                  done({
                    ms: performance.now() - start,
                    gap: globalThis.__gaps.max,
                  }),
                0,
              );
            }
          });
        }),
    );
  await probe();
  const tracing = async (phase) => {
    if (PROFILE === phase && r === 0)
      await browser.browser.startTracing(page, {
        categories: TRACE_CATEGORIES,
      });
  };
  const traced = async (phase) => {
    if (PROFILE !== phase || r !== 0) return;
    const trace = JSON.parse((await browser.browser.stopTracing()).toString());
    console.error(
      `${phase} (load ${loadavg()[0].toFixed(1)}): page tasks over 50 ms and their top self times`,
    );
    for (const task of longTasksOfTrace(trace))
      console.error(
        `at ${task.at.toFixed(0)} ms: ${task.ms.toFixed(0)} ms\n    ${task.top.join("\n    ")}`,
      );
  };
  await tracing("first");
  const started = page.evaluate(() => {
    const t = performance.now();
    return globalThis.__vl.commands
      .execute("markdownPreview.toggle")
      .then(() => t);
  });
  await started;
  const firstRender = await page.evaluate(
    () =>
      new Promise((done) => {
        const wait = () => {
          const s = globalThis.__vl.service({ id: "mdpreview.service" });
          if (!s) return setTimeout(wait, 1);
          if (s.state.get().renders > 0) return done(null);
          const t0 = s.state.get().rendering ? performance.now() : null;
          let start = t0;
          const off = s.state.subscribe(() => {
            const st = s.state.get();
            if (st.rendering && start === null) start = performance.now();
            if (st.renders > 0) {
              off();
              globalThis.__gaps.on = false;
              setTimeout(
                () =>
                  done({
                    ms: performance.now() - start,
                    gap: globalThis.__gaps.max,
                  }),
                0,
              );
            }
          });
        };
        wait();
      }),
  );
  await traced("first");
  first.push(firstRender.ms);
  longestFirst.push(firstRender.gap);
  // One keystroke in the middle of the document; the re-render is timed from its start, without the typing delay.
  await page.evaluate(() => {
    const view = globalThis.__vl.docs.activeView();
    const at =
      view.state.doc.toString().indexOf("paragraph 5000 with") +
      "paragraph".length;
    view.dispatch({ selection: { anchor: at } });
    view.focus();
  });
  await probe();
  await tracing("keystroke");
  const key = nextRender();
  await page.keyboard.type("x");
  const keyRender = await key;
  await traced("keystroke");
  keystroke.push(keyRender.ms);
  longestKey.push(keyRender.gap);
  const segments = await page.evaluate(
    () => document.querySelectorAll(".vl-md-chunk").length,
  );
  if (r === 0)
    console.log(
      `document: ${text.length} characters, ${segments} chunks in the preview`,
    );
  await page.close();
}
await browser.close();

const m = stats(markedMs);
const c = stats(cmarkMs);
const f = stats(first);
const k = stats(keystroke);
const ms = (v) => `${v.toFixed(1)} ms`;
console.log(
  `rounds: ${ROUNDS}, nproc ${(await import("node:os")).cpus().length}`,
);
console.log(
  "| measure | min / median | vs marked (min / median) | vs cmark-gfm (min / median) |",
);
console.log("|---|---|---|---|");
console.log(`| marked alone in Node | ${ms(m.min)} / ${ms(m.median)} | 1 | |`);
console.log(`| cmark-gfm | ${ms(c.min)} / ${ms(c.median)} | | 1 |`);
console.log(
  `| first render | ${ms(f.min)} / ${ms(f.median)} | ${(f.min / m.min).toFixed(2)} / ${(f.median / m.median).toFixed(2)} | ${(f.min / c.min).toFixed(2)} / ${(f.median / c.median).toFixed(2)} |`,
);
console.log(
  `| keystroke re-render | ${ms(k.min)} / ${ms(k.median)} | ${(k.min / m.min).toFixed(2)} / ${(k.median / m.median).toFixed(2)} | ${(k.min / c.min).toFixed(2)} / ${(k.median / c.median).toFixed(2)} |`,
);
console.log(
  `longest page task: first render ${ms(Math.max(...longestFirst))}, keystroke ${ms(Math.max(...longestKey))}`,
);
