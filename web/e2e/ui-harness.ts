// Builds the UI harness page into dist-e2e, apart from the product's bundle.
import { resolve } from 'node:path';
import { build } from 'vite';

export const harnessDir = resolve(__dirname, '..', 'dist-e2e');

export async function buildUiHarness(page = 'ui-harness'): Promise<string> {
  const root = resolve(__dirname, 'pages', page);
  const outDir = page === 'ui-harness' ? harnessDir : resolve(__dirname, '..', `dist-e2e-${page}`);
  await build({
    root,
    base: './',
    configFile: false,
    logLevel: 'warn',
    oxc: { jsx: { runtime: 'automatic' } },
    build: { outDir, emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 4096, rollupOptions: { input: resolve(root, 'index.html') } },
  });
  return outDir;
}
