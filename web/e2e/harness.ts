// Shared by the browser tests: a static server for the preview build or a harness page, and a
// headless Chromium.
import { createServer, type Server } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { chromium, type APIResponse, type Browser, type BrowserContext, type Page, type Route } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll } from 'vitest';
import { productBuildPlugins } from '../scripts/build-plugins.ts';

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
};

export const distDir = resolve(__dirname, '..', 'dist');

/**
 * How long a wait in the page may last. On a busy machine (a shared one, or CI on two cores) a
 * boot has taken over 15 s and a single step over 30 s, Playwright's own default; this stays
 * inside the test timeout, so that a failing wait still names what it waited for.
 */
export const DEADLINE = 90_000;

// The start of a file whose tests build a harness page of their own: a whole Vite build first,
// which under load has taken two minutes by itself.
const HARNESS_BUILD_TIMEOUT = 300_000;

export interface PreviewServer {
  url: string;
  close(): Promise<void>;
}

export async function startPreviewServer(root = distDir): Promise<PreviewServer> {
  if (!existsSync(join(root, 'index.html'))) throw new Error(`no preview build in ${root}; run npm run build`);
  const server: Server = createServer(async (req, res) => {
    const pathname = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(root, pathname === '/' ? 'index.html' : pathname));
    if (!file.startsWith(root + sep) && file !== root) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end('not found');
    }
  });
  // Longer than Node's 5 s: a test's routed fetch reusing a kept-alive connection just as the
  // server closes it is reset (routeScripts retries it, but this makes it rare).
  server.keepAliveTimeout = 60_000;
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  if (!address || typeof address === 'string') throw new Error('server has no port');
  return {
    url: `http://127.0.0.1:${address.port}/`,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}

// Playwright gives every launch a fresh, temporary profile. Every context it opens (Browser.newPage
// opens one too) waits up to DEADLINE.
export async function launchBrowser(): Promise<Browser> {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(DEADLINE);
    return context;
  };
  return browser;
}

/**
 * Builds the test page web/e2e/pages/<page> into a new temporary folder, apart from the product's
 * bundle and from the builds of test files that run beside this one; the caller removes it.
 */
export async function buildHarnessPage(page: string): Promise<string> {
  const root = resolve(__dirname, 'pages', page);
  const outDir = await mkdtemp(join(tmpdir(), `vl-e2e-${page}-`));
  await build({
    root,
    base: './',
    configFile: false,
    logLevel: 'warn',
    oxc: { jsx: { runtime: 'automatic' } },
    plugins: productBuildPlugins(),
    build: {
      outDir,
      emptyOutDir: true,
      target: 'es2022',
      chunkSizeWarningLimit: 8192,
      rollupOptions: { input: resolve(root, 'index.html') },
    },
  });
  return outDir;
}

export interface BrowserSuite {
  /** The served page's address, with a trailing slash. */
  readonly url: string;
  readonly browser: Browser;
}

/**
 * Serves the preview build, or the given harness page built first, and starts Chromium for the
 * tests of one file; both stop after the last test.
 */
export function useBrowserSuite(harnessPage?: string): BrowserSuite {
  let server: PreviewServer | undefined;
  let browser: Browser | undefined;
  let harnessDir: string | undefined;
  beforeAll(
    async () => {
      if (harnessPage) harnessDir = await buildHarnessPage(harnessPage);
      server = await startPreviewServer(harnessDir ?? distDir);
      browser = await launchBrowser();
    },
    harnessPage ? HARNESS_BUILD_TIMEOUT : undefined,
  );
  afterAll(async () => {
    await browser?.close();
    await server?.close();
    if (harnessDir) await rm(harnessDir, { recursive: true, force: true });
  });
  return {
    get url() {
      if (!server) throw new Error('the preview server has not started');
      return server.url;
    },
    get browser() {
      if (!browser) throw new Error('the browser has not started');
      return browser;
    },
  };
}

/**
 * A new browser context on the served preview, once the page has booted; page errors collected.
 * `query` is appended to the address (for example "?nosession" for a page without a session); with
 * `consoleErrors`, the console's errors are collected too.
 */
/** The page size of `openPreviewPage`. */
const BASE_VIEWPORT = { width: 1200, height: 800 };

