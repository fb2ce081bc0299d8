import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Browser tests against the preview build (npm run build first).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    // Generous: a page boots and a test waits on conditions, never on a fixed time, and on a
    // busy machine each step can take many times its usual wall time.
    testTimeout: 120000,
    hookTimeout: 120000,
    // One Chromium per test file, a file per core: nothing in a test may depend on what runs
    // beside it (VITEST_MAX_WORKERS caps it on a shared machine).
    maxWorkers: availableParallelism(),
  },
});
