// What the browser benchmarks share: a static server for one folder on loopback, Debian's
// Chromium with the standard flags, and the Vite build of a harness page under web/e2e/pages.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const web = resolve(fileURLToPath(new URL('.', import.meta.url)), '..', '..', 'web');
/** Resolves packages from web/node_modules (npm ci in web/ first). */
export const webRequire = createRequire(join(web, 'package.json'));

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

/**
 * Serves `dir` on 127.0.0.1 at a free port; `pages` adds fixed HTML pages by path.
 * Returns the base URL (with a trailing slash) and a close function.
 */
export async function serveFolder(dir, pages = {}) {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (Object.hasOwn(pages, path)) return res.writeHead(200, { 'content-type': TYPES['.html'] }).end(pages[path]);
    const file = normalize(join(dir, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dir + sep)) return res.writeHead(403).end();
    let body;
    try {
      body = await readFile(file);
    } catch {
      return res.writeHead(404).end();
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((ok) => server.close(ok)),
  };
}

/** Headless Chromium from the system (CHROMIUM overrides the path); never a downloaded one. */
export async function launchChromium() {
  const { chromium } = webRequire('playwright-core');
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

/** Builds the harness page <webDir>/e2e/pages/<name> (this tree's web/ by default) into `outDir`. */
export async function buildHarness(name, outDir, webDir = web) {
  const { build } = await import(pathToFileURL(webRequire.resolve('vite')).href);
  const root = join(webDir, 'e2e', 'pages', name);
  await build({
    root,
    base: './',
    configFile: false,
    logLevel: 'warn',
    oxc: { jsx: { runtime: 'automatic' } },
    build: { outDir, emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 8192, rollupOptions: { input: join(root, 'index.html') } },
  });
}

/**
 * The web sources and harness pages of git revision `rev` unpacked under `dir`, with this
 * tree's node_modules: answers the web folder to hand to `buildHarness` for an A/B run.
 */
export function webAtRevision(rev, dir) {
  const git = (args, options = {}) => {
    const result = spawnSync('git', ['-C', web, ...args], { maxBuffer: 1 << 30, ...options });
    if (result.status !== 0) throw new Error(`git ${args[0]} failed: ${result.stderr}`);
    return result.stdout;
  };
  const commit = git(['rev-parse', '--verify', '--end-of-options', `${rev}^{commit}`], { encoding: 'utf8' }).trim();
  const top = git(['rev-parse', '--show-toplevel'], { encoding: 'utf8' }).trim();
  const tar = spawnSync('git', ['-C', top, 'archive', '--format=tar', commit, 'web/src', 'web/e2e/pages', 'VERSION'], { maxBuffer: 1 << 30 });
  if (tar.status !== 0) throw new Error(`git archive failed: ${tar.stderr}`);
  mkdirSync(dir, { recursive: true });
  const untar = spawnSync('tar', ['-x', '-C', dir], { input: tar.stdout });
  if (untar.status !== 0) throw new Error(`tar failed: ${untar.stderr}`);
  symlinkSync(join(web, 'node_modules'), join(dir, 'web', 'node_modules'));
  return join(dir, 'web');
}

/** Serves a built folder and starts Chromium; `close` stops both. */
export async function startBrowserOn(dir, pages) {
  const server = await serveFolder(dir, pages);
  const browser = await launchChromium();
  return {
    url: server.url,
    browser,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/** The preview build, web/dist: (cd web && npm run build) first. */
export const startPreview = (pages) => startBrowserOn(join(web, 'dist'), pages);

export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

/**
 * Installs, in the page, the key probes of the typing benchmarks: `__lat` collects key-to-paint
 * latency (the keydown's time stamp to the frame after the editor updated), `__work` the work
 * alone (the keydown to the end of the task that handles the key's input).
 */
export function installKeyProbe(page) {
  return page.evaluate(() => {
    globalThis.__lat = [];
    globalThis.__work = [];
    document.addEventListener(
      'keydown',
      (event) => {
        const start = event.timeStamp;
        setTimeout(() => globalThis.__work.push(performance.now() - start), 0);
        requestAnimationFrame(() => setTimeout(() => globalThis.__lat.push(performance.now() - start), 0));
      },
      true,
    );
  });
}

/**
 * Builds the page whose module entry is `out`/entry.ts (written by the caller), serves it with
 * `inputs` (file name -> text) beside it, and opens it in Chromium once ready; the page then
 * holds the inputs as `globalThis.inputs`. `dist` is the served folder (the inputs lie there too);
 * `close` stops browser and server.
 */
export async function openEntryPage(out, inputs) {
  writeFileSync(join(out, 'index.html'), '<!doctype html><html><body><script type="module" src="./entry.ts"></script></body></html>');
  const { build } = await import(pathToFileURL(webRequire.resolve('vite')).href);
  const dist = join(out, 'dist');
  await build({ root: out, base: './', configFile: false, logLevel: 'warn', build: { outDir: dist, emptyOutDir: true, target: 'es2022' } });
  for (const [name, value] of Object.entries(inputs)) writeFileSync(join(dist, name), value);
  const { url, browser, close } = await startBrowserOn(dist);
  const page = await (await browser.newContext()).newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  await page.evaluate(async (names) => {
    globalThis.inputs = {};
    for (const name of names) globalThis.inputs[name] = await (await fetch(name)).text();
  }, Object.keys(inputs));
  return { page, close, dist };
}

/** A new 1280x800 page of `browser` at `url`, once the app says it is ready. */
export async function openReadyPage(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: 120_000 });
  return page;
}