export async function openPreviewPage(suite: BrowserSuite, deadline = DEADLINE, query = '', consoleErrors = false) {
  const context = await suite.browser.newContext({ viewport: BASE_VIEWPORT });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (consoleErrors)
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text());
    });
  await page.goto(`${suite.url}${query}`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: deadline });
  return { context, page, errors };
}

/**
 * One booted preview page for the tests of a file that only need a ready page: the page boot, most
 * of such a test's cost, happens once, at the first call, and the page closes after the file's last
 * test. Each call hands the page and a list of the page errors raised from then on (the first also
 * those of the boot). Only for tests that rely on nothing a fresh page has and an earlier test may
 * have changed, and that leave no dialog, palette or mode open; a test that needs a fresh start
 * opens its own page. With `reset`, every call after the first brings the page back to how it
 * booted first (`resetPreviewPage`), for tests that change settings, documents, panels or files;
 * with `consoleErrors`, the console's errors count as page errors too.
 */
export function useSharedPreviewPage(
  suite: BrowserSuite,
  query = '',
  options: { reset?: boolean; consoleErrors?: boolean } = {},
): () => Promise<{ page: Page; errors: string[] }> {
  let opened: Promise<{ context: BrowserContext; page: Page; errors: string[] }> | undefined;
  let current: string[] = [];
  afterAll(async () => {
    if (opened) await (await opened).context.close();
  });
  return async () => {
    const first = !opened;
    opened ??= openPreviewPage(suite, DEADLINE, query, options.consoleErrors).then(async (booted) => {
      if (options.reset) await recordPreviewBase(booted.page);
      return booted;
    });
    const { page, errors: bootErrors } = await opened;
    if (first) {
      current = [...bootErrors];
      page.on('pageerror', (e) => current.push(e.message));
      if (options.consoleErrors)
        page.on('console', (m) => {
          if (m.type() === 'error') current.push(m.text());
        });
    } else {
      current = [];
      if (options.reset) await resetPreviewPage(page);
    }
    return { page, errors: current };
  };
}

/** What the page had just after its boot, for `resetPreviewPage` to go back to. */
interface PreviewBase {
  settings: string;
  files: Map<string, unknown>;
  folders: string[];
  panels: import('../src/services/ui/panels').PanelLayout;
  documents: Array<{ path: string | null; text: string }>;
  lang: string;
}
type BaseGlobals = PreviewGlobals & { __vlPreviewBase?: PreviewBase };

/** Notes what a freshly booted page has, for `resetPreviewPage`. */
export async function recordPreviewBase(page: Page): Promise<void> {
  await page.evaluate(() => {
    const g = globalThis as unknown as BaseGlobals;
    const app = g.__vl;
    g.__vlPreviewBase = {
      settings: app.settings.serialize(),
      files: new Map(g.__vlTest.fs.files),
      folders: [...g.__vlTest.fs.folders.keys()],
      panels: app.panels.layout.get(),
      documents: app.docs.all().map((doc) => ({ path: doc.path, text: doc.state.doc.toString() })),
      lang: document.documentElement.lang,
    };
  });
}

/**
 * Brings a shared page back to how it booted (`recordPreviewBase`), through the app's own services
 * as a user would: dialogs dismissed, menus and the palette closed with Escape, notifications
 * dismissed, every document
 * closed without asking and the boot's documents opened again, the panels and their sizes as they
 * were, the files a test wrote removed and the ones it changed written back, the boot's settings
 * and language, the page's size, and the editor focused. It fails, rather than hide it, when something stays open.
 */
