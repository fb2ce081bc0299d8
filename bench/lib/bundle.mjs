// Bundles one front-end module into an ES module that node can import, for benchmarks that
// time front-end code without a browser.
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { web, webRequire } from './browser.mjs';

export async function importFrontEnd(entry, outDir, fileName) {
  const { build } = await import(pathToFileURL(webRequire.resolve('vite')).href);
  await build({
    root: web,
    configFile: false,
    logLevel: 'warn',
    build: { outDir, emptyOutDir: false, minify: false, lib: { entry: join(web, entry), formats: ['es'], fileName: () => fileName } },
  });
  return import(pathToFileURL(join(outDir, fileName)).href);
}
