// Builds the documents harness page into its own folder, apart from the product's bundle.
import { resolve } from 'node:path';
import { build } from 'vite';

export const docsHarnessDir = resolve(__dirname, '..', 'dist-e2e-docs');

export async function buildDocsHarness(): Promise<string> {
  const root = resolve(__dirname, 'pages', 'docs-harness');
  await build({
    root,
    base: './',
    configFile: false,
    logLevel: 'warn',
    oxc: { jsx: { runtime: 'automatic' } },
    build: {
      outDir: docsHarnessDir,
      emptyOutDir: true,
      target: 'es2022',
      chunkSizeWarningLimit: 8192,
      rollupOptions: { input: resolve(root, 'index.html') },
    },
  });
  return docsHarnessDir;
}