export async function resetPreviewPage(page: Page): Promise<void> {
  const openThings = () =>
    page.evaluate(() => {
      const app = (globalThis as unknown as PreviewGlobals).__vl;
      const open = [
        ...app.overlays.items.get().map((o) => `overlay ${o.id}`),
        ...(app.dialogs.isOpen ? ['dialog'] : []),
        ...(app.contextMenu.current.get() ? ['context menu'] : []),
        ...(document.querySelector('.vl-menu-list') ? ['menu'] : []),
      ];
      return open;
    });
  for (let tries = 0; tries < 3 && (await openThings()).length > 0; tries++) {
    await page.keyboard.press('Escape');
    await page.evaluate(() => {
      const app = (globalThis as unknown as PreviewGlobals).__vl;
      for (const entry of app.dialogs.stack.get()) entry.close();
      app.contextMenu.close();
    });
  }
  const left = await openThings();
  if (left.length > 0) throw new Error(`the shared page keeps open: ${left.join(', ')}`);
  await page.evaluate(async () => {
    const g = globalThis as unknown as BaseGlobals;
    const base = g.__vlPreviewBase;
    if (!base) throw new Error('no base recorded for this page');
    const app = g.__vl;
    const fs = g.__vlTest.fs;

    for (const note of app.notifications.items.get()) app.notifications.dismiss(note.id);
    if (app.settings.serialize() !== base.settings) app.settings.load(base.settings);
    // The last document closed leaves the new, empty one the app keeps open.
    if (!(await app.docs.closeMany(app.docs.all(), true))) throw new Error('the documents did not close');

    for (const path of [...fs.files.keys()])
      if (!base.files.has(path) && fs.files.has(path)) await app.backend.trashPath(path);
    for (const path of [...fs.folders.keys()].reverse())
      if (!base.folders.includes(path) && fs.folders.has(path)) await app.backend.trashPath(path);
    const changed: Record<string, Uint8Array> = {};
    for (const [path, file] of base.files) {
      if (fs.files.get(path) !== file) changed[path] = (file as { bytes: Uint8Array }).bytes;
    }
    if (Object.keys(changed).length > 0) g.__vlTest.writeFiles(changed);

    const now = app.panels.layout.get();
    for (const region of ['left', 'right', 'bottom'] as const)
      for (const id of now.open[region]) if (!base.panels.open[region].includes(id)) app.panels.close(id);
    for (const [id, region] of Object.entries(app.panels.layout.get().placement))
      if (base.panels.placement[id] !== region) app.panels.move(id, base.panels.placement[id] ?? region);
    for (const region of ['left', 'right', 'bottom'] as const) {
      for (const id of base.panels.open[region]) app.panels.open(id, base.panels.active[region] === id);
      app.panels.setSize(region, base.panels.size[region]);
    }

    for (const { path, text } of base.documents) {
      if (path) await app.docs.open(path);
      else if (text !== '') app.docs.activate(app.docs.newDocument('main', text));
    }
  });
  // A test may have changed the page's size or its language: the boot's size, and its texts back.
  await page.setViewportSize(BASE_VIEWPORT);
  await page.waitForFunction(
    () => {
      const g = globalThis as unknown as BaseGlobals;
      return g.__vl.docs.activeView() != null && document.documentElement.lang === g.__vlPreviewBase!.lang;
    },
    null,
    { timeout: DEADLINE },
  );
  await page.evaluate(() => (globalThis as unknown as PreviewGlobals).__vl.docs.activeView()!.focus());
}

/**
 * Waits until the declared feature `name` (its folder's name) has its code in: registered, its
 * switchable extension started, and the events kept for it delivered. The one wait for a feature
 * that loads after start, for tests that act on it right after start.
 */
export async function waitForFeatureCode(page: Page, name: string, deadline = DEADLINE): Promise<void> {
  await page.waitForFunction((n) => globalThis.__vlFeatures?.isActive(n) === true, name, { timeout: deadline });
}

export interface ScriptHold {
  /** How many of the held scripts the page has asked for so far. */
  requested(): number;
  /** Lets the held scripts through, and any asked for later. */
  release(): Promise<void>;
}

/**
 * Holds back the page's scripts that `held` picks (by address or by a text only they hold) until
 * `release`: a feature's code on its way for as long as the test wants.
 */
export async function holdScripts(page: Page, held: (url: string, body: string) => boolean): Promise<ScriptHold> {
  const waiting: Array<() => Promise<void>> = [];
  let released = false;
  let requested = 0;
  await routeScripts(page, async (route, body, response) => {
    if (!held(route.request().url(), body)) return route.fulfill({ response, body });
    requested++;
    const letThrough = () => route.fulfill({ response, body });
    if (released) return letThrough();
    waiting.push(letThrough);
  });
  return {
    requested: () => requested,
    release: async () => {
      released = true;
      for (const letThrough of waiting.splice(0)) await letThrough();
    },
  };
}

/**
 * Routes the page's script requests through `handle`, with each script's text as the server sent
 * it. Playwright's fetch reuses kept-alive connections and, unlike a browser, does not retry a
 * request whose connection the server closed at that moment: that reset is retried here, so that
 * a held script is never lost on a busy machine and the page never waits for it in vain.
 */
