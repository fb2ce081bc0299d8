#!/usr/bin/env node
// The Markdown preview on a 2 MB document in headless Chromium: the first render and the
// re-render after one keystroke, against marked alone on the whole text in Node and cmark-gfm on
// the same file, interleaved round by round. Also the first screen (the first placed block after
// the render started) and the longest page task while the preview works (a zero-delay timer chain
// measures the gaps). BASE_DIST=<a preview build folder> runs that build too in each round, for a
// before/after row; OURS=<folder> runs that build as this one. Build first: (cd web && npm run build);
// needs cmark-gfm.
// PROFILE=first or PROFILE=keystroke traces that phase of the first round and prints its long tasks.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { serveFolder, startBrowserOn, startPreview, webRequire } from "./lib/browser.mjs";
import { longTasksOfTrace } from "./lib/cpu-profile.mjs";
import { stats, timed } from "./lib/timing.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 5);
const SIZE = Number(process.env.SIZE ?? 2_000_000);
const BASE_DIST = process.env.BASE_DIST ?? "";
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

/** Self time per function over the whole trace, for each thread that was profiled (the page's, the worker's). */
function selfTimesByThread(trace, top = 12) {
  const events = trace.traceEvents ?? trace;
  const names = new Map(
    events
      .filter((e) => e.name === "thread_name")
      .map((e) => [`${e.pid}:${e.tid}`, e.args?.name ?? "?"]),
  );
  const profiles = new Map();
  for (const e of events) {
    if (e.name === "Profile")
      profiles.set(`${e.pid}:${e.id}`, {
        thread: `${e.pid}:${e.tid}`,
        nodes: new Map(),
        self: new Map(),
      });
    if (e.name !== "ProfileChunk") continue;
    const profile = profiles.get(`${e.pid}:${e.id}`);
    if (!profile) continue;
    const data = e.args.data;
    for (const n of data.cpuProfile?.nodes ?? [])
      profile.nodes.set(n.id, n.callFrame);
    const ids = data.cpuProfile?.samples ?? [];
    for (let i = 0; i < ids.length; i++) {
      const f = profile.nodes.get(ids[i]);
      const name = f
        ? `${f.functionName || "(anonymous)"} ${(f.url ?? "").split("/").pop()}:${f.lineNumber + 1}`
        : "?";
      profile.self.set(
        name,
        (profile.self.get(name) ?? 0) + (data.timeDeltas[i] ?? 0) / 1000,
      );
    }
  }
  return [...profiles.values()].map((p) => {
    const total = [...p.self.values()].reduce((a, b) => a + b, 0);
    const rows = [...p.self.entries()]
      .sort((a, b) => b[1] - a[1])
      .slice(0, top);
    return [
      `${names.get(p.thread) ?? p.thread} (${total.toFixed(0)} ms sampled)`,
      rows.map(([k, v]) => `${v.toFixed(1)} ms ${k}`),
    ];
  });
}

const text = makeDocument(SIZE);
const dir = mkdtempSync(join(tmpdir(), "vl-mdbench-"));
const file = join(dir, "doc.md");
writeFileSync(file, text);

// References: marked alone on the whole text in Node, and cmark-gfm (process start included).
const { Marked } = webRequire("marked");
const marked = new Marked({ gfm: true });
const cmark = () =>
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
  );

const browser = process.env.OURS ? await startBrowserOn(process.env.OURS) : await startPreview();
const base = BASE_DIST ? await serveFolder(BASE_DIST) : null;
const sides = base
  ? { ours: browser.url, base: base.url }
  : { ours: browser.url };
const results = Object.fromEntries(
  Object.keys(sides).map((side) => [
    side,
    { first: [], screen: [], keystroke: [], gapFirst: [], gapKey: [] },
  ]),
);
const markedMs = [];
const cmarkMs = [];
const loads = [];

