import { defineConfig } from 'vitest/config';

// Browser paths against the real program: `npm run test:e2e` with VEMORA_BIN
// naming the vemora binary (its web build is the one under test).
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
