import { defineConfig } from 'vitest/config';

// End-to-end: the real server binary on a fresh database, driven through Chromium.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    globalSetup: ['e2e/global-setup.ts'],
    testTimeout: 60_000,
    // Sign-in hashes and a loaded 2-core machine make a second an unsafe wait.
    expect: { poll: { timeout: 10_000 } },
    hookTimeout: 120_000,
    // One worker per server that the global setup starts.
    fileParallelism: true,
    pool: 'forks',
    poolOptions: { forks: { maxForks: Number(process.env.MRV_E2E_WORKERS ?? 3), minForks: 1 } },
  },
});
