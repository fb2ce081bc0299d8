// Writes src/features/docs/shortcuts.md and its translations (shortcuts.<language>.md) from the
// command registry (run by `npm run build`).
import { readFile, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { createServer } from 'vite';

const web = fileURLToPath(new URL('..', import.meta.url));
const folder = fileURLToPath(new URL('../src/features/docs/', import.meta.url));

// The features' modules expect a page's globals; they get an empty document, not a window.
const dom = new JSDOM('<!doctype html><html><body></body></html>', { url: 'http://localhost/' });
for (const key of Object.getOwnPropertyNames(dom.window)) {
  if (key in globalThis) continue;
  Object.defineProperty(globalThis, key, { configurable: true, writable: true, value: dom.window[key] });
}
for (const key of ['navigator', 'localStorage', 'sessionStorage']) {
  Object.defineProperty(globalThis, key, { configurable: true, writable: true, value: dom.window[key] });
}

const server = await createServer({
  root: web,
  configFile: false,
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, ws: false },
  oxc: { jsx: { runtime: 'automatic' } },
});
let status = 0;
try {
  const { buildShortcutReferences, referenceFile } = await server.ssrLoadModule('/src/shortcut-reference-build.ts');
  for (const [language, text] of Object.entries(await buildShortcutReferences())) {
    const target = folder + referenceFile(language);
    const committed = await readFile(target, 'utf8').catch(() => null);
    if (committed !== text) {
      await writeFile(target, text);
      console.log(`wrote src/features/docs/${referenceFile(language)}`);
    }
  }
} catch (error) {
  console.error(error);
  status = 1;
} finally {
  await server.close();
}
// Features leave timers behind; the work is done.
process.exit(status);
