import { readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { defineConfig, type Plugin } from 'vitest/config';
import { productBuildPlugins } from './scripts/build-plugins.ts';

// The UI texts ship as JSON.parse of one string each: a string is far cheaper for the engine to
// parse at boot than the same texts as an object literal.
function textsAsJsonString(): Plugin {
  return {
    name: 'texts-as-json-string',
    enforce: 'pre',
    load(id) {
      if (!/[\\/]locales[\\/][^?]*\.json$/.test(id)) return null;
      const text = JSON.stringify(JSON.parse(readFileSync(id, 'utf8')));
      return { code: `export default JSON.parse(${JSON.stringify(text)});`, moduleType: 'js' };
    },
  };
}

export default defineConfig({
  base: './',
  oxc: { jsx: { runtime: 'automatic' } },
  plugins: [textsAsJsonString(), ...productBuildPlugins()],
  build: {
    outDir: 'dist',
    target: 'es2022',
    sourcemap: false,
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        // The libraries the first frame needs, each a chunk of its own: the browser fetches and
        // compiles them side by side with the page's own code instead of one after the other.
        codeSplitting: {
          groups: [
            { name: 'react', test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
            {
              name: 'cm-view',
              test: /node_modules[\\/](@codemirror[\\/](view|state)|style-mod|w3c-keyname|crelt|@marijn)[\\/]/,
            },
            {
              name: 'cm-language',
              test: /node_modules[\\/](@codemirror[\\/](language|commands|search|autocomplete)|@lezer[\\/](common|highlight))[\\/]/,
            },
            { name: 'i18n', test: /node_modules[\\/]i18next[\\/]/ },
          ],
        },
      },
    },
  },
  test: {
    // Node by default: jsdom's set-up costs about a second of CPU per file. A file that needs a
    // DOM says so in its first line: `// @vitest-environment jsdom`.
    environment: 'node',
    // Some tests compare with real tools (diff, sort) run as child processes; a loaded CI
    // machine must not turn a slow spawn into a failure.
    testTimeout: 60000,
    // Every core (Vitest leaves one idle by default, half the machine on two cores); VITEST_MAX_WORKERS
    // caps it on a shared machine.
    maxWorkers: availableParallelism(),
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    setupFiles: ['tests/support/jsdom-layout.ts', 'tests/support/view-texts.ts'],
  },
});
