import { defineConfig } from 'vitest/config';

// Measurements run by hand from bench/ against a server the script started (no global setup).
export default defineConfig({
  test: {
    include: ['e2e/**/*.measure.ts'],
    environment: 'node',
    testTimeout: 600_000,
    fileParallelism: false,
  },
});
