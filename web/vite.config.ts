import { defineConfig } from 'vitest/config';

export default defineConfig({
  base: './',
  oxc: { jsx: { runtime: 'automatic' } },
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
    environment: 'jsdom',
    // Some tests compare with real tools (diff, sort) run as child processes; a loaded CI
    // machine must not turn a slow spawn into a failure.
    testTimeout: 30000,
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    setupFiles: ['tests/support/jsdom-layout.ts'],
  },
});
