#!/usr/bin/env node
// Boot of the preview with 100 installed declarative plugins (20 commands, a settings page and
// menu entries each) against the same boot without plugins, interleaved in one run: wall time to
// body[data-ready="true"] and the longest main-thread task up to then, from a timeline trace.
// The plugins sit in the context's local storage before the page loads, so writing them costs
// the page nothing. Build first: (cd web && npm run build). RUNS=<n> sets the rounds (default 9).
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { traceBoot, mainThreadTasks } from "./lib/boot-trace.mjs";
import { launchChromium, quantile, serveFolder, web } from "./lib/browser.mjs";

const RUNS = Number(process.env.RUNS ?? 9);
const PLUGINS = 100;
const COMMANDS = 20;

function pluginEntries() {
  const entries = [];
  for (let p = 0; p < PLUGINS; p++) {
    const id = `bench.plugin${p}`;
    const commands = Array.from({ length: COMMANDS }, (_, c) => ({
      id: `${id}.cmd${c}`,
      title: `Command ${c} of plugin ${p}`,
      action:
        c % 2
          ? { type: "showMessage", message: `message ${c}` }
          : { type: "insertText", text: `text ${c}` },
    }));
    const manifest = {
      id,
      name: `Bench Plugin ${p}`,
      version: "1.0.0",
      publisher: "bench",
      description: "A declarative plugin for the boot benchmark",
      engines: { vantorel: ">=0.0.0" },
      apiVersion: 1,
      permissions: { notifications: true, "editor.write": true },
      contributes: {
        commands,
        menus: {
          plugins: commands
            .slice(0, 5)
            .map((c) => ({ command: c.id, group: "first" })),
          tools: [{ command: commands[0].id }],
        },
        settings: [
          {
            key: `${id}.enabled`,
            type: "boolean",
            default: true,
            title: "Enabled",
          },
          {
            key: `${id}.count`,
            type: "integer",
            default: 3,
            title: "Count",
            minimum: 0,
            maximum: 10,
          },
          {
            key: `${id}.mode`,
            type: "string",
            default: "a",
            title: "Mode",
            enum: ["a", "b"],
          },
        ],
      },
    };
    entries.push({
      name: `vl-config:plugins/${id}/plugin.json`,
      value: JSON.stringify(manifest),
    });
  }
  return entries;
}

const root = mkdtempSync(join(tmpdir(), "vl-bench-plugin-boot-"));
cpSync(join(web, "dist"), root, { recursive: true });
const { url, close } = await serveFolder(root);
const browser = await launchChromium();
const origin = url.replace(/\/$/, "");
const installed = pluginEntries();

async function loadOnce(withPlugins) {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 820 },
    storageState: {
      cookies: [],
      origins: withPlugins ? [{ origin, localStorage: installed }] : [],
    },
  });
  const page = await context.newPage();
  const stopTrace = await traceBoot(context, page);
  await page.goto(url, { waitUntil: "commit" });
  await page.waitForSelector('body[data-ready="true"]', { state: "attached" });
  const readyAt = await page.evaluate(() => globalThis.__readyAt);
  const commands = await page.evaluate(
    () => globalThis.__vl.commands.all().length,
  );
  const events = await stopTrace();
  await context.close();
  const mark = events.find((e) => e.name === "vl-ready");
  if (!mark) throw new Error("no data-ready in the trace");
  const tasks = mainThreadTasks(events, mark).filter((e) => e.ts < mark.ts);
  const longest = tasks.reduce((max, e) => Math.max(max, (e.dur ?? 0) / 1000), 0);
  // Thread time barely moves with the machine's load, unlike the wall clock.
  const cpu = tasks.reduce((sum, e) => sum + (e.tdur ?? 0), 0) / 1000;
  return { ready: readyAt, longest, cpu, commands };
}

const figures = {
  plugins: { ready: [], longest: [], cpu: [] },
  none: { ready: [], longest: [], cpu: [] },
};
const commandCounts = {};
for (let i = 0; i < RUNS; i++) {
  for (const name of i % 2 ? ["none", "plugins"] : ["plugins", "none"]) {
    const t = await loadOnce(name === "plugins");
    figures[name].ready.push(t.ready);
    figures[name].longest.push(t.longest);
    figures[name].cpu.push(t.cpu);
    commandCounts[name] = t.commands;
  }
}
await browser.close();
await close();
rmSync(root, { recursive: true, force: true });

const med = (xs) => quantile(xs, 0.5);
const fmt = (n) => `${n.toFixed(1)} ms`;
console.log(
  `preview boot, median of ${RUNS} (min), interleaved; load ${loadavg()[0].toFixed(1)}`,
);
for (const [name, label] of [
  ["plugins", `${PLUGINS} declarative plugins`],
  ["none", "no plugins"],
]) {
  const f = figures[name];
  console.log(
    `  ${label.padEnd(26)} data-ready ${fmt(med(f.ready))} (${fmt(Math.min(...f.ready))}), ` +
      `main-thread CPU ${fmt(med(f.cpu))}, longest task ${fmt(med(f.longest))} (max ${fmt(Math.max(...f.longest))}), ` +
      `${commandCounts[name]} commands`,
  );
}
const ratio = (key) => (med(figures.plugins[key]) / med(figures.none[key])).toFixed(2);
console.log(`  ratio to data-ready ${ratio("ready")} (target <= 1.2), main-thread CPU ${ratio("cpu")}`);