/** One preview run in a fresh page: first render, first screen, keystroke re-render and the longest gaps. */
async function previewRun(url, traced) {
  const page = await browser.browser.newPage({
    viewport: { width: 1280, height: 820 },
  });
  await page.goto(url);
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
  const trace = async (phase, run) => {
    if (traced !== phase) return run();
    await browser.browser.startTracing(page, { categories: TRACE_CATEGORIES });
    const result = await run();
    const events = JSON.parse((await browser.browser.stopTracing()).toString());
    console.error(
      `${phase} (load ${loadavg()[0].toFixed(1)}): page tasks over 50 ms and their top self times`,
    );
    for (const task of longTasksOfTrace(events))
      console.error(
        `at ${task.at.toFixed(0)} ms: ${task.ms.toFixed(0)} ms\n    ${task.top.join("\n    ")}`,
      );
    console.error(`${phase}: the whole phase's top self times, per thread`);
    for (const [thread, rows] of selfTimesByThread(events))
      console.error(`  ${thread}\n    ${rows.join("\n    ")}`);
    return result;
  };
  // Waits for the next finished render (after `before` renders); times it from `rendering` turning
  // on, and the first screen from then to the first block in the body.
  const nextRender = (before) =>
    page.evaluate(
      (before) =>
        new Promise((done) => {
          const g = globalThis;
          let start = null;
          let screen = null;
          const wait = () => {
            const s = g.__vl.service({ id: "mdpreview.service" });
            if (!s) return setTimeout(wait, 1);
            const seen = new MutationObserver(() => {
              if (start === null || screen !== null) return;
              if (document.querySelector(".vl-md-body .vl-md-chunk > *"))
                screen = performance.now() - start;
            });
            if (s.state.get().rendering) start = performance.now();
            const off = s.state.subscribe(() => {
              const st = s.state.get();
              if (st.rendering && start === null) {
                start = performance.now();
                seen.observe(document.body, { childList: true, subtree: true });
              }
              if (st.renders > before) {
                off();
                seen.disconnect();
                g.__gaps.on = false;
                const ms = performance.now() - start;
                setTimeout(
                  () => done({ ms, screen: screen ?? ms, gap: g.__gaps.max }),
                  0,
                );
              }
            });
          };
          wait();
        }),
      before,
    );
  await probe();
  const firstRender = await trace("first", async () => {
    const rendered = nextRender(0);
    await page.evaluate(() =>
      globalThis.__vl.commands.execute("markdownPreview.toggle"),
    );
    return rendered;
  });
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
  const keyRender = await trace("keystroke", async () => {
    const rendered = nextRender(1);
    await page.keyboard.type("x");
    return rendered;
  });
  const chunks = await page.evaluate(
    () => document.querySelectorAll(".vl-md-chunk").length,
  );
  await page.close();
  return { firstRender, keyRender, chunks };
}

for (let r = 0; r < ROUNDS; r++) {
  loads.push(loadavg()[0]);
  markedMs.push(timed(() => marked.parse(text)).ms);
  cmarkMs.push(timed(cmark).ms);
  for (const [side, url] of Object.entries(sides)) {
    const { firstRender, keyRender, chunks } = await previewRun(
      url,
      r === 0 && side === "ours" ? PROFILE : "",
    );
    const into = results[side];
    into.first.push(firstRender.ms);
    into.screen.push(firstRender.screen);
    into.gapFirst.push(firstRender.gap);
    into.keystroke.push(keyRender.ms);
    into.gapKey.push(keyRender.gap);
    if (r === 0)
      console.log(
        `${side}: document of ${text.length} characters, ${chunks} chunks in the preview`,
      );
  }
}
loads.push(loadavg()[0]);
await browser.close();
await base?.close();

const m = stats(markedMs);
const c = stats(cmarkMs);
const ms = (v) => `${v.toFixed(1)} ms`;
const vs = (x, ref) =>
  `${(x.min / ref.min).toFixed(2)} / ${(x.median / ref.median).toFixed(2)}`;
console.log(
  `rounds: ${ROUNDS}, nproc ${cpus().length}, load ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}`,
);
console.log(
  "| measure | min / median | vs marked (min / median) | vs cmark-gfm (min / median) |",
);
console.log("|---|---|---|---|");
console.log(`| marked alone in Node | ${ms(m.min)} / ${ms(m.median)} | 1 | |`);
console.log(`| cmark-gfm | ${ms(c.min)} / ${ms(c.median)} | | 1 |`);
for (const [side, into] of Object.entries(results)) {
  const label = side === "ours" ? "this build" : "base build";
  for (const [name, values] of [
    ["first render", into.first],
    ["first screen", into.screen],
    ["keystroke re-render", into.keystroke],
  ]) {
    const s = stats(values);
    console.log(
      `| ${name}, ${label} | ${ms(s.min)} / ${ms(s.median)} | ${vs(s, m)} | ${vs(s, c)} |`,
    );
  }
  console.log(
    `longest page task, ${label}: first render ${ms(Math.max(...into.gapFirst))}, keystroke ${ms(Math.max(...into.gapKey))}`,
  );
}