export async function routeScripts(
  page: Page,
  handle: (route: Route, body: string, response: APIResponse) => Promise<unknown>,
): Promise<void> {
  await page.route('**/assets/*.js', async (route) => {
    const response = await fetchRetryingResets(route);
    await handle(route, await response.text(), response);
  });
}

async function fetchRetryingResets(route: Route): Promise<APIResponse> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await route.fetch();
    } catch (error) {
      if (attempt >= 3 || !/ECONNRESET|socket hang up/.test(String(error))) throw error;
    }
  }
}

/** Like `openPreviewPage`, with the scripts `held` picks held back from the first request on. */
export async function openHeldPreviewPage(
  suite: BrowserSuite,
  held: (url: string, body: string) => boolean,
  query = '?nosession',
) {
  const context = await suite.browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const hold = await holdScripts(page, held);
  await page.goto(`${suite.url}${query}`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  return { context, page, errors, hold };
}

type PreviewGlobals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

/** Writes the files into the preview's in-memory file system and opens each as a document. */
export async function openFilesInPreview(page: Page, files: Record<string, string>): Promise<void> {
  await page.evaluate(async (files) => {
    const g = globalThis as unknown as PreviewGlobals;
    g.__vlTest.writeFiles(files);
    for (const path of Object.keys(files)) await g.__vl.docs.open(path);
  }, files);
}

/** Runs a command in the page and returns its result. */
export const runInPreview = (page: Page, command: string, args?: unknown) =>
  page.evaluate(
    ([command, args]) => (globalThis as unknown as PreviewGlobals).__vl.commands.execute(command as string, args),
    [command, args] as const,
  );

/**
 * A fresh page with a new, active document holding `text` in `languageId` (its text is not an undo
 * step), and the clipboard open to the page.
 */
export async function openNewDocumentPage(
  suite: BrowserSuite,
  text: string,
  languageId: string,
): Promise<{ page: Page; errors: string[]; close: () => Promise<void> }> {
  const { context, page, errors } = await openPreviewPage(suite);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.url.replace(/\/$/, '') });
  await page.waitForSelector('.vl-tab.active');
  await page.evaluate(
    ([text, languageId]) => {
      const { docs } = (globalThis as unknown as PreviewGlobals).__vl;
      const doc = docs.newDocument('main', text);
      docs.activate(doc);
      docs.setLanguage(doc, languageId);
    },
    [text, languageId] as const,
  );
  await page.waitForFunction(
    (n) => (globalThis as unknown as PreviewGlobals).__vl.docs.activeView()?.state.doc.length === n,
    text.length,
  );
  return { page, errors, close: () => context.close() };
}

/** Replaces the active document's text, the caret at its start. */
export async function setActiveText(page: Page, text: string): Promise<void> {
  await page.evaluate((t) => {
    const view = (globalThis as unknown as PreviewGlobals).__vl.docs.activeView()!;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: t }, selection: { anchor: 0 } });
  }, text);
}

/** The active document's text. */
export const activeText = (page: Page) =>
  page.evaluate(() => (globalThis as unknown as PreviewGlobals).__vl.docs.activeView()!.state.doc.toString());

/** The 1-based lines of the active editor whose bookmark gutter element holds a marker. */
export const bookmarkedLines = (page: Page): Promise<number[]> =>
  page.evaluate(() => {
    const view = globalThis.__vl!.docs.activeView()!;
    return [...view.dom.querySelectorAll('.vl-bookmark-gutter .vl-bookmark-marker')].map((marker) => {
      const box = marker.getBoundingClientRect();
      const pos = view.posAtCoords({
        x: view.contentDOM.getBoundingClientRect().left + 2,
        y: box.top + box.height / 2,
      })!;
      return view.state.doc.lineAt(pos).number;
    });
  });

/** Clicks the bookmark gutter of the active editor beside a 1-based line. */
export async function clickBookmarkGutter(page: Page, line: number): Promise<void> {
  const point = await page.evaluate((n) => {
    const view = globalThis.__vl!.docs.activeView()!;
    const gutter = view.dom.querySelector('.vl-bookmark-gutter')!.getBoundingClientRect();
    const coords = view.coordsAtPos(view.state.doc.line(n).from)!;
    return { x: gutter.left + gutter.width / 2, y: (coords.top + coords.bottom) / 2 };
  }, line);
  await page.mouse.click(point.x, point.y);
}
